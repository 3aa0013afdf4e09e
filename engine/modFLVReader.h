// The spine of a run: opens one FLV file, checks its header, walks its tags once in file order,
// hands audio and video tags to their handlers, feeds the timecode writer and the frame times,
// shows the progress, and finishes the writers at the end of the file.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>

#include "engine/StreamTiming.h"
#include "engine/TagClass.h"
#include "engine/TagWalker.h"
#include "platform/BlockFile.h"
#include "writers/FrameRate.h"
#include "writers/SectionOutput.h"
#include "writers/StreamWriter.h"

namespace tunelift {
struct RunContext;
struct Stream;
}  // namespace tunelift

namespace tunelift::modFLVReader {

// How often a run lets the window's pending input run.
inline constexpr std::chrono::milliseconds kDefaultPumpInterval{25};

// Why the tag walk ended.
enum class WalkEnd {
  kEndOfFile,     // the end of the file (or of the tag area)
  kReadFailure,   // a read failed, or the file ended before the size it had when it was opened
  kInterruption,  // a signal asked the run to stop
};

// The input's block as the owner of the tag bodies that lie in it: a writer that keeps a payload
// past its call (a muxer on a thread of its own) keeps the block instead of a copy.
class InputBlockOwner final : public PayloadOwner {
 public:
  explicit InputBlockOwner(const platform::InputFile& file) : file_(file) {}
  std::shared_ptr<const void> Share() const override { return file_.ShareBlock(); }
  std::size_t SharedSize() const override { return file_.BlockSize(); }

 private:
  const platform::InputFile& file_;
};

// The container's facts of one run: the header, the current tag, the tag counts, where the
// streams start and their times, and how the walk went. Every run starts them anew by assignment
// (OpenFLV); the facts of each stream are the stream's own (engine/Stream.h).
struct ContainerFacts {
  std::int64_t FLVFileSize = 0;   // -1 for a pipe or a device: read to its end
  std::int64_t ReadPosition = 0;  // offset of the next byte to be read
  std::int64_t DataOffset = 0;
  std::uint8_t HeaderFlags = 0;
  bool HasVideo = false;
  bool HasAudio = false;
  std::array<std::uint8_t, 11> HeaderBuffer{};

  // The current tag: valid from the reading of its body until the next tag header. Its body is
  // used where it lies in the input's block (the walk looks ahead through the block to check a
  // tag before it hands it on), so no copy is made.
  const std::uint8_t* TagData = nullptr;
  bool TagInBlock = false;  // TagData lies in the input's block (BlockOwner keeps it)
  std::int32_t TagType = 0;
  std::int32_t TagSize = 0;
  std::int32_t TagTimestamp = 0;      // milliseconds, signed
  TagClass Class = TagClass::kEmpty;  // what an audio or video tag holds

  std::int64_t TagCount = 0;
  std::int64_t AudioTagCount = 0;
  std::int64_t VideoTagCount = 0;
  std::int64_t ScriptTagCount = 0;
  // Where the audio and video streams start (what video.mp4 counts its time from).
  StreamStarts Starts;
  // What the frame rate estimate of video.avi reads of the timestamps of every video tag.
  modAVIWriter::FrameTimeSamples FrameTimes;
  // The times of the audio and video streams: where each starts, the gap between them, whether
  // the video's rate varies (for the batch front end's notes).
  StreamTiming Timing;

  WalkEnd Ended = WalkEnd::kEndOfFile;
  // What the tag walk found besides the tags: whether the file keeps back pointers, the
  // stretches it skipped as damaged (their number, total length and the first 100 of them), and
  // whether the file ends inside a tag.
  WalkReport Walk;
};

// The reader's state: the container's facts of the run, and what outlives a run on purpose: the
// input's name and handle (closed between runs), the storage of the progress text, the pump
// clock (read anew when the walk starts).
struct State : ContainerFacts {
  std::string FLVPath;  // the input as the run was given it
  int OpenError = 0;    // why the input could not be opened (an errno value), 0 when it was
  platform::InputFile FLVHandle;
  InputBlockOwner BlockOwner{FLVHandle};

  // The display's progress text, built in place so that showing it allocates nothing.
  std::string ProgressText;
  // When the run last let pending input run, and the tags and bytes since the clock was read.
  std::chrono::steady_clock::time_point LastPump;
  int TagsSinceClockRead = 0;
  std::int64_t PositionAtClockRead = 0;

  // Who owns the current tag's body, for a writer that keeps it past the call; none when it lies
  // nowhere that can be kept.
  const PayloadOwner* BodyOwner() const { return TagInBlock ? &BlockOwner : nullptr; }
  // The body of the current tag.
  std::span<const std::uint8_t> Body() const {
    return {TagData, static_cast<std::size_t>(TagSize)};
  }
  // Byte `index` of the current tag's body as its analysis reads it: 0 past the body's real
  // bytes, never a byte of anything else.
  std::uint8_t BodyByte(std::size_t index) const {
    return index < static_cast<std::size_t>(TagSize) ? TagData[index] : 0;
  }
};

bool OpenFLV(RunContext& run, const std::string& path);
void ReadTags(RunContext& run);
void CloseFLV(RunContext& run);
void ResetReader(RunContext& run);
// Empties the output of every stream and the frame times, for a new run.
void ResetWriters(RunContext& run);
void PumpEventsIfPending(RunContext& run);

// The tag handlers (ProcessVideoTag for every video tag but command frames, which are no
// frames).
void ProcessAudioTag(RunContext& run);
void ProcessVideoTag(RunContext& run);
// With --all-codecs, every AAC audio tag and H.264 video tag after the first.
void ProcessAacTag(RunContext& run);
void ProcessAvcTag(RunContext& run);
// Makes the writer of the track's choice for the section's file (none for a refused stream).
void MakeWriter(RunContext& run, Stream& stream, Section section);
// A tag in a codec that the file of its writing section cannot hold (`section`: audio or video)
// goes to no output; the first time per section a warning says so, and the run then has not
// given all that was asked.
void LeaveOutOtherCodec(RunContext& run, Section section);
// At the end of the walk: an AAC or H.264 stream that never gave its configuration is refused.
void RefuseAudioWithoutConfiguration(RunContext& run);
void RefuseVideoWithoutConfiguration(RunContext& run);

}  // namespace tunelift::modFLVReader

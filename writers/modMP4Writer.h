// Writes video.mp4 for the batch front end's --all-codecs: the H.264 frames of the video tags
// copied unchanged into an MP4 file by libavformat, the configuration record of the sequence
// header as the stream's configuration, times in milliseconds.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "platform/BlockFile.h"
#include "writers/BackgroundMuxer.h"
#include "writers/Mp4Muxer.h"
#include "writers/SectionOutput.h"

namespace tunelift::modMP4Writer {

inline constexpr std::string_view kFileName = "video.mp4";
// libavformat keeps about 80 bytes of index for every frame until the end: past this many
// frames (an index of about 32 MB beside the libraries' own 28 MB; over three and a half hours
// at 30 frames per second) the section stops, so that memory stays under 64 MiB for any input
// (a peak of 61 MiB measured with the muxer on its own thread, 57 MiB inline).
inline constexpr std::uint64_t kMaxFrames = 400'000;

struct State {
  explicit State(SectionOutput& video);
  ~State();

  SectionOutput& MP4Handle;  // the video section
  // Makes the muxer (the program's loads it from a plugin); nothing when it cannot.
  std::function<std::unique_ptr<mp4::Muxer>(mp4::ByteSink&)> MakeMuxer;
  // The muxer works on a thread of its own beside the run (see BackgroundMuxer); MakeMuxer is
  // then called on that thread. For a processor that would otherwise stay idle.
  bool InBackground = false;
  std::vector<std::uint8_t> Config;            // the configuration record in use
  std::unique_ptr<mp4::GatheringSink> Sink;    // the section, as the muxer writes to it
  std::unique_ptr<mp4::Muxer> Muxer;           // none before the first sequence header
  mp4::BackgroundMuxer* Background = nullptr;  // Muxer, when it works in the background
  std::int64_t Origin = 0;  // the time, in the tags' milliseconds, that is 0 in the file
  bool Stopped = false;     // no more frames: a changed configuration or the limit
  std::uint64_t MaxFrames = kMaxFrames;
  int NalLengthSize = 4;  // bytes of the length before each NAL unit, from the configuration
};

enum class FrameWritten {
  kYes,
  kDamaged,  // its NAL units do not fill it exactly (a frame cut short): not written
  kStopped,  // the file stopped at its frame limit or a changed configuration
};

void ResetMP4(State& mp4);
// Starts video.mp4 with a sequence header's configuration record, the size of the lengths
// before its NAL units and the picture size; `originMs` (the first audio or video tag's time)
// becomes 0 in the file, as it does when ffmpeg copies the stream. False when the muxer cannot
// start (reported as a write failure).
bool OpenMP4(State& mp4, std::span<const std::uint8_t> record, int nalLengthSize, int width,
             int height, std::int64_t originMs, std::string_view folder,
             platform::FileHandle input);
// Writes one frame: the NAL units after the tag's five header bytes, each behind its length.
// `block`: the input file whose block the frame lies in (TakeBuffered), if it does; a muxer
// in the background then keeps the block instead of copying the frame.
FrameWritten WriteMP4Frame(State& mp4, std::span<const std::uint8_t> frame, std::int64_t dtsMs,
                           std::int64_t ptsMs, bool key,
                           const platform::InputFile* block = nullptr);
// No more frames go into the file: its configuration changed. Shows `warning` once.
void StopMP4(State& mp4, std::string_view warning);
// Writes the index and the header's sizes, then closes the file. A file that the muxer never
// wrote to (it could not be made) is removed instead of being left empty.
void FinishMP4(State& mp4);

}  // namespace tunelift::modMP4Writer

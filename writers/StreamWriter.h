// One output of a stream, behind one small interface: opened with the stream's parameters, handed
// one frame at a time, finished at the end of the run. The engine picks the implementation at
// the first tag of the stream (see OutputTable.h), takes FLV's own bytes off every tag before it
// hands a payload on and finishes whatever it made; no writer sees the reader. Adding an output
// adds one class and one row of the table.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "codecs/AacConfig.h"
#include "codecs/AvcConfig.h"
#include "platform/FileSystem.h"
#include "writers/AudioDecoder.h"
#include "writers/AviIndex.h"
#include "writers/Mp4Muxer.h"
#include "writers/SectionOutput.h"

namespace tunelift {

namespace modAVIWriter {
class FrameTimeSamples;
}
struct VideoStream;

// The memory that a frame's payload lies in, for a writer that keeps the payload past the call
// instead of copying it (a muxer on a thread of its own): a share keeps those bytes as they are
// for as long as it lives.
class PayloadOwner {
 public:
  virtual std::shared_ptr<const void> Share() const = 0;
  // The memory that a share keeps, in bytes.
  virtual std::size_t SharedSize() const = 0;

 protected:
  ~PayloadOwner() = default;
};

// What a writer needs to know of its stream when the file starts, as the engine read it from the
// stream's tags (each configuration parsed once, by the engine).
struct StreamParameters {
  // The FLV codec of the stream's first tag: its sound format, or its video codec id.
  int codec = 0;
  // Video: the picture size.
  std::int32_t width = 0;
  std::int32_t height = 0;
  // Audio: samples per second and channels as FLV readers take them from the stream's first
  // byte, and the bits of a sample of PCM and G.711.
  int sampleRate = 0;
  int channels = 0;
  int bitsPerSample = 0;
  // The configuration that a sequence header carries, as its bytes and as read: an AAC
  // AudioSpecificConfig, an H.264 configuration record; the bytes of an Opus ID header, of
  // FLAC's sequence start, of any video codec's record. Valid during the call.
  std::span<const std::uint8_t> configuration;
  const aac::AudioSpecificConfig* audioConfig = nullptr;
  const avc::DecoderConfiguration* videoConfig = nullptr;
  // A video stream of any codec that video.mp4 or video.webm takes (ReadVideoStream of its
  // sequence start); when set, the MP4 writer takes it instead of `videoConfig`.
  const VideoStream* video = nullptr;
};

// Where a run's streams start, as FLV readers count it: a stream starts at the presentation time
// of its first frame (a sequence header or an end of sequence is no frame; an H.264 frame is
// presented at its timestamp plus its composition offset), and a file's time starts where its
// earliest stream does. Kept by the run as it walks the tags, of every stream whether its section
// is written or not.
struct StreamStarts {
  std::optional<std::int64_t> audio;  // the first audio frame's time
  std::optional<std::int64_t> video;  // the first video frame's presentation time
  // The time of the latest audio or video tag, in file order: tags come about in the order of
  // their times, so once it reaches a stream's start, no earlier frame is to be expected.
  std::int64_t latestMs = 0;

  // The earliest start seen; none before the first frame.
  std::optional<std::int64_t> Origin() const {
    if (audio && video) {
      return std::min(*audio, *video);
    }
    return audio ? audio : video;
  }
};

// One frame of a stream: the codec's bytes without FLV's own, its times and whether it is a key
// frame.
struct StreamFrame {
  std::span<const std::uint8_t> payload;
  std::int64_t dtsMs = 0;  // decoding time: the tag's timestamp
  std::int64_t ptsMs = 0;  // presentation time
  bool key = false;
  // Who owns the payload's memory, when a writer may keep it instead of a copy; none when the
  // payload is valid during the call only.
  const PayloadOwner* owner = nullptr;
};

enum class FrameResult {
  kWritten,  // a frame of the file (also one that a section without its file leaves out)
  kDropped,  // no frame of the file: the file cannot hold it as it is (a frame cut short)
  kStopped,  // no frame of the file: the file stopped at one of its limits
};

class StreamWriter {
 public:
  virtual ~StreamWriter() = default;
  // Creates the file under the output policy and writes what comes before the first frame.
  virtual void Open(const StreamParameters& stream) = 0;
  // The stream's configuration changed in the middle of the file to another one (a sequence
  // header that differs from the one in use and can be read). By default nothing changes.
  virtual void ChangeConfiguration(const StreamParameters& /*stream*/) {}
  virtual FrameResult Write(const StreamFrame& frame) = 0;
  // Writes what comes after the last frame (an index, the sizes in the header) and closes the
  // file; a failure is reported once. Called once at the end of every run that made the writer,
  // also when the file was never opened or its section is in Dummy mode.
  virtual void Finish() = 0;
};

// How the run makes its writers.
struct WriterSettings {
  // video.mp4: makes the muxer (the program loads it from a plugin); nothing when it cannot.
  std::function<std::unique_ptr<mp4::Muxer>(mp4::ByteSink&)> MakeMuxer;
  // The muxer works on a thread of its own beside the run (see BackgroundMuxer).
  bool MuxInBackground = false;
  // libavformat keeps about 80 bytes of index for every frame until the end: past this many
  // frames (an index of about 32 MB beside the libraries' own 28 MB; over three and a half hours
  // at 30 frames per second) the section stops, so that memory stays under 64 MiB for any input
  // (a peak of 61 MiB measured with the muxer on its own thread, 57 MiB inline).
  std::uint64_t MaxMp4Frames = 400'000;
  // audio.wav of ADPCM and Nellymoser: makes the decoder (the program loads it from a plugin);
  // nothing when it cannot.
  std::function<std::unique_ptr<decode::AudioDecoder>()> MakeDecoder;
  // audio.wav: the largest file, its sizes being 32-bit fields.
  std::uint64_t MaxWavBytes = 0xFFFFFFFFu;
  // video.avi: how many frames' index entries stay in memory before they move to a file.
  std::int64_t IndexFramesInMemory = AviIndex::kFramesInMemory;
};

// Where a writer writes and what of the run it reads: its section, the destination folder, the
// run's input (which is never truncated), the settings, the video timestamps that the frame rate
// of video.avi is estimated from (every video tag's, kept by the run) and where the streams
// start (what video.mp4 counts its time from).
struct WriterEnvironment {
  SectionOutput& section;
  std::string_view folder;
  platform::FileHandle input = platform::kInvalidHandle;
  const WriterSettings& settings;
  const modAVIWriter::FrameTimeSamples& frameTimes;
  const StreamStarts& starts;
};

}  // namespace tunelift

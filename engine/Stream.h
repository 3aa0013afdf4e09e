// One stream of a run (the audio, the video, and the video tags' times), as one object: which
// track it is, its codec's row, what its first tag said, its frames, its output and the warnings
// it has given. The reader keeps the container's facts only; everything of a stream is here, and
// a run starts every stream anew by assignment.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/FramesBeforeConfiguration.h"
#include "writers/CodecTable.h"
#include "writers/OutputTable.h"
#include "writers/SectionOutput.h"
#include "writers/StreamWriter.h"

namespace tunelift {

// What the tags of a stream said of it.
struct StreamFacts {
  // Audio, from the first body byte of the first audio tag: sound format, rate, size and type.
  std::int32_t soundFormat = 0;
  std::int32_t soundRate = 0;
  std::int32_t soundSize = 0;
  std::int32_t soundType = 0;
  // Video, from the first body byte of the current video tag: frame type and codec id.
  std::int32_t frameType = 0;
  std::int32_t codecId = 0;
  // Video: the H.263 picture size code of the first tag.
  std::int32_t pictureSizeCode = 0;
};

// The frames of a video stream that went to its file, by frame type, and the H.264 frames left
// out before the first one that can be decoded.
struct FrameCounts {
  std::int64_t key = 0;
  std::int64_t inter = 0;
  std::int64_t disposable = 0;
  // video.mp4: whether a key frame was written, and the H.264 frames left out before the first
  // one (before the stream's configuration or its first key frame), which cannot be decoded.
  bool keyFrameWritten = false;
  std::int64_t beforeKeyFrame = 0;
};

// The warnings a stream gives once.
struct OnceFlags {
  // The codec changed in the middle of the file: its tags in a codec that the file cannot hold
  // went to no output.
  bool codecChanged = false;
};

struct Stream {
  Stream() = default;
  explicit Stream(TrackKey trackKey) : key(trackKey) {}

  TrackKey key;
  // The row of the codec of the stream's first tag; none before it, and for the ids no row names.
  const CodecRow* codec = nullptr;
  // Whether the stream's first tag (the first with a body byte) has come.
  bool started = false;
  StreamFacts facts;
  FrameCounts counts;
  OnceFlags told;
  // The text the window shows of the stream as it goes: the audio format ("44.100 Hz, 16 Bit,
  // Stereo"), the video frames ("12 K, 240 I"). Built in place, so that showing it allocates
  // nothing.
  std::string caption;

  // The output: what the table chose at the stream's first tag and the writer that makes the
  // file.
  OutputChoice choice;
  std::uint8_t firstByte = 0;  // the first body byte of the stream's first tag
  // Which first body bytes of later tags the chosen file holds (OutputHolds, asked once for
  // every byte when the output is chosen, so that a tag costs a look-up).
  std::array<bool, 256> holds{};
  // None before the first tag, for a refused stream and for a section not asked for.
  std::unique_ptr<StreamWriter> writer;
  // AAC and H.264: the configuration in use, as the bytes of the sequence header that gave it;
  // empty before the first one that could be read (none can be read from no bytes).
  std::vector<std::uint8_t> configuration;
  // AAC: the frames that came before the first configuration, kept back to be written with it.
  FramesBeforeConfiguration held;

  // Takes the table's choice for a stream whose first tag has `byte` as its first body byte.
  void Choose(Section section, std::uint8_t byte, const OutputOptions& options) {
    choice = ChooseOutput(section, byte, options);
    firstByte = byte;
    if (section != Section::kTimeStamps) {
      codec = CodecOfFirstByte(section == Section::kAudio ? StreamKind::kAudio : StreamKind::kVideo,
                               byte);
    }
    for (std::size_t tagByte = 0; tagByte < holds.size(); ++tagByte) {
      holds[tagByte] = OutputHolds(choice.kind, byte, static_cast<std::uint8_t>(tagByte));
    }
  }
  bool Holds(std::uint8_t tagByte) const { return holds[tagByte]; }
};

}  // namespace tunelift

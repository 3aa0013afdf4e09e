// What is in an FLV file, found without a run: its header, its tags by type, its streams'
// codecs, sizes and times, the frame rate video.avi would get, the damage that the walk skips,
// the onMetaData of its script data, and what an extraction with given options would write.
// The file is walked as an extraction walks it (the same tag walk, damage included) and nothing
// is written.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "codecs/AacConfig.h"
#include "codecs/Amf0.h"
#include "codecs/AvcConfig.h"
#include "engine/StreamTiming.h"
#include "engine/TagWalker.h"
#include "platform/FileSystem.h"
#include "writers/OutputTable.h"

namespace tunelift {

enum class InfoOpen {
  kOpened,
  kCannotOpen,          // the system refused to open it (FileInfo::openError)
  kNotFlv,              // no FLV signature
  kVersionUnsupported,  // an FLV file of another version than 1
};

// What a stream's first tag with a body says, and what its later tags do.
struct StreamInfo {
  bool present = false;        // a tag of the stream had a body
  std::uint8_t firstByte = 0;  // the first body byte of that tag
  std::int64_t frameTags = 0;  // tags that carry something to play (see StreamTiming)
  // Later tags with a body whose first byte the output chosen for the stream cannot hold (a
  // codec that changes in the middle): they would go to no output.
  std::int64_t otherCodecTags = 0;
  // Which output an extraction with the options gives the stream, and why not, if refused.
  OutputChoice output;
  // Which first body bytes of later tags that output holds (asked once, at the first tag, so that
  // a tag costs a look-up).
  std::array<bool, 256> holds{};
  // The captions of a run with --all-codecs, which names every codec it knows: codec and format
  // (rate, size and channels; the picture size). AAC and H.264 take the format from their
  // configuration, as a run does (empty without one).
  std::string codec;
  std::string format;
};

struct AudioInfo : StreamInfo {
  // AAC: the AudioSpecificConfig of the first sequence header (nothing when it could not be
  // read: a run refuses the stream then).
  std::optional<aac::AudioSpecificConfig> aacConfig;
  // AAC: the stream's frames that come before its first sequence header, and how many of them a
  // run leaves out (those beyond what it keeps back to write with the configuration, or all of
  // them when no usable configuration comes; see FramesBeforeConfiguration).
  std::int64_t framesBeforeConfiguration = 0;
  std::int64_t framesLeftOut = 0;
};

struct VideoInfo : StreamInfo {
  // H.264: the configuration record of the first sequence header (nothing when it could not be
  // read), with what its first sequence parameter set says.
  std::optional<avc::DecoderConfiguration> avcConfig;
  // Frame tags by frame type: key, inter, disposable inter, others.
  std::int64_t keyFrames = 0;
  std::int64_t interFrames = 0;
  std::int64_t disposableFrames = 0;
  std::int64_t otherFrames = 0;
  // Video info or command frames: counted apart, no frames (and no first tag of the stream).
  std::int64_t commandFrames = 0;
};

struct FileInfo {
  InfoOpen open = InfoOpen::kCannotOpen;
  int openError = 0;  // errno, for kCannotOpen

  // The input's size when it was opened; for a pipe (no size) the bytes read.
  std::int64_t size = 0;
  bool sized = true;  // false for a pipe, a FIFO, a device
  std::uint8_t version = 0;
  std::uint8_t headerFlags = 0;
  std::int64_t dataOffset = 0;

  // Tags handed on by the walk: of each type the extraction handles, and of other types (which
  // it skips).
  std::int64_t audioTags = 0;
  std::int64_t videoTags = 0;
  std::int64_t scriptTags = 0;
  std::int64_t otherTags = 0;
  // The tags of other types by their type byte (a type byte with its reserved bits set, say).
  std::map<std::uint8_t, std::int64_t> otherTagTypes;

  AudioInfo audio;
  VideoInfo video;
  StreamTiming timing;

  // The walk: damage skipped, a cut end, and whether it ended early because reading failed.
  WalkReport walk;
  bool readFailed = false;

  // The first script data tag named onMetaData, decoded.
  std::optional<amf0::Decoded> metaData;

  // Would an extraction with these options be refused or leave tags out for the stream's codec?
  // (An AAC or H.264 stream without a configuration that can be read is refused at the end.)
  bool AudioRefused() const;
  bool VideoRefused() const;
};

// Walks the file at `path` (a pipe or a device is read to its end) and tells what is in it, with
// the outputs that an extraction with `options` would choose.
FileInfo ReadFileInfo(platform::FileSystem& files, const std::string& path,
                      const OutputOptions& options);

}  // namespace tunelift

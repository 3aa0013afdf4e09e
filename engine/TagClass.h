// What an audio or video tag holds, decided in one place for the run, --info and the stream times
// alike. Only the body's own bytes decide; the stream the tag belongs to does not.
//
//   kEmpty           nothing to play: no body; a sound byte or an H.264 / AAC packet type with
//                    nothing after it; an H.264 or AAC tag too short to hold its packet type
//   kCommand         a video info or command frame (frame type 5), whatever its codec id says
//   kSequenceHeader  an AAC AudioSpecificConfig or an H.264 configuration record
//   kEndOfSequence   H.264's end of sequence
//   kOtherPacket     an AAC or H.264 packet type that FLV does not define
//   kFrame           everything else: a frame to play
//
// A video tag of another codec with its first byte only is a frame (of no bytes): it has a frame
// type, and video.avi keeps it as a chunk, as it keeps a tag with no body.
#pragma once

#include <cstdint>
#include <span>

#include "codecs/AvcConfig.h"
#include "core/FlvFormat.h"

namespace tunelift {

enum class TagClass {
  kEmpty,
  kCommand,
  kSequenceHeader,
  kEndOfSequence,
  kOtherPacket,
  kFrame,
};

constexpr TagClass ClassifyAudioTag(std::span<const std::uint8_t> body) {
  if (body.size() < 2) {
    return TagClass::kEmpty;
  }
  if (flv::SoundFormatOf(body[0]) != flv::kSoundFormatAac) {
    return TagClass::kFrame;
  }
  switch (body[1]) {
    case flv::kAacSequenceHeader:
      return TagClass::kSequenceHeader;
    case flv::kAacRaw:
      return body.size() > flv::kAacTagHeaderSize ? TagClass::kFrame : TagClass::kEmpty;
    default:
      return TagClass::kOtherPacket;
  }
}

constexpr TagClass ClassifyVideoTag(std::span<const std::uint8_t> body) {
  if (body.empty()) {
    return TagClass::kEmpty;
  }
  if (flv::IsCommandFrame(body)) {
    return TagClass::kCommand;
  }
  if (flv::VideoCodecIdOf(body[0]) != flv::kCodecAvc) {
    return TagClass::kFrame;
  }
  if (body.size() < 2) {
    return TagClass::kEmpty;
  }
  switch (body[1]) {
    case flv::kAvcSequenceHeader:
      return TagClass::kSequenceHeader;
    case flv::kAvcEndOfSequence:
      return TagClass::kEndOfSequence;
    case flv::kAvcNalUnits:
      return body.size() > avc::kVideoTagHeaderSize ? TagClass::kFrame : TagClass::kEmpty;
    default:
      return TagClass::kOtherPacket;
  }
}

// A video tag that is no frame of any output and has no time of one (no sample of the frame rate):
// a command frame, an H.264 configuration or end of sequence.
constexpr bool IsVideoControl(TagClass tag) {
  return tag == TagClass::kCommand || tag == TagClass::kSequenceHeader ||
         tag == TagClass::kEndOfSequence;
}

// A tag that holds a frame or nothing: with --all-codecs, a line of timestamps.txt.
constexpr bool TakesFramePlace(TagClass tag) {
  return tag == TagClass::kFrame || tag == TagClass::kEmpty;
}

}  // namespace tunelift

// H.264 in FLV: the sequence header tag carries an AVCDecoderConfigurationRecord, the other
// tags NAL units with a signed composition time offset. This file reads the record and its
// first sequence parameter set down to the displayed picture size; it knows nothing of the
// engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tunelift::avc {

// The bytes before the payload of an H.264 video tag: the frame byte, the AVC packet type and
// the 24-bit composition time offset.
inline constexpr std::size_t kVideoTagHeaderSize = 5;

// What the first sequence parameter set says about the pictures.
struct SequenceParameters {
  int profile = 0;           // profile_idc
  int level = 0;             // level_idc
  int chromaFormat = 1;      // chroma_format_idc: 0 monochrome, 1 4:2:0, 2 4:2:2, 3 4:4:4
  bool frameMbsOnly = true;  // false: the stream may hold fields
  // The displayed size: the coded size less the cropping.
  int width = 0;
  int height = 0;
};

struct DecoderConfiguration {
  int profile = 0;        // AVCProfileIndication
  int compatibility = 0;  // profile_compatibility
  int level = 0;          // AVCLevelIndication
  int nalLengthSize = 4;  // bytes of the length before each NAL unit of a frame: 1, 2, 3 or 4
  std::vector<std::vector<std::uint8_t>> sequenceParameterSets;  // NAL units, header included
  std::vector<std::vector<std::uint8_t>> pictureParameterSets;
  SequenceParameters first;  // of sequenceParameterSets[0]
};

// Reads an AVCDecoderConfigurationRecord: the body of the AVC sequence header tag after its
// kVideoTagHeaderSize bytes. Nothing when the record is damaged: a version other than 1, lists
// that run past its end, no sequence parameter set, or a first one that cannot be read. Bytes
// after the two lists (the extension of the high profiles) are not read.
std::optional<DecoderConfiguration> ParseDecoderConfiguration(std::span<const std::uint8_t> record);

// Reads a sequence parameter set NAL unit (the NAL header byte first; emulation prevention bytes
// are removed here). Nothing when it is no SPS, is cut short, or holds values out of range
// (a cropping larger than the picture, for one).
std::optional<SequenceParameters> ParseSequenceParameterSet(std::span<const std::uint8_t> nal);

// The composition time offset of an H.264 video tag (body bytes 2 to 4, signed 24-bit, in
// milliseconds): presentation time minus decoding time. Nothing for a body shorter than
// kVideoTagHeaderSize.
std::optional<std::int32_t> CompositionTimeOffset(std::span<const std::uint8_t> videoTagBody);

}  // namespace tunelift::avc

// HEVC in FLV (an enhanced header with the FourCC hvc1, or the classic codec id 12): the sequence
// start carries an HEVCDecoderConfigurationRecord (ISO/IEC 14496-15, "hvcC"), the frames NAL
// units each behind its length. This file reads the record, and a sequence parameter set (in the
// record or in a key frame) down to the displayed picture size, bit depth and chroma format.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tunelift::hevc {

inline constexpr int kNalVideoParameterSet = 32;
inline constexpr int kNalSequenceParameterSet = 33;
inline constexpr int kNalPictureParameterSet = 34;

// The type of a NAL unit from its two-byte header.
constexpr int NalType(std::uint8_t firstHeaderByte) {
  return (firstHeaderByte >> 1) & 0x3F;
}

// What a sequence parameter set says of the pictures.
struct SequenceParameters {
  int profileSpace = 0;
  int tier = 0;     // general_tier_flag: 0 main, 1 high
  int profile = 0;  // general_profile_idc: 1 Main, 2 Main 10, 3 Main Still Picture, 4 RExt, ...
  int level = 0;    // general_level_idc: 30 times the level (93 is level 3.1)
  int chromaFormat = 1;  // chroma_format_idc: 0 monochrome, 1 4:2:0, 2 4:2:2, 3 4:4:4
  int bitDepthLuma = 8;
  int bitDepthChroma = 8;
  // The displayed size: the coded size less the conformance window.
  int width = 0;
  int height = 0;
};

// One array of NAL units of the record, all of one type.
struct NalArray {
  int type = 0;
  bool complete = false;  // array_completeness: every parameter set of the type is here
  std::vector<std::vector<std::uint8_t>> units;  // each with its NAL header
};

struct DecoderConfiguration {
  int version = 1;  // configurationVersion (some early writers wrote 0)
  int profileSpace = 0;
  int tier = 0;
  int profile = 0;  // general_profile_idc
  std::uint32_t compatibilityFlags = 0;
  std::uint64_t constraintFlags = 0;  // the 48 bits of general_constraint_indicator_flags
  int level = 0;                      // general_level_idc
  int chromaFormat = 1;
  int bitDepthLuma = 8;
  int bitDepthChroma = 8;
  int averageFrameRate = 0;  // frames per 256 seconds; 0 unknown
  int temporalLayers = 0;
  int nalLengthSize = 4;  // bytes of the length before each NAL unit of a frame: 1, 2 or 4
  std::vector<NalArray> arrays;
  // The first sequence parameter set of the arrays, when there is one that can be read. A
  // record without one leaves the picture size to the first key frame's.
  std::optional<SequenceParameters> sequence;
};

// Reads an HEVCDecoderConfigurationRecord. Nothing when it is damaged: shorter than its 23
// fixed bytes, a version other than 0 or 1 (or the start code of an Annex B stream), a length
// size of 3 bytes, or arrays that run past its end. A sequence parameter set that cannot be read
// leaves `sequence` empty; the record is still read.
std::optional<DecoderConfiguration> ParseDecoderConfiguration(std::span<const std::uint8_t> record);

// Reads a sequence parameter set NAL unit (its two-byte header first; emulation prevention bytes
// are removed here). Nothing when it is no SPS, is cut short or holds values out of range.
std::optional<SequenceParameters> ParseSequenceParameterSet(std::span<const std::uint8_t> nal);

// The first sequence parameter set among the NAL units of a frame (each behind a length of
// `nalLengthSize` bytes) that can be read; nothing when there is none. The walk stops where a
// length runs past the frame.
std::optional<SequenceParameters> FindSequenceParameterSet(std::span<const std::uint8_t> frame,
                                                           int nalLengthSize);

}  // namespace tunelift::hevc

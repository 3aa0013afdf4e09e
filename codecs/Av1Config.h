// AV1 in FLV (an enhanced header with the FourCC av01): the sequence start carries an
// AV1CodecConfigurationRecord (the AV1 ISOBMFF binding, "av1C"): four bytes of facts and,
// optionally, configuration OBUs (the sequence header); each frame is a temporal unit of OBUs
// in the low-overhead format. This file reads the record, a sequence header OBU (in the
// record's OBUs or in a key frame) down to the picture size, and checks that a frame holds whole
// OBUs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tunelift::av1 {

inline constexpr int kObuSequenceHeader = 1;
inline constexpr int kObuTemporalDelimiter = 2;

// What a sequence header OBU says.
struct SequenceHeader {
  int profile = 0;  // seq_profile: 0 Main, 1 High, 2 Professional
  int level = 0;    // seq_level_idx of the first operating point (8 is level 4.0)
  int tier = 0;
  bool stillPicture = false;
  int bitDepth = 8;
  bool monochrome = false;
  int subsamplingX = 1;  // 1, 1: 4:2:0; 1, 0: 4:2:2; 0, 0: 4:4:4
  int subsamplingY = 1;
  // H.273 colour description; 2 (unspecified) when the header gives none.
  int colourPrimaries = 2;
  int transferCharacteristics = 2;
  int matrixCoefficients = 2;
  bool fullRange = false;
  // The largest picture of the sequence (max_frame_width_minus_1 + 1, ...).
  int width = 0;
  int height = 0;
};

struct CodecConfiguration {
  int profile = 0;  // seq_profile
  int level = 0;    // seq_level_idx_0
  int tier = 0;     // seq_tier_0
  int bitDepth = 8;
  bool monochrome = false;
  int subsamplingX = 1;
  int subsamplingY = 1;
  int chromaSamplePosition = 0;
  std::optional<int> initialPresentationDelay;  // in frames, when the record gives it
  std::vector<std::uint8_t> configObus;         // as the record holds them
  // The sequence header among the configuration OBUs, when there is one that can be read; else
  // the picture size comes from the first key frame's.
  std::optional<SequenceHeader> sequence;
};

// Reads an AV1CodecConfigurationRecord. Nothing when its marker bit or version (1) is wrong or
// it is shorter than its four fixed bytes. Configuration OBUs that cannot be read leave
// `sequence` empty.
std::optional<CodecConfiguration> ParseCodecConfiguration(std::span<const std::uint8_t> record);

// Reads the payload of a sequence header OBU (after its header and size). Nothing when it is cut
// short or holds values that the format does not allow.
std::optional<SequenceHeader> ParseSequenceHeader(std::span<const std::uint8_t> payload);

// One OBU of a temporal unit in the low-overhead format: its type and payload.
struct Obu {
  int type = 0;
  std::span<const std::uint8_t> payload;
};
// Splits `bytes` into OBUs (each with a size field, or the last without one running to the
// end). Nothing when a size runs past the end, a LEB128 size is longer than 8 bytes or a header's
// forbidden bit is set.
std::optional<std::vector<Obu>> SplitObus(std::span<const std::uint8_t> bytes);
// The first sequence header among the OBUs of `bytes` (configuration OBUs or a temporal unit)
// that can be read; nothing when there is none or the OBUs cannot be split.
std::optional<SequenceHeader> FindSequenceHeader(std::span<const std::uint8_t> bytes);
// Whether a frame is a whole temporal unit of OBUs: at least one, each with its header and its
// payload within the frame, the last ending where the frame does.
bool ObusFill(std::span<const std::uint8_t> frame);

}  // namespace tunelift::av1

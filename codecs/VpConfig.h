// VP8 and VP9 in FLV (an enhanced header with the FourCC vp08 or vp09): the sequence start
// carries a VPCodecConfigurationRecord (the VP codec ISOBMFF binding, "vpcC"), with or without
// the 4-byte version and flags of its box; each frame is a whole VP8 or VP9 frame (a VP9
// superframe included). The picture size is in the key frames alone: this file reads it from
// there, and the record's profile, bit depth and chroma.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tunelift::vp {

// VPCodecConfigurationRecord.chromaSubsampling.
enum ChromaSubsampling : int {
  k420Vertical = 0,   // 4:2:0, chroma between the luma rows
  k420Colocated = 1,  // 4:2:0, chroma at the first luma row
  k422 = 2,
  k444 = 3,
};

struct CodecConfiguration {
  bool boxPrefix = false;  // the record came with its box's version (1) and flags (0)
  int profile = 0;
  int level = 0;  // 10 times the level (31 is level 3.1); 0 unknown
  int bitDepth = 8;
  int chromaSubsampling = k420Colocated;
  bool fullRange = false;
  int colourPrimaries = 2;  // H.273; 2 unspecified
  int transferCharacteristics = 2;
  int matrixCoefficients = 2;
  std::vector<std::uint8_t> initializationData;  // empty for VP8 and VP9
};

// Reads a VPCodecConfigurationRecord: the 8 bytes of profile, level, bit depth, chroma
// subsampling, range and colour description, then the 16-bit size of the initialization data and
// that data; or the same behind the box's version 1 and zero flags. Nothing when the bytes end
// before the data does, or the bit depth is not 8, 10 or 12.
std::optional<CodecConfiguration> ParseCodecConfiguration(std::span<const std::uint8_t> record);

// What a VP9 key frame's uncompressed header says.
struct Vp9KeyFrame {
  int profile = 0;
  int bitDepth = 8;
  int colourSpace = 0;  // color_space: 0 unknown, 1 BT.601, 2 BT.709, ..., 7 sRGB
  bool fullRange = false;
  int subsamplingX = 1;
  int subsamplingY = 1;
  int width = 0;  // the coded frame size
  int height = 0;
};
// Reads the uncompressed header of a VP9 frame (the first frame of a superframe). Nothing when it
// is no key frame (or shows an existing frame), is cut short or has no sync code.
std::optional<Vp9KeyFrame> ParseVp9KeyFrame(std::span<const std::uint8_t> frame);

// What a VP8 key frame's header says.
struct Vp8KeyFrame {
  int version = 0;  // 0 to 3: the reconstruction filter and loop filter type
  int width = 0;
  int height = 0;
  int horizontalScale = 0;  // upscaling on display: 0 none, 1 5/4, 2 5/3, 3 2
  int verticalScale = 0;
};
// Reads the frame tag and key frame header of a VP8 frame. Nothing when it is no key frame, is
// cut short, has no start code or a picture size of 0.
std::optional<Vp8KeyFrame> ParseVp8KeyFrame(std::span<const std::uint8_t> frame);

}  // namespace tunelift::vp

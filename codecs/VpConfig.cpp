/*
 * Reads the VP codec configuration record, with or without its box's four-byte version and flags
 * prefix. It also reads the profile, bit depth, colour and size from a VP9 key frame's
 * uncompressed header, or the version and size from a VP8 key frame's first ten bytes.
 * ParseCodecConfiguration tries the prefixed form first and falls back to reading the bare fields.
 * The VP9 reader relies on a single reader state check after all its reads.
 */
#include "codecs/VpConfig.h"

#include "codecs/BitReader.h"

namespace tunelift::vp {
namespace {

constexpr std::size_t kBoxPrefixSize = 4;  // version and flags
constexpr std::size_t kRecordFixedSize = 8;
constexpr int kBoxVersion = 1;
constexpr int kVp9FrameMarker = 2;
constexpr std::uint32_t kVp9SyncCode = 0x498342;
constexpr int kVp9ColourSpaceRgb = 7;
constexpr std::uint8_t kVp8StartCode[3] = {0x9D, 0x01, 0x2A};
constexpr std::size_t kVp8KeyFrameHeaderSize = 10;  // frame tag, start code, width, height

std::optional<CodecConfiguration> ParseFields(std::span<const std::uint8_t> fields) {
  if (fields.size() < kRecordFixedSize) {
    return std::nullopt;
  }
  CodecConfiguration config;
  config.profile = fields[0];
  config.level = fields[1];
  // Byte 2 packs the depth in four bits, the subsampling in three and the range in one. 0x82 gives
  // depth 8, subsampling 1, limited range.
  config.bitDepth = fields[2] >> 4;
  config.chromaSubsampling = (fields[2] >> 1) & 0x7;
  config.fullRange = (fields[2] & 1) != 0;
  config.colourPrimaries = fields[3];
  config.transferCharacteristics = fields[4];
  config.matrixCoefficients = fields[5];
  const std::size_t dataSize = std::size_t{fields[6]} << 8 | fields[7];
  if ((config.bitDepth != 8 && config.bitDepth != 10 && config.bitDepth != 12) ||
      config.chromaSubsampling > k444 || fields.size() - kRecordFixedSize < dataSize) {
    return std::nullopt;
  }
  const auto data = fields.subspan(kRecordFixedSize, dataSize);
  config.initializationData.assign(data.begin(), data.end());
  return config;
}

}  // namespace

std::optional<CodecConfiguration> ParseCodecConfiguration(std::span<const std::uint8_t> record) {
  // A record behind its box's version 1 and zero flags: 01 00 00 00. Without them the first
  // bytes are the profile, the level and a bit depth of 8 to 12, which never read so.
  if (record.size() >= kBoxPrefixSize + kRecordFixedSize && record[0] == kBoxVersion &&
      record[1] == 0 && record[2] == 0 && record[3] == 0) {
    // If the prefixed read fails, the whole input is read again as bare fields.
    if (auto config = ParseFields(record.subspan(kBoxPrefixSize))) {
      config->boxPrefix = true;
      return config;
    }
  }
  return ParseFields(record);
}

std::optional<Vp9KeyFrame> ParseVp9KeyFrame(std::span<const std::uint8_t> frame) {
  codec::BitReader bits(frame);
  Vp9KeyFrame key;
  if (static_cast<int>(bits.Bits(2)) != kVp9FrameMarker) {
    return std::nullopt;
  }
  // The profile's low bit comes first: bits 0 then 1 give profile 2.
  const int low = static_cast<int>(bits.Bit());
  key.profile = static_cast<int>(bits.Bit()) << 1 | low;
  if (key.profile == 3) {
    bits.Skip(1);  // reserved_zero
  }
  if (bits.Bit() != 0) {  // show_existing_frame
    return std::nullopt;
  }
  const bool keyFrame = bits.Bit() == 0;  // frame_type
  bits.Skip(2);                           // show_frame, error_resilient_mode
  if (!keyFrame || bits.Bits(24) != kVp9SyncCode) {
    return std::nullopt;
  }
  // Profiles 0 and 1 are always 8-bit; 2 and 3 spend one bit choosing 10 or 12.
  key.bitDepth = key.profile >= 2 ? (bits.Bit() != 0 ? 12 : 10) : 8;
  key.colourSpace = static_cast<int>(bits.Bits(3));
  const bool oddProfile = key.profile == 1 || key.profile == 3;
  if (key.colourSpace != kVp9ColourSpaceRgb) {
    key.fullRange = bits.Bit() != 0;
    // Only profiles 1 and 3 carry subsampling bits and a reserved bit; other profiles leave the
    // subsampling fields unread.
    if (oddProfile) {
      key.subsamplingX = static_cast<int>(bits.Bit());
      key.subsamplingY = static_cast<int>(bits.Bit());
      bits.Skip(1);
    }
  } else {
    key.fullRange = true;
    if (oddProfile) {
      key.subsamplingX = key.subsamplingY = 0;
      bits.Skip(1);
    }
  }
  key.width = static_cast<int>(bits.Bits(16)) + 1;
  key.height = static_cast<int>(bits.Bits(16)) + 1;
  // One check after every read covers a frame cut short anywhere in the header.
  if (!bits.Ok()) {
    return std::nullopt;
  }
  return key;
}

std::optional<Vp8KeyFrame> ParseVp8KeyFrame(std::span<const std::uint8_t> frame) {
  // A clear low bit of the frame tag marks a key frame, and the start code follows the 3-byte tag.
  if (frame.size() < kVp8KeyFrameHeaderSize || (frame[0] & 1) != 0 ||
      frame[3] != kVp8StartCode[0] || frame[4] != kVp8StartCode[1] ||
      frame[5] != kVp8StartCode[2]) {
    return std::nullopt;
  }
  Vp8KeyFrame key;
  key.version = (frame[0] >> 1) & 0x7;
  // Little-endian: bytes 80 47 give 0x4780, so a width of 1920 and a horizontal scale of 1.
  const int width = frame[6] | frame[7] << 8;
  const int height = frame[8] | frame[9] << 8;
  key.width = width & 0x3FFF;
  key.horizontalScale = width >> 14;
  key.height = height & 0x3FFF;
  key.verticalScale = height >> 14;
  if (key.width == 0 || key.height == 0) {
    return std::nullopt;
  }
  return key;
}

}  // namespace tunelift::vp

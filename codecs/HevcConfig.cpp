/*
 * Reads an HEVC decoder configuration record byte by byte into its fixed fields and NAL arrays,
 * then fills `sequence` from the first sequence parameter set among them that parses.
 * ParseSequenceParameterSet strips the two-byte header and emulation prevention bytes, then walks
 * the SPS bit by bit through profile_tier_level to the picture size and bit depths. It checks
 * ranges once at the end, together with the reader's state. FindSequenceParameterSet walks the
 * length-prefixed NAL units of a frame and hands each SPS to the same parser. Both byte walks
 * compare a length against the bytes left, by subtraction from an offset that never passes the
 * end.
 */
#include "codecs/HevcConfig.h"

#include "codecs/BitReader.h"
#include "codecs/Rbsp.h"

namespace tunelift::hevc {
namespace {

using codec::BitReader;

constexpr std::size_t kFixedFields = 23;  // configurationVersion to numOfArrays
constexpr std::size_t kNalHeaderSize = 2;
constexpr std::uint32_t kMaxSubLayersMinus1 = 6;
constexpr std::uint32_t kMaxParameterSetId = 15;
constexpr std::uint32_t kMaxBitDepthMinus8 = 8;  // 16-bit samples
// Far beyond any level's limit (level 6.2: 8444 x 4222 at most in 16:9); keeps the size
// arithmetic in range.
constexpr std::uint32_t kMaxLumaSamplesAcross = 1 << 16;
// The general profile, tier and level fields: profile space (2), tier (1), profile (5),
// compatibility flags (32), the 48 bits of progressive, interlaced, non-packed, frame-only and
// constraint flags, level (8).
constexpr int kGeneralProfileBits = 2 + 1 + 5 + 32 + 48;
constexpr int kSubLayerProfileBits = kGeneralProfileBits;
constexpr int kSubLayerLevelBits = 8;

// Big-endian value of `count` bytes from `at`; callers check the bounds first. Counts stay at 4 or
// fewer, so the value fits: bytes 01 02 give 258.
std::uint32_t Be(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t count) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    value = value << 8 | bytes[at + i];
  }
  return value;
}

// profile_tier_level(1, maxSubLayersMinus1): the general fields into `sps`, the sub-layers'
// skipped.
void ReadProfileTierLevel(BitReader& bits, std::uint32_t maxSubLayersMinus1,
                          SequenceParameters& sps) {
  sps.profileSpace = static_cast<int>(bits.Bits(2));
  sps.tier = static_cast<int>(bits.Bit());
  sps.profile = static_cast<int>(bits.Bits(5));
  bits.Skip(32 + 48);  // compatibility and constraint flags
  sps.level = static_cast<int>(bits.Bits(8));
  // Indexed below maxSubLayersMinus1, which the caller has already checked to be at most 6.
  bool profilePresent[8] = {};
  bool levelPresent[8] = {};
  for (std::uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
    profilePresent[i] = bits.Bit() != 0;
    levelPresent[i] = bits.Bit() != 0;
  }
  if (maxSubLayersMinus1 > 0) {
    // The flag pairs are padded out to eight entries: with maxSubLayersMinus1 of 1, seven pairs,
    // so 14 bits.
    bits.Skip(2 * (8 - maxSubLayersMinus1));  // reserved_zero_2bits
  }
  for (std::uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
    bits.Skip((profilePresent[i] ? kSubLayerProfileBits : 0) +
              (levelPresent[i] ? kSubLayerLevelBits : 0));
  }
}

}  // namespace

std::optional<SequenceParameters> ParseSequenceParameterSet(std::span<const std::uint8_t> nal) {
  // A set forbidden_zero_bit, a unit shorter than its header or another NAL type is rejected.
  if (nal.size() < kNalHeaderSize || (nal[0] & 0x80) != 0 ||
      NalType(nal[0]) != kNalSequenceParameterSet) {
    return std::nullopt;
  }
  const std::vector<std::uint8_t> rbsp = codec::RemoveEmulationPrevention(nal.subspan(2));
  BitReader bits(rbsp);
  SequenceParameters sps;
  bits.Skip(4);  // sps_video_parameter_set_id
  const std::uint32_t maxSubLayersMinus1 = bits.Bits(3);
  bits.Skip(1);  // sps_temporal_id_nesting_flag
  // Checked before ReadProfileTierLevel so that its eight-entry flag arrays stay in bounds.
  if (maxSubLayersMinus1 > kMaxSubLayersMinus1) {
    return std::nullopt;
  }
  ReadProfileTierLevel(bits, maxSubLayersMinus1, sps);
  // The SPS id range check is carried in `ok` rather than returned at once, so it is reported
  // together with the other checks.
  bool ok = bits.ExpGolomb() <= kMaxParameterSetId;
  const std::uint32_t chromaFormat = bits.ExpGolomb();
  ok = ok && chromaFormat <= 3;
  bool separateColourPlanes = false;
  // separate_colour_plane_flag is present only for 4:4:4.
  if (chromaFormat == 3) {
    separateColourPlanes = bits.Bit() != 0;
  }
  const std::uint32_t codedWidth = bits.ExpGolomb();
  const std::uint32_t codedHeight = bits.ExpGolomb();
  std::uint32_t window[4] = {0, 0, 0, 0};  // left, right, top, bottom
  // conformance_window_flag; without it all four offsets stay 0 and the displayed size is the
  // coded size.
  if (bits.Bit() != 0) {
    for (std::uint32_t& offset : window) {
      offset = bits.ExpGolomb();
    }
  }
  const std::uint32_t lumaMinus8 = bits.ExpGolomb();
  const std::uint32_t chromaMinus8 = bits.ExpGolomb();
  // The 1 << 16 bound keeps the later int casts of width and height in range.
  if (!ok || !bits.Ok() || codedWidth == 0 || codedHeight == 0 ||
      codedWidth > kMaxLumaSamplesAcross || codedHeight > kMaxLumaSamplesAcross ||
      lumaMinus8 > kMaxBitDepthMinus8 || chromaMinus8 > kMaxBitDepthMinus8) {
    return std::nullopt;
  }
  // The window counts in chroma samples (in luma samples without chroma).
  const int chromaArrayType = separateColourPlanes ? 0 : static_cast<int>(chromaFormat);
  // For example, 4:2:0 coded at 1920 x 1088 with a bottom offset of 4 gives 1088 - 2 * 4 = 1080
  // rows. Separate colour planes count as chroma type 0, so the unit is 1.
  const std::int64_t unitX = chromaArrayType == 1 || chromaArrayType == 2 ? 2 : 1;
  const std::int64_t unitY = chromaArrayType == 1 ? 2 : 1;
  // Computed in 64 bits so large offsets cannot wrap; a window as large as the picture gives 0 or
  // less and is rejected below.
  const std::int64_t width =
      std::int64_t{codedWidth} - unitX * (std::int64_t{window[0]} + window[1]);
  const std::int64_t height =
      std::int64_t{codedHeight} - unitY * (std::int64_t{window[2]} + window[3]);
  if (width <= 0 || height <= 0) {
    return std::nullopt;
  }
  sps.chromaFormat = static_cast<int>(chromaFormat);
  sps.bitDepthLuma = static_cast<int>(lumaMinus8) + 8;
  sps.bitDepthChroma = static_cast<int>(chromaMinus8) + 8;
  sps.width = static_cast<int>(width);
  sps.height = static_cast<int>(height);
  return sps;
}

std::optional<DecoderConfiguration> ParseDecoderConfiguration(
    std::span<const std::uint8_t> record) {
  // Versions above 1 are rejected here, and shorter input before any field is read.
  if (record.size() < kFixedFields || record[0] > 1) {
    return std::nullopt;
  }
  // An Annex B stream (00 00 01 or 00 00 00 01) is no record, whatever its first byte says.
  if (record[0] == 0 && record[1] == 0 && record[2] <= 1) {
    return std::nullopt;
  }
  DecoderConfiguration config;
  config.version = record[0];
  config.profileSpace = record[1] >> 6;
  config.tier = (record[1] >> 5) & 1;
  config.profile = record[1] & 0x1F;
  config.compatibilityFlags = Be(record, 2, 4);
  // Four bytes shifted up 16, then two more, make the 48 flag bits.
  config.constraintFlags = std::uint64_t{Be(record, 6, 4)} << 16 | Be(record, 10, 2);
  config.level = record[12];
  // Bytes 13 to 15 are not read.
  config.chromaFormat = record[16] & 0x3;
  config.bitDepthLuma = (record[17] & 0x7) + 8;
  config.bitDepthChroma = (record[18] & 0x7) + 8;
  config.averageFrameRate = static_cast<int>(Be(record, 19, 2));
  config.temporalLayers = (record[21] >> 3) & 0x7;
  const int lengthSizeMinusOne = record[21] & 0x3;
  // A value of 2 would mean 3-byte lengths.
  if (lengthSizeMinusOne == 2) {
    return std::nullopt;  // HEVC allows lengths of 1, 2 and 4 bytes
  }
  config.nalLengthSize = lengthSizeMinusOne + 1;
  const std::size_t arrayCount = record[22];
  std::size_t at = kFixedFields;
  for (std::size_t i = 0; i < arrayCount; ++i) {
    // `at` never passes the end of the record, so the subtraction cannot wrap.
    if (record.size() - at < 3) {
      return std::nullopt;
    }
    NalArray array;
    array.complete = (record[at] & 0x80) != 0;
    array.type = record[at] & 0x3F;
    const std::size_t unitCount = Be(record, at + 1, 2);
    at += 3;
    for (std::size_t j = 0; j < unitCount; ++j) {
      if (record.size() - at < 2) {
        return std::nullopt;
      }
      const std::size_t length = Be(record, at, 2);
      at += 2;
      if (record.size() - at < length) {
        return std::nullopt;
      }
      const auto unit = record.subspan(at, length);
      array.units.emplace_back(unit.begin(), unit.end());
      at += length;
    }
    config.arrays.push_back(std::move(array));
  }
  for (const NalArray& array : config.arrays) {
    if (array.type != kNalSequenceParameterSet) {
      continue;
    }
    for (const std::vector<std::uint8_t>& unit : array.units) {
      // Once one SPS parses, later ones are not read. One that fails leaves `sequence` empty, so
      // the next one is tried.
      if (!config.sequence) {
        config.sequence = ParseSequenceParameterSet(unit);
      }
    }
  }
  return config;
}

std::optional<SequenceParameters> FindSequenceParameterSet(std::span<const std::uint8_t> frame,
                                                           int nalLengthSize) {
  if (nalLengthSize < 1 || nalLengthSize > 4) {
    return std::nullopt;
  }
  const auto lengthSize = static_cast<std::size_t>(nalLengthSize);
  std::size_t at = 0;
  // Stops when fewer bytes than a length are left; trailing bytes are ignored.
  while (frame.size() - at >= lengthSize) {
    const std::size_t length = Be(frame, at, lengthSize);
    at += lengthSize;
    if (length > frame.size() - at) {
      break;
    }
    const auto nal = frame.subspan(at, length);
    at += length;
    // Zero-length units are passed over. The type is also checked again inside the parser.
    if (!nal.empty() && NalType(nal[0]) == kNalSequenceParameterSet) {
      if (auto sps = ParseSequenceParameterSet(nal)) {
        return sps;
      }
    }
  }
  return std::nullopt;
}

}  // namespace tunelift::hevc

/*
 * Reads H.264 configuration data from FLV. ParseDecoderConfiguration splits an
 * AVCDecoderConfigurationRecord into its fixed bytes and two lists of length-prefixed parameter
 * sets, then passes the first SPS to ParseSequenceParameterSet; if that SPS cannot be read, the
 * whole record fails. ParseSequenceParameterSet removes emulation prevention bytes, reads the SPS
 * with a BitReader up to the cropping window, range-checks the fields that bound later reads or
 * arithmetic, and turns macroblock counts and cropping into a displayed size.
 * CompositionTimeOffset reads the signed offset from a video tag's header bytes.
 */
#include "codecs/AvcConfig.h"

#include "codecs/BitReader.h"
#include "codecs/Rbsp.h"

namespace tunelift::avc {
namespace {

using codec::BitReader;

constexpr int kNalTypeSequenceParameterSet = 7;
constexpr int kMacroblockSize = 16;
// Far beyond any level's limit (level 6.2 allows 139264 macroblocks, 8192 pixels wide at most);
// keeps the size arithmetic in range.
constexpr std::uint32_t kMaxMacroblocksAcross = 2048;
constexpr std::uint32_t kMaxBitDepthMinus8 = 6;  // 14-bit samples
// log2_max_frame_num_minus4 and log2_max_pic_order_cnt_lsb_minus4 range from 0 to 12.
constexpr std::uint32_t kMaxFrameNumBitsMinus4 = 12;
// num_ref_frames_in_pic_order_cnt_cycle; it bounds the loop of offsets read below.
constexpr std::uint32_t kMaxPocCycle = 255;
// seq_parameter_set_id ranges from 0 to 31.
constexpr std::uint32_t kMaxParameterSetId = 31;

// The profiles whose SPS carries chroma format, bit depths and scaling matrices.
bool HasChromaFields(int profile) {
  // For any other profile_idc, the SPS keeps chromaFormat at its default of 1 (4:2:0).
  switch (profile) {
    case 100:
    case 110:
    case 122:
    case 244:
    case 44:
    case 83:
    case 86:
    case 118:
    case 128:
    case 138:
    case 139:
    case 134:
    case 135:
      return true;
    default:
      return false;
  }
}

using codec::RemoveEmulationPrevention;

// Reads the delta_scale codes only to move past them; once a next value reaches 0, the remaining
// entries read nothing.
void SkipScalingList(BitReader& bits, int size) {
  std::int64_t last = 8;
  std::int64_t next = 8;
  for (int j = 0; j < size && bits.Ok(); ++j) {
    if (next != 0) {
      // The result wraps into 0 to 255: last 8 with delta -10 gives (-2 % 256 + 256) % 256 = 254.
      next = ((last + bits.SignedExpGolomb()) % 256 + 256) % 256;
    }
    last = next == 0 ? last : next;
  }
}

// Big-endian; the caller has checked that two bytes are present.
std::uint16_t Be16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

// Reads `count` parameter sets, each a 16-bit length and the NAL unit, from `at` on.
bool ReadParameterSets(std::span<const std::uint8_t> record, std::size_t& at, std::size_t count,
                       std::vector<std::vector<std::uint8_t>>& sets) {
  for (std::size_t i = 0; i < count; ++i) {
    if (record.size() - at < 2) {
      return false;
    }
    const std::size_t length = Be16(record, at);
    at += 2;
    // A zero-length set counts as damage; `at` only advances within the record, so the subtraction
    // cannot wrap.
    if (length == 0 || record.size() - at < length) {
      return false;
    }
    const auto nal = record.subspan(at, length);
    sets.emplace_back(nal.begin(), nal.end());
    at += length;
  }
  return true;
}

}  // namespace

std::optional<SequenceParameters> ParseSequenceParameterSet(std::span<const std::uint8_t> nal) {
  // The forbidden bit (0x80) must be clear and the low 5 bits must give type 7.
  if (nal.empty() || (nal[0] & 0x1F) != kNalTypeSequenceParameterSet || (nal[0] & 0x80) != 0) {
    return std::nullopt;
  }
  const std::vector<std::uint8_t> rbsp = RemoveEmulationPrevention(nal.subspan(1));
  BitReader bits(rbsp);
  SequenceParameters sps;
  sps.profile = static_cast<int>(bits.Bits(8));
  bits.Skip(8);  // constraint flags
  sps.level = static_cast<int>(bits.Bits(8));
  // `ok` collects the range checks while reading goes on, so every failure is judged once,
  // together with the reader's state.
  bool ok = bits.ExpGolomb() <= kMaxParameterSetId;
  bool separateColourPlanes = false;
  if (HasChromaFields(sps.profile)) {
    sps.chromaFormat = static_cast<int>(bits.ExpGolomb());
    ok = ok && sps.chromaFormat <= 3;
    // separate_colour_plane_flag exists only for 4:4:4.
    if (sps.chromaFormat == 3) {
      separateColourPlanes = bits.Bit() != 0;
    }
    ok = ok && bits.ExpGolomb() <= kMaxBitDepthMinus8;  // luma
    ok = ok && bits.ExpGolomb() <= kMaxBitDepthMinus8;  // chroma
    bits.Skip(1);                                       // qpprime_y_zero_transform_bypass_flag
    if (bits.Bit() != 0) {                              // seq_scaling_matrix_present_flag
      // 4:4:4 has six 8x8 lists instead of two; the first six lists are 4x4 (16 values), the rest
      // 8x8 (64).
      const int lists = sps.chromaFormat == 3 ? 12 : 8;
      for (int i = 0; i < lists; ++i) {
        if (bits.Bit() != 0) {
          SkipScalingList(bits, i < 6 ? 16 : 64);
        }
      }
    }
  }
  ok = ok && bits.ExpGolomb() <= kMaxFrameNumBitsMinus4;
  const std::uint32_t pocType = bits.ExpGolomb();
  if (pocType == 0) {
    ok = ok && bits.ExpGolomb() <= kMaxFrameNumBitsMinus4;  // log2_max_pic_order_cnt_lsb_minus4
  } else if (pocType == 1) {
    bits.Skip(1);            // delta_pic_order_always_zero_flag
    bits.SignedExpGolomb();  // offset_for_non_ref_pic
    bits.SignedExpGolomb();  // offset_for_top_to_bottom_field
    const std::uint32_t cycle = bits.ExpGolomb();
    ok = ok && cycle <= kMaxPocCycle;
    // Stops as soon as a check fails, so an oversized cycle count is never iterated.
    for (std::uint32_t i = 0; ok && i < cycle && bits.Ok(); ++i) {
      bits.SignedExpGolomb();  // offset_for_ref_frame
    }
  } else {
    // Picture order count types above 2 do not exist.
    ok = ok && pocType == 2;
  }
  bits.ExpGolomb();  // max_num_ref_frames
  bits.Skip(1);      // gaps_in_frame_num_value_allowed_flag
  const std::uint32_t widthInMbs = bits.ExpGolomb() + 1;
  // Map units are frames when frameMbsOnly is set and field pairs otherwise, hence the doubling by
  // fieldFactor below.
  const std::uint32_t heightInMapUnits = bits.ExpGolomb() + 1;
  sps.frameMbsOnly = bits.Bit() != 0;
  if (!sps.frameMbsOnly) {
    bits.Skip(1);  // mb_adaptive_frame_field_flag
  }
  bits.Skip(1);                          // direct_8x8_inference_flag
  std::uint32_t crop[4] = {0, 0, 0, 0};  // left, right, top, bottom
  if (bits.Bit() != 0) {
    for (std::uint32_t& offset : crop) {
      offset = bits.ExpGolomb();
    }
  }
  // The 2048 bound keeps the height within 2048 × 16 × 2 = 65536, which fits in an int.
  if (!ok || !bits.Ok() || widthInMbs > kMaxMacroblocksAcross ||
      heightInMapUnits > kMaxMacroblocksAcross) {
    return std::nullopt;
  }

  // Cropping counts in chroma samples (in luma samples without chroma), and for field coding
  // in field rows.
  const int fieldFactor = sps.frameMbsOnly ? 1 : 2;
  const int chromaArrayType = separateColourPlanes ? 0 : sps.chromaFormat;
  const int cropUnitX = chromaArrayType == 1 || chromaArrayType == 2 ? 2 : 1;
  // With 4:2:0 progressive video, coding 120 × 68 macroblocks (1920 × 1088) with a bottom crop of
  // 4 gives 1088 − 2 × 4 = 1080.
  const int cropUnitY = (chromaArrayType == 1 ? 2 : 1) * fieldFactor;
  const std::int64_t codedWidth = std::int64_t{widthInMbs} * kMacroblockSize;
  const std::int64_t codedHeight = std::int64_t{heightInMapUnits} * kMacroblockSize * fieldFactor;
  // 64-bit arithmetic, so Exp-Golomb crop offsets near 2^32 cannot overflow.
  const std::int64_t width = codedWidth - cropUnitX * (std::int64_t{crop[0]} + crop[1]);
  const std::int64_t height = codedHeight - cropUnitY * (std::int64_t{crop[2]} + crop[3]);
  // A crop as large as the picture or larger leaves nothing.
  if (width <= 0 || height <= 0) {
    return std::nullopt;
  }
  sps.width = static_cast<int>(width);
  sps.height = static_cast<int>(height);
  return sps;
}

std::optional<DecoderConfiguration> ParseDecoderConfiguration(
    std::span<const std::uint8_t> record) {
  constexpr std::size_t kFixedFields = 6;  // version to the count of sequence parameter sets
  constexpr int kVersion = 1;
  if (record.size() < kFixedFields || record[0] != kVersion) {
    return std::nullopt;
  }
  DecoderConfiguration config;
  config.profile = record[1];
  config.compatibility = record[2];
  config.level = record[3];
  // lengthSizeMinusOne is held in the low 2 bits.
  config.nalLengthSize = (record[4] & 0x3) + 1;
  std::size_t at = kFixedFields;
  // The top 3 bits are reserved; zero sets is damage, and a byte must remain for the PPS count.
  const std::size_t spsCount = record[5] & 0x1F;
  if (spsCount == 0 || !ReadParameterSets(record, at, spsCount, config.sequenceParameterSets) ||
      at >= record.size()) {
    return std::nullopt;
  }
  // The PPS count is a full byte and may be zero.
  const std::size_t ppsCount = record[at++];
  if (!ReadParameterSets(record, at, ppsCount, config.pictureParameterSets)) {
    return std::nullopt;
  }
  // Only the first SPS is read; any other sets are kept as bytes.
  const auto first = ParseSequenceParameterSet(config.sequenceParameterSets.front());
  if (!first) {
    return std::nullopt;
  }
  config.first = *first;
  return config;
}

std::optional<std::int32_t> CompositionTimeOffset(std::span<const std::uint8_t> videoTagBody) {
  if (videoTagBody.size() < kVideoTagHeaderSize) {
    return std::nullopt;
  }
  // Big-endian bytes 2 to 4. XOR with 0x800000 and subtraction sign-extend the value: 0xFFFFFF
  // gives 0x7FFFFF − 0x800000 = −1, and 0x000028 gives 40.
  const std::uint32_t raw =
      std::uint32_t{videoTagBody[2]} << 16 | std::uint32_t{videoTagBody[3]} << 8 | videoTagBody[4];
  // Sign-extend the 24-bit two's-complement value.
  return static_cast<std::int32_t>(raw ^ 0x800000u) - 0x800000;
}

}  // namespace tunelift::avc

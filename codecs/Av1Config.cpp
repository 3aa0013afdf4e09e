/*
 * Reads AV1 configuration data carried in FLV. ParseCodecConfiguration decodes the four fixed
 * bytes of the record, copies the OBUs after them, and hands those OBUs to FindSequenceHeader.
 * ForEachObu is the single OBU walker: SplitObus collects every OBU it yields, FindSequenceHeader
 * stops at the first sequence header that ParseSequenceHeader accepts, and ObusFill only asks
 * whether the walk reaches the end. ParseSequenceHeader reads the bit fields in their order of
 * appearance through one BitReader, skipping the fields it does not keep, and asks Ok() once at
 * the end, so a payload cut short anywhere yields nothing.
 */
#include "codecs/Av1Config.h"

#include "codecs/BitReader.h"

namespace tunelift::av1 {
namespace {

using codec::BitReader;

// Four bytes: marker and version, profile and level, tier, depth and chroma, then the presentation
// delay.
constexpr std::size_t kRecordFixedSize = 4;
// seq_profile is 3 bits, so the values 3 to 7 are read but refused.
constexpr int kMaxProfile = 2;
constexpr int kMaxLeb128Bytes = 8;
// The colour description that 4:4:4 sRGB implies.
constexpr int kPrimariesBt709 = 1;
constexpr int kTransferSrgb = 13;
constexpr int kMatrixIdentity = 0;

// uvlc(): a count of leading zeros, then that many bits.
std::uint64_t Uvlc(BitReader& bits) {
  // The loop also ends when the reader fails, because a read past the end returns 0 and would
  // otherwise count as a zero forever.
  int leadingZeros = 0;
  while (bits.Ok() && bits.Bit() == 0) {
    ++leadingZeros;
  }
  // With 32 or more zeros the value bits are not read at all; the maximum is returned in their
  // place.
  if (leadingZeros >= 32) {
    return (std::uint64_t{1} << 32) - 1;
  }
  // For the bits 00101, the loop counts two zeros and consumes the 1, then Bits(2) reads 01,
  // giving 1 + 4 - 1 = 4.
  return bits.Bits(leadingZeros) + (std::uint64_t{1} << leadingZeros) - 1;
}

// leb128(): the size of an OBU. False when it runs past `bytes` or takes more than 8 bytes.
bool ReadLeb128(std::span<const std::uint8_t> bytes, std::size_t& at, std::uint64_t& value) {
  // `at` moves past every byte read, even on failure.
  value = 0;
  for (int i = 0; i < kMaxLeb128Bytes; ++i) {
    if (at >= bytes.size()) {
      return false;
    }
    const std::uint8_t byte = bytes[at++];
    // Each byte adds its low 7 bits, lowest group first: 0xAC 0x02 gives 0x2C + (2 << 7) = 300.
    value |= std::uint64_t{byte & 0x7Fu} << (7 * i);
    if ((byte & 0x80) == 0) {
      return true;
    }
  }
  // Eight bytes that all have the continuation bit set.
  return false;
}

// Walks the OBUs of `bytes`, calling `take(type, payload)` for each; false when they cannot be
// split (see SplitObus) or `take` returns false.
template <typename Take>
bool ForEachObu(std::span<const std::uint8_t> bytes, Take&& take) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    // The header byte holds the forbidden bit, a 4-bit type, the extension flag, the has-size flag
    // and a reserved bit.
    const std::uint8_t header = bytes[at++];
    if ((header & 0x80) != 0) {
      return false;  // obu_forbidden_bit
    }
    const int type = (header >> 3) & 0xF;
    const bool extension = (header & 0x04) != 0;
    const bool hasSize = (header & 0x02) != 0;
    if (extension) {
      if (at >= bytes.size()) {
        return false;
      }
      // The extension byte (temporal and spatial ids) is skipped, not kept.
      ++at;
    }
    // An OBU with no size field runs to the end of `bytes`, which ends the walk after it.
    std::uint64_t size = bytes.size() - at;
    if (hasSize && !ReadLeb128(bytes, at, size)) {
      return false;
    }
    // This also catches a LEB128 value too large for size_t before the casts below.
    if (size > bytes.size() - at) {
      return false;
    }
    // When `take` returns false the walk stops at once and reports false; callers use this to stop
    // early.
    if (!take(type, bytes.subspan(at, static_cast<std::size_t>(size)))) {
      return false;
    }
    at += static_cast<std::size_t>(size);
  }
  return true;
}

// color_config() into `header`, whose profile is read.
void ReadColourConfig(BitReader& bits, SequenceHeader& header) {
  const bool highBitDepth = bits.Bit() != 0;
  // Only profile 2 at high bit depth has the twelve_bit flag.
  if (header.profile == 2 && highBitDepth) {
    header.bitDepth = bits.Bit() != 0 ? 12 : 10;
  } else {
    header.bitDepth = highBitDepth ? 10 : 8;
  }
  // Profile 1 has no mono_chrome bit, so it is not read.
  header.monochrome = header.profile == 1 ? false : bits.Bit() != 0;
  // When the description is absent, the defaults of 2 (unspecified) remain.
  if (bits.Bit() != 0) {  // color_description_present_flag
    header.colourPrimaries = static_cast<int>(bits.Bits(8));
    header.transferCharacteristics = static_cast<int>(bits.Bits(8));
    header.matrixCoefficients = static_cast<int>(bits.Bits(8));
  }
  // A monochrome stream has only colour_range here, so the function returns before the chroma
  // fields.
  if (header.monochrome) {
    header.fullRange = bits.Bit() != 0;
    header.subsamplingX = header.subsamplingY = 1;
    return;
  }
  // 4:4:4 sRGB has no colour_range bit: full range and no subsampling are implied.
  if (header.colourPrimaries == kPrimariesBt709 &&
      header.transferCharacteristics == kTransferSrgb &&
      header.matrixCoefficients == kMatrixIdentity) {
    header.fullRange = true;
    header.subsamplingX = header.subsamplingY = 0;
  } else {
    header.fullRange = bits.Bit() != 0;
    if (header.profile == 0) {
      header.subsamplingX = header.subsamplingY = 1;
    } else if (header.profile == 1) {
      header.subsamplingX = header.subsamplingY = 0;
    } else if (header.bitDepth == 12) {
      header.subsamplingX = static_cast<int>(bits.Bit());
      header.subsamplingY = header.subsamplingX != 0 ? static_cast<int>(bits.Bit()) : 0;
    } else {
      header.subsamplingX = 1;
      header.subsamplingY = 0;
    }
    // chroma_sample_position is present only for 4:2:0.
    if (header.subsamplingX != 0 && header.subsamplingY != 0) {
      bits.Skip(2);  // chroma_sample_position
    }
  }
  bits.Skip(1);  // separate_uv_delta_q
}

}  // namespace

std::optional<SequenceHeader> ParseSequenceHeader(std::span<const std::uint8_t> payload) {
  BitReader bits(payload);
  SequenceHeader header;
  header.profile = static_cast<int>(bits.Bits(3));
  header.stillPicture = bits.Bit() != 0;
  const bool reduced = bits.Bit() != 0;
  // The profile is checked only after both flags have been read; a bad profile fails regardless.
  if (header.profile > kMaxProfile) {
    return std::nullopt;
  }
  // A reduced header has only a level; tier stays 0 and there is no timing or operating point
  // information.
  if (reduced) {
    header.level = static_cast<int>(bits.Bits(5));
  } else {
    bool decoderModelInfo = false;
    int bufferDelayLength = 0;
    if (bits.Bit() != 0) {    // timing_info_present_flag
      bits.Skip(32 + 32);     // num_units_in_display_tick, time_scale
      if (bits.Bit() != 0) {  // equal_picture_interval
        Uvlc(bits);           // num_ticks_per_picture_minus_1
      }
      decoderModelInfo = bits.Bit() != 0;
      if (decoderModelInfo) {
        // Each operating point with decoder model parameters has two delays of this length plus
        // low_delay_mode_flag, hence 2n + 1 bits below.
        bufferDelayLength = static_cast<int>(bits.Bits(5)) + 1;
        bits.Skip(32 + 5 + 5);  // decoding tick, buffer removal and presentation time lengths
      }
    }
    const bool initialDisplayDelay = bits.Bit() != 0;
    const std::uint32_t operatingPoints = bits.Bits(5) + 1;
    // Up to 32 operating points; the loop stops early once the reader fails.
    for (std::uint32_t i = 0; i < operatingPoints && bits.Ok(); ++i) {
      bits.Skip(12);  // operating_point_idc
      const int level = static_cast<int>(bits.Bits(5));
      // seq_tier is present only for seq_level_idx above 7.
      const int tier = level > 7 ? static_cast<int>(bits.Bit()) : 0;
      if (i == 0) {
        header.level = level;
        header.tier = tier;
      }
      if (decoderModelInfo && bits.Bit() != 0) {
        bits.Skip(static_cast<std::size_t>(2 * bufferDelayLength + 1));
      }
      if (initialDisplayDelay && bits.Bit() != 0) {
        bits.Skip(4);
      }
    }
  }
  // At most 16 bits each, so the width and height stay within 65536.
  const int widthBits = static_cast<int>(bits.Bits(4)) + 1;
  const int heightBits = static_cast<int>(bits.Bits(4)) + 1;
  header.width = static_cast<int>(bits.Bits(widthBits)) + 1;
  header.height = static_cast<int>(bits.Bits(heightBits)) + 1;
  // delta_frame_id_length_minus_2 and additional_frame_id_length_minus_1.
  if (!reduced && bits.Bit() != 0) {  // frame_id_numbers_present_flag
    bits.Skip(4 + 3);
  }
  bits.Skip(3);  // use_128x128_superblock, enable_filter_intra, enable_intra_edge_filter
  if (!reduced) {
    bits.Skip(4);  // interintra compound, masked compound, warped motion, dual filter
    const bool orderHint = bits.Bit() != 0;
    if (orderHint) {
      bits.Skip(2);  // enable_jnt_comp, enable_ref_frame_mvs
    }
    // A set choose bit means SELECT, which is above 0; otherwise a force bit follows and decides.
    bool screenContentTools = true;  // seq_force_screen_content_tools > 0
    if (bits.Bit() == 0) {           // seq_choose_screen_content_tools
      screenContentTools = bits.Bit() != 0;
    }
    if (screenContentTools && bits.Bit() == 0) {  // seq_choose_integer_mv
      bits.Skip(1);                               // seq_force_integer_mv
    }
    if (orderHint) {
      bits.Skip(3);  // order_hint_bits_minus_1
    }
  }
  bits.Skip(3);  // enable_superres, enable_cdef, enable_restoration
  ReadColourConfig(bits, header);
  bits.Skip(1);  // film_grain_params_present
  // One check covers every read above; bytes after film_grain_params_present are not examined.
  if (!bits.Ok()) {
    return std::nullopt;
  }
  return header;
}

// The payloads are views into `bytes`, which must outlive the result.
std::optional<std::vector<Obu>> SplitObus(std::span<const std::uint8_t> bytes) {
  std::vector<Obu> obus;
  if (!ForEachObu(bytes, [&obus](int type, std::span<const std::uint8_t> payload) {
        obus.push_back({type, payload});
        return true;
      })) {
    return std::nullopt;
  }
  return obus;
}

// Each sequence header OBU is tried in turn; an unreadable one leaves `found` empty, so the walk
// goes on to the next.
std::optional<SequenceHeader> FindSequenceHeader(std::span<const std::uint8_t> bytes) {
  std::optional<SequenceHeader> found;
  ForEachObu(bytes, [&found](int type, std::span<const std::uint8_t> payload) {
    if (type == kObuSequenceHeader) {
      found = ParseSequenceHeader(payload);
    }
    return !found;  // stops at the first that can be read
  });
  return found;
}

// The callback accepts every OBU, so only the splitting decides; an empty frame is refused before
// the walk starts.
bool ObusFill(std::span<const std::uint8_t> frame) {
  return !frame.empty() &&
         ForEachObu(frame, [](int, std::span<const std::uint8_t>) { return true; });
}

std::optional<CodecConfiguration> ParseCodecConfiguration(std::span<const std::uint8_t> record) {
  constexpr int kVersion = 1;
  // Byte 0 holds the marker in its top bit and the version in its low 7 bits.
  if (record.size() < kRecordFixedSize || (record[0] & 0x80) == 0 ||
      (record[0] & 0x7F) != kVersion) {
    return std::nullopt;
  }
  CodecConfiguration config;
  // Byte 1 holds seq_profile in its top 3 bits and seq_level_idx_0 in its low 5 bits.
  config.profile = record[1] >> 5;
  config.level = record[1] & 0x1F;
  // For example, byte 2 = 0x0C gives tier 0, 8 bits, not monochrome, subsampling 1 and 1 (4:2:0),
  // position 0.
  config.tier = record[2] >> 7;
  const bool highBitDepth = (record[2] & 0x40) != 0;
  const bool twelveBit = (record[2] & 0x20) != 0;
  // twelve_bit counts only together with high_bitdepth.
  config.bitDepth = highBitDepth ? (twelveBit ? 12 : 10) : 8;
  config.monochrome = (record[2] & 0x10) != 0;
  config.subsamplingX = (record[2] >> 3) & 1;
  config.subsamplingY = (record[2] >> 2) & 1;
  config.chromaSamplePosition = record[2] & 0x3;
  // A set 0x10 bit adds the low nibble plus one: 0x13 gives 4 frames.
  if ((record[3] & 0x10) != 0) {
    config.initialPresentationDelay = (record[3] & 0x0F) + 1;
  }
  const auto obus = record.subspan(kRecordFixedSize);
  config.configObus.assign(obus.begin(), obus.end());
  // The header is parsed from the record's own bytes; a record with no OBUs leaves `sequence`
  // empty.
  config.sequence = FindSequenceHeader(obus);
  return config;
}

}  // namespace tunelift::av1

/*
 * Reads the picture size from a picture header: skips the fixed leading fields, reads a 3-bit size
 * code, then takes either an explicit width and height that follow it or a pair from a table of
 * fixed sizes.
 */
#include "codecs/H263Picture.h"

#include "codecs/BitReader.h"

namespace tunelift::h263 {
namespace {

constexpr int kStartCodeBits = 17;
constexpr int kVersionBits = 5;
constexpr int kTemporalReferenceBits = 8;
constexpr int kSizeCodeBits = 3;

constexpr std::int32_t kCustomByteSize = 0;  // width and height in 8 bits each
constexpr std::int32_t kCustomWordSize = 1;  // width and height in 16 bits each
constexpr std::int32_t kFirstFixedSize = 2;  // codes 2 to 6 name the sizes below
constexpr std::int32_t kNoSize = 7;

struct FixedSize {
  std::int32_t width;
  std::int32_t height;
};
constexpr FixedSize kFixedSizes[] = {{352, 288}, {176, 144}, {128, 96}, {320, 240}, {160, 120}};

}  // namespace

PictureSize ReadPictureSize(std::span<const std::uint8_t> header) {
  codec::BitReader bits(header);
  // The start code, version and temporal reference come first, 17 + 5 + 8 = 30 bits, and only
  // their width matters here.
  bits.Skip(kStartCodeBits + kVersionBits + kTemporalReferenceBits);
  PictureSize size;
  size.code = static_cast<std::int32_t>(bits.Bits(kSizeCodeBits));
  switch (size.code) {
    case kCustomByteSize:
    case kCustomWordSize: {
      const int fieldBits = size.code == kCustomByteSize ? 8 : 16;
      size.width = static_cast<std::int32_t>(bits.Bits(fieldBits));
      size.height = static_cast<std::int32_t>(bits.Bits(fieldBits));
      break;
    }
    // Code 7 gives no size, so width and height are left as PictureSize holds them.
    case kNoSize:
      break;
    default: {
      // A 3-bit code reaching here is 2 to 6, so subtracting 2 indexes the five entries; code 3,
      // for example, gives entry 1, which is 176x144.
      const FixedSize& fixed = kFixedSizes[size.code - kFirstFixedSize];
      size.width = fixed.width;
      size.height = fixed.height;
      break;
    }
  }
  return size;
}

}  // namespace tunelift::h263

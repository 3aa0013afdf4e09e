// Reads a byte string bit by bit, most significant bit first, for the codec configuration
// parsers. A read past the last bit yields 0 and leaves the reader failed for good, so a parser
// reads a whole structure and asks Ok() once instead of checking every field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tunelift::codec {

class BitReader {
 public:
  explicit BitReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  // `count` bits (0 to 32) as an unsigned number.
  std::uint32_t Bits(int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
      value = value << 1 | Bit();
    }
    return value;
  }

  std::uint32_t Bit() {
    if (position_ >= bytes_.size() * 8) {
      failed_ = true;
      return 0;
    }
    const std::uint32_t bit = bytes_[position_ / 8] >> (7 - position_ % 8) & 1;
    ++position_;
    return bit;
  }

  // An unsigned Exp-Golomb code, ue(v). A code of more than 31 leading zeros fails: no field read
  // this way needs a value of 2^32 - 1 or more.
  std::uint32_t ExpGolomb() {
    int leadingZeros = 0;
    while (Bit() == 0) {
      if (failed_ || ++leadingZeros > 31) {
        failed_ = true;
        return 0;
      }
    }
    return static_cast<std::uint32_t>((std::uint64_t{1} << leadingZeros) - 1 + Bits(leadingZeros));
  }

  // A signed Exp-Golomb code, se(v): 1, -1, 2, -2, ... for the codes 1, 2, 3, 4, ...
  std::int64_t SignedExpGolomb() {
    const std::uint32_t code = ExpGolomb();
    const auto magnitude = static_cast<std::int64_t>((std::uint64_t{code} + 1) / 2);
    return code % 2 == 1 ? magnitude : -magnitude;
  }

  void Skip(std::size_t count) {
    if (count > BitsLeft()) {
      failed_ = true;
      position_ = bytes_.size() * 8;
      return;
    }
    position_ += count;
  }

  // Moves to the next byte boundary (counted from the first byte of the string).
  void AlignToByte() { Skip((8 - position_ % 8) % 8); }

  std::size_t BitsLeft() const { return bytes_.size() * 8 - position_; }
  std::size_t Position() const { return position_; }
  bool Ok() const { return !failed_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
  bool failed_ = false;
};

}  // namespace tunelift::codec

// Writes a byte string bit by bit, most significant bit first: the counterpart of BitReader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace tunelift::codec {

class BitWriter {
 public:
  // The low `count` bits of `value`, the highest first; past 64 bits, the leading ones are zeros.
  BitWriter& Put(std::uint64_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
      if (used_ % 8 == 0) {
        bytes_.push_back(0);
      }
      if (i < 64 && ((value >> i) & 1) != 0) {
        bytes_.back() |= static_cast<std::uint8_t>(0x80 >> (used_ % 8));
      }
      ++used_;
    }
    return *this;
  }

  // Fills the last byte with zero bits.
  BitWriter& AlignToByte() {
    used_ = bytes_.size() * 8;
    return *this;
  }

  std::size_t BitCount() const { return used_; }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::vector<std::uint8_t> Take() { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t used_ = 0;
};

}  // namespace tunelift::codec

// Reading and writing numbers of a fixed byte order: FLV's fields are big-endian, RIFF's
// little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tunelift {

// The unsigned number in the first `count` (at most 4) bytes, most significant first.
constexpr std::uint32_t LoadBigEndian(const std::uint8_t* bytes, std::size_t count) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    value = value << 8 | bytes[i];
  }
  return value;
}

// Puts the low `count` (at most 4) bytes of `value`, most significant first.
constexpr void StoreBigEndian(std::uint8_t* at, std::uint32_t value, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    at[i] = static_cast<std::uint8_t>(value >> (8 * (count - 1 - i)));
  }
}

// The unsigned number in the first `count` (at most 4) bytes, least significant first.
constexpr std::uint32_t LoadLittleEndian(const std::uint8_t* bytes, std::size_t count) {
  std::uint32_t value = 0;
  for (std::size_t i = count; i > 0; --i) {
    value = value << 8 | bytes[i - 1];
  }
  return value;
}

// Puts the low `count` (at most 4) bytes of `value`, least significant first.
constexpr void StoreLittleEndian(std::uint8_t* at, std::uint32_t value, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    at[i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

// Appends the low `count` bytes of `value` to a byte container, most significant first.
template <typename Bytes>
void AppendBigEndian(Bytes& out, std::uint32_t value, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    out.push_back(static_cast<std::uint8_t>(value >> (8 * (count - 1 - i))));
  }
}

// Appends the low `count` bytes of `value` to a byte container, least significant first.
template <typename Bytes>
void AppendLittleEndian(Bytes& out, std::uint32_t value, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }
}

}  // namespace tunelift

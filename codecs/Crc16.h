// The CRC-16 that FLAC frames and AC-3 sync frames end with: polynomial 0x8005
// (x^16 + x^15 + x^2 + 1), starting at 0, most significant bit first, nothing reflected. Over a
// whole frame, its own CRC included, it comes to 0.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace tunelift::codec {

namespace detail {
constexpr std::array<std::uint16_t, 256> MakeCrc16Table() {
  std::array<std::uint16_t, 256> table{};
  for (int i = 0; i < 256; ++i) {
    int r = i << 8;
    for (int bit = 0; bit < 8; ++bit) {
      r = (r & 0x8000) != 0 ? (r << 1) ^ 0x8005 : r << 1;
    }
    table[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(r);
  }
  return table;
}
inline constexpr std::array<std::uint16_t, 256> kCrc16Table = MakeCrc16Table();
}  // namespace detail

inline std::uint16_t Crc16Step(std::uint16_t crc, std::uint8_t byte) {
  return static_cast<std::uint16_t>(crc << 8 ^ detail::kCrc16Table[(crc >> 8 ^ byte) & 0xFF]);
}

inline std::uint16_t Crc16(std::span<const std::uint8_t> bytes, std::uint16_t crc = 0) {
  for (const std::uint8_t byte : bytes) {
    crc = Crc16Step(crc, byte);
  }
  return crc;
}

}  // namespace tunelift::codec

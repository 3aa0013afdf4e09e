// The payload of a NAL unit of H.264 or HEVC without its emulation prevention bytes: every 03
// that follows two zero bytes was put there by the encoder and is not part of the syntax.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tunelift::codec {

inline std::vector<std::uint8_t> RemoveEmulationPrevention(std::span<const std::uint8_t> nal) {
  std::vector<std::uint8_t> rbsp;
  rbsp.reserve(nal.size());
  int zeros = 0;
  for (const std::uint8_t byte : nal) {
    if (zeros >= 2 && byte == 0x03) {
      zeros = 0;
      continue;
    }
    zeros = byte == 0 ? zeros + 1 : 0;
    rbsp.push_back(byte);
  }
  return rbsp;
}

}  // namespace tunelift::codec

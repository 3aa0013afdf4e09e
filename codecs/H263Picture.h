// The picture size of a Sorenson H.263 picture header, as an FLV video tag carries it after its
// first byte: a 17-bit start code, a 5-bit version, an 8-bit temporal reference, a 3-bit picture
// size code, then the size itself for codes 0 (8 bits each) and 1 (16 bits each); codes 2 to 6
// name fixed sizes, 7 none.
#pragma once

#include <cstdint>
#include <span>

namespace tunelift::h263 {

struct PictureSize {
  std::int32_t code = 0;  // the picture size code, 0 to 7
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// Reads the picture header that starts at `header` (the tag body after its first byte). Bits past
// the end read as 0, as a short tag has always been read.
PictureSize ReadPictureSize(std::span<const std::uint8_t> header);

}  // namespace tunelift::h263

// Helpers for the video tests: video tag bodies built bit by bit, and AVI files built from the
// layout of the format (not from the writer), plus a structural check of any finished AVI.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/FlvBuilder.h"

namespace tunelift::testing {

// Bytes from hexadecimal text; spaces and line breaks are ignored.
Bytes Hex(std::string_view text);

std::uint32_t Le32(const Bytes& bytes, std::size_t offset);
std::uint16_t Le16(const Bytes& bytes, std::size_t offset);
std::string FourCC(const Bytes& bytes, std::size_t offset);

// The first video body byte: frame type in the high, codec id in the low four bits.
constexpr std::uint8_t FrameByte(int frameType, int codecId) {
  return static_cast<std::uint8_t>(frameType << 4 | codecId);
}

// An H.263 video tag body of `size` bytes: the frame byte, then a picture header with start
// code, version 0, temporal reference 0 and `sizeCode`; for codes 0 and 1 the width and height
// follow in 8 or 16 bits. The bytes after the header count up.
Bytes H263Body(std::uint8_t frameByte, int sizeCode, int width = 0, int height = 0,
               std::size_t size = 16);

// A VP6 tag body (codec 4, or 5 with alpha): frame byte, adjustment byte, for codec 5 the three
// bytes of the alpha offset, three bytes of VP6 data, then the width and height bytes, then
// `rest` counting bytes.
Bytes Vp6Body(std::uint8_t frameByte, std::uint8_t adjustment, std::uint8_t widthBy16,
              std::uint8_t heightBy16, std::size_t rest = 4);

struct AviFrame {
  std::uint32_t flags;  // 16 for a key frame
  Bytes payload;
};

struct AviStream {
  std::string fourCC = "FLV1";
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t scale = 1;
  std::uint32_t rate = 25;
  std::vector<AviFrame> frames;
};

// The finished video.avi for `stream`.
Bytes AviFile(const AviStream& stream);

// Checks that `avi` is a whole RIFF AVI as the writer finishes it: the sizes of RIFF, movi and
// idx1 agree with each other and with the length, the chunks tile the movi list, and every
// index entry points at its chunk with its size.
void ExpectConsistentAvi(const Bytes& avi);

}  // namespace tunelift::testing

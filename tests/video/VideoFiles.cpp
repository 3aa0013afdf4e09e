/*
 * Builds and reads byte strings for the video tests: little-endian fields and four-character codes
 * that flag reads out of range, H.263 and VP6 tag bodies, and whole single-stream AVI files laid
 * out field by field. ExpectConsistentAvi walks any AVI using the same fixed layout that AviFile
 * writes: the header list ends at 0xD4, the movi size sits at 0xD8, the 'movi' type at 0xDC and
 * the first chunk at 0xE0.
 */
#include "tests/video/VideoFiles.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>

#include "codecs/BitWriter.h"
#include "core/ByteOrder.h"

namespace tunelift::testing {
namespace {

void PutLe32(Bytes& out, std::uint32_t value) {
  AppendLittleEndian(out, value, 4);
}

void PutLe16(Bytes& out, std::uint16_t value) {
  AppendLittleEndian(out, value, 2);
}

void PutCode(Bytes& out, std::string_view code) {
  out.insert(out.end(), code.begin(), code.end());
}

// Appends bits, most significant first, to a byte string.
using BitWriter = codec::BitWriter;

}  // namespace

// Only hexadecimal digits are kept, so any other character is skipped. The digits are then read in
// pairs, and a last unpaired digit is dropped: "0A 1F 3" gives {0x0A, 0x1F}.
Bytes Hex(std::string_view text) {
  Bytes bytes;
  std::string digits;
  for (char c : text) {
    if (std::isxdigit(static_cast<unsigned char>(c))) {
      digits += c;
    }
  }
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

std::uint32_t Le32(const Bytes& bytes, std::size_t offset) {
  // When the field is out of range, a non-fatal failure is recorded and 0 is returned, so the
  // calling test goes on with its other checks.
  if (offset + 4 > bytes.size()) {
    ADD_FAILURE() << "no 32-bit field at " << offset << " of " << bytes.size() << " bytes";
    return 0;
  }
  return LoadLittleEndian(bytes.data() + offset, 4);
}

std::uint16_t Le16(const Bytes& bytes, std::size_t offset) {
  if (offset + 2 > bytes.size()) {
    ADD_FAILURE() << "no 16-bit field at " << offset << " of " << bytes.size() << " bytes";
    return 0;
  }
  return static_cast<std::uint16_t>(LoadLittleEndian(bytes.data() + offset, 2));
}

std::string FourCC(const Bytes& bytes, std::size_t offset) {
  if (offset + 4 > bytes.size()) {
    return {};
  }
  return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                     bytes.begin() + static_cast<std::ptrdiff_t>(offset + 4));
}

Bytes H263Body(std::uint8_t frameByte, int sizeCode, int width, int height, std::size_t size) {
  BitWriter bits;
  bits.Put(1, 17);  // start code
  bits.Put(0, 5);   // version
  bits.Put(0, 8);   // temporal reference
  bits.Put(static_cast<std::uint32_t>(sizeCode), 3);
  if (sizeCode == 0 || sizeCode == 1) {
    const int fieldBits = sizeCode == 0 ? 8 : 16;
    bits.Put(static_cast<std::uint32_t>(width), fieldBits);
    bits.Put(static_cast<std::uint32_t>(height), fieldBits);
  }
  Bytes body = Concat({frameByte}, bits.bytes());
  // Filler bytes count up from 0xA0 until the body reaches `size`. resize then cuts any header
  // longer than `size`, which is how the tests build headers cut short; size 1 keeps the frame
  // byte alone.
  for (std::uint8_t next = 0xA0; body.size() < size; ++next) {
    body.push_back(next);
  }
  body.resize(size);
  return body;
}

Bytes Vp6Body(std::uint8_t frameByte, std::uint8_t adjustment, std::uint8_t widthBy16,
              std::uint8_t heightBy16, std::size_t rest) {
  // Codec 5 puts three alpha-offset bytes before the VP6 data, so the width byte sits at index 5
  // for codec 4 and at index 8 for codec 5.
  const Bytes alphaOffset = (frameByte & 0x0F) == 5 ? Bytes{0x00, 0x00, 0x07} : Bytes{};
  const Bytes vp6 = {0x31, 0x32, 0x33, widthBy16, heightBy16};
  return Concat(Concat(Concat({frameByte, adjustment}, alphaOffset), vp6), Counting(rest, 0x60));
}

Bytes AviFile(const AviStream& s) {
  // Each frame adds an 8-byte chunk header plus its payload padded to an even length. Payloads of
  // 5 and 4 bytes give 4 + 14 + 12 = 30.
  std::uint32_t moviSize = 4;  // the list type
  for (const AviFrame& frame : s.frames) {
    moviSize += 8 + static_cast<std::uint32_t>((frame.payload.size() + 1) / 2 * 2);
  }
  const auto frames = static_cast<std::uint32_t>(s.frames.size());
  const std::uint32_t indexSize = 8 + 16 * frames;
  const std::string_view handler = s.fourCC;

  Bytes avi;
  PutCode(avi, "RIFF");
  // Everything after these eight bytes: the 'AVI ' type, the header list (8 + 192 bytes), the movi
  // list (8 + moviSize bytes) and the index.
  PutLe32(avi, 4 + 8 + 192 + 8 + moviSize + indexSize);
  PutCode(avi, "AVI ");
  PutCode(avi, "LIST");
  // 192 = 4 for 'hdrl' + 64 for avih with its header + 124 for the strl list. These fixed sizes
  // put the movi list at 0xD4.
  PutLe32(avi, 192);
  PutCode(avi, "hdrl");
  PutCode(avi, "avih");
  PutLe32(avi, 56);
  PutLe32(avi, 0);   // dwMicroSecPerFrame
  PutLe32(avi, 0);   // dwMaxBytesPerSec
  PutLe32(avi, 0);   // dwPaddingGranularity
  PutLe32(avi, 16);  // dwFlags: AVIF_HASINDEX
  PutLe32(avi, frames);
  PutLe32(avi, 0);  // dwInitialFrames
  PutLe32(avi, 1);  // dwStreams
  PutLe32(avi, 0);  // dwSuggestedBufferSize
  PutLe32(avi, s.width);
  PutLe32(avi, s.height);
  for (int i = 0; i < 4; ++i) {
    PutLe32(avi, 0);  // dwReserved
  }
  PutCode(avi, "LIST");
  // 116 = 4 for 'strl' + 64 for strh + 48 for strf.
  PutLe32(avi, 116);
  PutCode(avi, "strl");
  PutCode(avi, "strh");
  PutLe32(avi, 56);
  PutCode(avi, "vids");
  PutCode(avi, handler);
  PutLe32(avi, 0);  // dwFlags
  PutLe16(avi, 0);  // wPriority
  PutLe16(avi, 0);  // wLanguage
  PutLe32(avi, 0);  // dwInitialFrames
  PutLe32(avi, s.scale);
  PutLe32(avi, s.rate);
  PutLe32(avi, 0);  // dwStart
  PutLe32(avi, frames);
  PutLe32(avi, 0);            // dwSuggestedBufferSize
  PutLe32(avi, 0xFFFFFFFFu);  // dwQuality
  PutLe32(avi, 0);            // dwSampleSize
  PutLe16(avi, 0);
  PutLe16(avi, 0);
  PutLe16(avi, static_cast<std::uint16_t>(s.width));
  PutLe16(avi, static_cast<std::uint16_t>(s.height));
  PutCode(avi, "strf");
  PutLe32(avi, 40);
  PutLe32(avi, 40);  // biSize
  PutLe32(avi, s.width);
  PutLe32(avi, s.height);
  PutLe16(avi, 1);   // biPlanes
  PutLe16(avi, 24);  // biBitCount
  PutCode(avi, handler);
  // Computed in 64 bits so a large picture cannot wrap, and written as 0 above 32 bits; 176x144
  // gives 152064.
  const std::uint64_t sizeImage = std::uint64_t{s.width} * s.height * 6;
  PutLe32(avi, sizeImage > 0xFFFFFFFFu ? 0 : static_cast<std::uint32_t>(sizeImage));
  for (int i = 0; i < 4; ++i) {
    PutLe32(avi, 0);  // pels per meter, colours
  }
  PutCode(avi, "LIST");
  PutLe32(avi, moviSize);
  PutCode(avi, "movi");

  std::vector<std::uint32_t> offsets;
  for (const AviFrame& frame : s.frames) {
    // Index offsets count from the 'movi' type at 0xDC, so the first chunk, at 0xE0, gets offset
    // 4.
    offsets.push_back(static_cast<std::uint32_t>(avi.size() - 0xDC));
    PutCode(avi, "00dc");
    PutLe32(avi, static_cast<std::uint32_t>(frame.payload.size()));
    avi.insert(avi.end(), frame.payload.begin(), frame.payload.end());
    // An odd payload gets one pad byte, which the chunk size and the index entry both leave out.
    if (frame.payload.size() % 2 == 1) {
      avi.push_back(0);
    }
  }
  PutCode(avi, "idx1");
  PutLe32(avi, 16 * frames);
  for (std::size_t i = 0; i < s.frames.size(); ++i) {
    PutCode(avi, "00dc");
    PutLe32(avi, s.frames[i].flags);
    PutLe32(avi, offsets[i]);
    PutLe32(avi, static_cast<std::uint32_t>(s.frames[i].payload.size()));
  }
  return avi;
}

void ExpectConsistentAvi(const Bytes& avi) {
  // The fixed offsets below need at least 0xE8 bytes: both lists up to 'movi' and an idx1 header.
  ASSERT_GE(avi.size(), 0xE0u + 8u);
  EXPECT_EQ(FourCC(avi, 0), "RIFF");
  EXPECT_EQ(FourCC(avi, 8), "AVI ");
  EXPECT_EQ(Le32(avi, 0x04), avi.size() - 8) << "RIFF size";
  EXPECT_EQ(FourCC(avi, 0xD4), "LIST");
  EXPECT_EQ(FourCC(avi, 0xDC), "movi");
  const std::uint32_t moviSize = Le32(avi, 0xD8);
  // The movi size counts from the 'movi' type at 0xDC, so idx1 follows at 0xDC plus that size.
  const std::size_t indexAt = 0xDC + std::size_t{moviSize};
  ASSERT_LE(indexAt + 8, avi.size());
  EXPECT_EQ(FourCC(avi, indexAt), "idx1");
  const std::uint32_t frames = Le32(avi, 0x30);
  EXPECT_EQ(Le32(avi, 0x8C), frames) << "dwLength";
  EXPECT_EQ(Le32(avi, indexAt + 4), 16 * frames);
  EXPECT_EQ(avi.size(), indexAt + 8 + 16 * std::size_t{frames}) << "nothing follows the index";
  EXPECT_NE(Le32(avi, 0x80), 0u) << "dwScale";

  std::size_t chunk = 0xE0;
  // The bound on chunk stops the walk at the end of the movi list when the sizes disagree; the
  // tiling check after the loop then reports the mismatch.
  for (std::uint32_t i = 0; i < frames && chunk + 8 <= indexAt; ++i) {
    const std::size_t entry = indexAt + 8 + 16 * std::size_t{i};
    const std::uint32_t size = Le32(avi, chunk + 4);
    EXPECT_EQ(FourCC(avi, chunk), "00dc") << "chunk " << i;
    EXPECT_EQ(FourCC(avi, entry), "00dc") << "entry " << i;
    EXPECT_EQ(Le32(avi, entry + 8), chunk - 0xDC) << "offset of entry " << i;
    EXPECT_EQ(Le32(avi, entry + 12), size) << "size of entry " << i;
    chunk += 8 + (std::size_t{size} + 1) / 2 * 2;
  }
  EXPECT_EQ(chunk, indexAt) << "the chunks tile the movi list";
}

}  // namespace tunelift::testing

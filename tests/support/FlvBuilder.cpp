/*
 * Appends the FLV header, tags and raw bytes to one growing buffer, and adds small byte helpers
 * and whole-file reading and writing. The size-field mode set by SizeFields applies to each Tag
 * call made after it, so the order of calls decides which tags get which back pointer.
 */
#include "tests/support/FlvBuilder.h"

#include <fstream>
#include <iterator>

#include "core/ByteOrder.h"

namespace tunelift::testing {

FlvBuilder::FlvBuilder(std::uint8_t flags, std::uint8_t version, std::uint32_t dataOffset) {
  bytes_ = {'F', 'L', 'V', version, flags};
  AppendBigEndian(bytes_, dataOffset, 4);
  // A data offset above 9 is padded with 0xEE up to that offset. A smaller one adds nothing, so
  // the header keeps its 9 bytes.
  while (bytes_.size() < dataOffset) {
    bytes_.push_back(0xEE);
  }
  AppendBigEndian(bytes_, 0, 4);
}

FlvBuilder& FlvBuilder::Tag(int type, std::int32_t timestamp, const Bytes& body) {
  // The timestamp is split into its low 24 bits and then bits 24 to 31 in the extension byte:
  // 0x01000010 writes 00 00 10, then 01.
  const auto time = static_cast<std::uint32_t>(timestamp);
  bytes_.push_back(static_cast<std::uint8_t>(type));
  AppendBigEndian(bytes_, static_cast<std::uint32_t>(body.size()), 3);
  AppendBigEndian(bytes_, time & 0xFFFFFF, 3);
  bytes_.push_back(static_cast<std::uint8_t>(time >> 24));
  AppendBigEndian(bytes_, 0, 3);
  bytes_.insert(bytes_.end(), body.begin(), body.end());
  const auto size = static_cast<std::uint32_t>(body.size());
  // For a 5-byte body the field is 16 when kept, 5 for kBodySize and 0 for kZero.
  AppendBigEndian(bytes_,
                  backPointers_ == BackPointers::kKept       ? 11 + size
                  : backPointers_ == BackPointers::kBodySize ? size
                                                             : 0,
                  4);
  return *this;
}

FlvBuilder& FlvBuilder::Raw(const Bytes& bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

Bytes Counting(std::size_t size, std::uint8_t first) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<std::uint8_t>(first + i);
  }
  return bytes;
}

Bytes Concat(const Bytes& lead, const Bytes& payload) {
  Bytes bytes = lead;
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  return bytes;
}

Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const Bytes& bytes) {
  // Truncates any existing file at the path.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

}  // namespace tunelift::testing

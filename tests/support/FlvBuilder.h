// Builds small FLV files byte by byte for tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tunelift::testing {

using Bytes = std::vector<std::uint8_t>;

// What the size field after each tag body holds.
enum class BackPointers {
  kKept,      // the body size + 11, as most files have it
  kZero,      // 0
  kBodySize,  // the body size alone
};

class FlvBuilder {
 public:
  // The 9-byte header (signature, version, flags, data offset) and the first size field.
  explicit FlvBuilder(std::uint8_t flags = 5, std::uint8_t version = 1,
                      std::uint32_t dataOffset = 9);

  // A tag: header with type, body size, timestamp (low 24 bits and extension byte), stream id
  // 0, then the body and the size field.
  FlvBuilder& Tag(int type, std::int32_t timestamp, const Bytes& body);
  FlvBuilder& Audio(std::int32_t timestamp, const Bytes& body) { return Tag(8, timestamp, body); }
  FlvBuilder& Video(std::int32_t timestamp, const Bytes& body) { return Tag(9, timestamp, body); }
  FlvBuilder& Script(std::int32_t timestamp, const Bytes& body) { return Tag(18, timestamp, body); }
  // Raw bytes, for padding, garbage and cut files.
  FlvBuilder& Raw(const Bytes& bytes);
  // The size fields of the tags added from now on.
  FlvBuilder& SizeFields(BackPointers kind) {
    backPointers_ = kind;
    return *this;
  }

  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
  BackPointers backPointers_ = BackPointers::kKept;
};

// `size` bytes counting up from `first` (wrapping at 256).
Bytes Counting(std::size_t size, std::uint8_t first = 0);
// `lead` followed by `payload`.
Bytes Concat(const Bytes& lead, const Bytes& payload);

Bytes ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const Bytes& bytes);

}  // namespace tunelift::testing

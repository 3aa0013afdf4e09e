#include "writers/OggPageWriter.h"

#include <algorithm>
#include <array>

#include "core/ByteOrder.h"

namespace tunelift {
namespace {

constexpr std::size_t kPageHeaderSize = 27;  // before the lacing values
constexpr std::size_t kMostSegments = 255;
constexpr std::size_t kCrcAt = 22;
constexpr std::uint8_t kContinued = 0x01;
constexpr std::uint8_t kFirstPage = 0x02;  // beginning of stream
constexpr std::uint8_t kLastPage = 0x04;   // end of stream

constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t r = i << 24;
    for (int bit = 0; bit < 8; ++bit) {
      r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
    }
    table[i] = r;
  }
  return table;
}
constexpr std::array<std::uint32_t, 256> kCrcTable = MakeCrcTable();

}  // namespace

std::uint32_t OggCrc(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
  for (const std::uint8_t byte : bytes) {
    crc = (crc << 8) ^ kCrcTable[((crc >> 24) ^ byte) & 0xFF];
  }
  return crc;
}

void OggPageWriter::AddPacket(std::span<const std::uint8_t> packet, std::int64_t granule) {
  // Its lacing values: 255 for every whole 255 bytes, then what is left (0 after a packet of a
  // multiple of 255 bytes). A page that has no room continues on the next.
  std::size_t at = 0;
  for (;;) {
    if (lacing_.size() == kMostSegments) {
      WritePage(false);
    }
    const std::size_t segment = std::min<std::size_t>(packet.size() - at, 255);
    lacing_.push_back(static_cast<std::uint8_t>(segment));
    pageData_.insert(pageData_.end(), packet.begin() + static_cast<std::ptrdiff_t>(at),
                     packet.begin() + static_cast<std::ptrdiff_t>(at + segment));
    at += segment;
    if (segment < 255) {
      break;
    }
  }
  pageGranule_ = granule;
  lastGranule_ = granule;
  if (pageData_.size() >= kPageBytes) {
    WritePage(false);
  }
}

void OggPageWriter::WritePage(bool last) {
  std::uint8_t flags = pageContinues_ ? kContinued : 0;
  if (sequence_ == 0) {
    flags |= kFirstPage;
  }
  if (last) {
    flags |= kLastPage;
  }
  // A page with nothing on it (the last, after the last packet) takes the last granule.
  const std::int64_t granule = lacing_.empty() ? lastGranule_ : pageGranule_;
  std::array<std::uint8_t, kPageHeaderSize> header{};
  header[0] = 'O';
  header[1] = 'g';
  header[2] = 'g';
  header[3] = 'S';
  header[4] = 0;  // version
  header[5] = flags;
  const auto position = static_cast<std::uint64_t>(granule);
  StoreLittleEndian(header.data() + 6, static_cast<std::uint32_t>(position & 0xFFFFFFFFu), 4);
  StoreLittleEndian(header.data() + 10, static_cast<std::uint32_t>(position >> 32), 4);
  StoreLittleEndian(header.data() + 14, serial_, 4);
  StoreLittleEndian(header.data() + 18, sequence_, 4);
  header[26] = static_cast<std::uint8_t>(lacing_.size());
  std::uint32_t crc = OggCrc(header);
  crc = OggCrc(lacing_, crc);
  crc = OggCrc(pageData_, crc);
  StoreLittleEndian(header.data() + kCrcAt, crc, 4);
  out_.Write(header.data(), header.size());
  out_.Write(lacing_);
  out_.Write(pageData_);

  ++sequence_;
  // A page whose last lacing value is 255 ends inside a packet, which the next one continues.
  pageContinues_ = !lacing_.empty() && lacing_.back() == 255;
  lacing_.clear();
  pageData_.clear();
  pageGranule_ = -1;
}

}  // namespace tunelift

// The pages of one logical Ogg bitstream, written through an output section: packets are laced
// into pages of about kPageBytes (or 255 segments), a packet larger than what is left of a page
// continues on the next; each page carries the granule position of the last packet that ends on
// it (-1 when none does), its sequence number and its CRC; the first page is flagged as the
// beginning of the stream, the last as its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "writers/SectionOutput.h"

namespace tunelift {

// The CRC of Ogg pages (polynomial 0x04C11DB7, no reflection, starting at 0) over `bytes`,
// continuing from `crc`.
std::uint32_t OggCrc(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);

class OggPageWriter {
 public:
  // A page is written out once it holds this many bytes of packets (or 255 segments).
  static constexpr std::size_t kPageBytes = 4096;

  OggPageWriter(SectionOutput& out, std::uint32_t serialNumber)
      : out_(out), serial_(serialNumber) {}

  // Adds a packet that ends at `granule` to the page being filled; writes the pages it fills.
  void AddPacket(std::span<const std::uint8_t> packet, std::int64_t granule);
  // Writes the page being filled (a header that must stand alone ends its page so); with `last`,
  // flagged as the end of the stream, also when it holds nothing (it then takes the granule
  // position of the last packet).
  void WritePage(bool last);

  std::uint32_t PagesWritten() const { return sequence_; }

 private:
  SectionOutput& out_;
  std::uint32_t serial_;
  // The page being filled: its packets' bytes, their lacing values, the granule position of the
  // last packet that ends on it (-1 while none does), whether it continues a packet.
  std::vector<std::uint8_t> pageData_;
  std::vector<std::uint8_t> lacing_;
  std::int64_t pageGranule_ = -1;
  bool pageContinues_ = false;
  std::uint32_t sequence_ = 0;
  std::int64_t lastGranule_ = 0;  // of the last packet added
};

}  // namespace tunelift

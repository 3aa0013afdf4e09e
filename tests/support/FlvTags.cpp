/*
 * Walks an FLV buffer tag by tag, starting at the header's data offset. A short header or a tag
 * that overruns the buffer fails the test, and the tags read so far are returned. Leftover bytes
 * shorter than a tag header are ignored.
 */
#include "tests/support/FlvTags.h"

#include <gtest/gtest.h>

namespace tunelift::testing {

std::vector<FlvTag> ReadFlvTags(const Bytes& flv) {
  std::vector<FlvTag> tags;
  if (flv.size() < 9) {
    ADD_FAILURE() << "no FLV header";
    return tags;
  }
  // The data offset from header bytes 5 to 8, plus the 4-byte first size field: the usual 9 puts
  // the first tag at 13.
  std::size_t at = (std::size_t{flv[5]} << 24 | flv[6] << 16 | flv[7] << 8 | flv[8]) + 4;
  while (at + 11 <= flv.size()) {
    FlvTag tag;
    tag.type = flv[at];
    const std::size_t size = std::size_t{flv[at + 1]} << 16 | flv[at + 2] << 8 | flv[at + 3];
    // The extension byte at offset 7 supplies bits 24 to 31, above the 24-bit field.
    tag.timestamp = static_cast<std::int32_t>(std::uint32_t{flv[at + 7]} << 24 |
                                              std::uint32_t{flv[at + 4]} << 16 |
                                              std::uint32_t{flv[at + 5]} << 8 | flv[at + 6]);
    if (at + 11 + size > flv.size()) {
      ADD_FAILURE() << "a tag runs past the end of the file";
      break;
    }
    tag.body.assign(flv.begin() + static_cast<std::ptrdiff_t>(at + 11),
                    flv.begin() + static_cast<std::ptrdiff_t>(at + 11 + size));
    tags.push_back(std::move(tag));
    // The trailing size field is skipped without being read, so odd back pointers don't affect
    // parsing.
    at += 11 + size + 4;
  }
  return tags;
}

}  // namespace tunelift::testing

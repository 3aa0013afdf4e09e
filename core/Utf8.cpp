/*
 * Checks UTF-8 one sequence at a time: Utf8SequenceLength validates the sequence at the front of a
 * view, and ValidUtf8 walks the text with it, copying good sequences and replacing bad bytes.
 * StartsWithLayoutControl matches fixed three-byte encodings without decoding them.
 */
#include "core/Utf8.h"

#include <cstdint>

namespace tunelift {

std::size_t Utf8SequenceLength(std::string_view text) {
  if (text.empty()) {
    return 0;
  }
  const auto byte = [&text](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(0);
  std::size_t length;
  std::uint32_t minimum;
  if (lead < 0x80) {
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    minimum = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length) {
    return 0;
  }
  // 0x7F >> length keeps the lead byte's payload bits: 5 for two bytes, 4 for three, 3 for four;
  // "\xC3\xA9" gives 0x03 << 6 | 0x29 = 0xE9.
  std::uint32_t code = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) {
      return 0;
    }
    code = code << 6 | (byte(i) & 0x3F);
  }
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  // Rejects overlong forms (C0 80 decodes to 0, below 0x80), values past U+10FFFF and UTF-16
  // surrogates.
  return code < minimum || code > 0x10FFFF || surrogate ? 0 : length;
}

bool StartsWithLayoutControl(std::string_view text) {
  if (text.size() < 3 || static_cast<std::uint8_t>(text[0]) != 0xE2) {
    return false;
  }
  const auto second = static_cast<std::uint8_t>(text[1]);
  const auto third = static_cast<std::uint8_t>(text[2]);
  return (second == 0x80 && third >= 0xA8 && third <= 0xAE) ||  // U+2028 to U+202E
         (second == 0x81 && third >= 0xA6 && third <= 0xA9);    // U+2066 to U+2069
}

std::string ValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    // A run of ASCII is copied at once.
    std::size_t ascii = 0;
    while (ascii < text.size() && static_cast<std::uint8_t>(text[ascii]) < 0x80) {
      ++ascii;
    }
    out.append(text.substr(0, ascii));
    text.remove_prefix(ascii);
    if (text.empty()) {
      break;
    }
    const std::size_t length = Utf8SequenceLength(text);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      // Only one byte is dropped, so the next byte is checked again: "\xE2(" gives U+FFFD, then
      // "(".
      text.remove_prefix(1);
      continue;
    }
    out.append(text.substr(0, length));
    text.remove_prefix(length);
  }
  return out;
}

}  // namespace tunelift

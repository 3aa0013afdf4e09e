// Text made of bytes from files (names, captions, strings of script data) for outputs that must
// be valid UTF-8: JSON and the terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tunelift {

// Length of the well-formed UTF-8 sequence at the start of `text` (1 to 4), 0 when the text
// does not start with one (or is empty).
std::size_t Utf8SequenceLength(std::string_view text);

// Whether `text` starts with a character that changes the layout of the line it is shown in:
// a bidirectional embedding, override or isolate control (U+202A to U+202E, U+2066 to U+2069)
// or a line or paragraph separator (U+2028, U+2029). They take three bytes each.
bool StartsWithLayoutControl(std::string_view text);

// The text with each byte that is not part of a well-formed UTF-8 sequence replaced by U+FFFD.
std::string ValidUtf8(std::string_view text);

}  // namespace tunelift

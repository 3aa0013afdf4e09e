// Text made of bytes from files (names, captions, strings of script data) for outputs that must
// be valid UTF-8: JSON and the terminal.
#pragma once

#include <string>
#include <string_view>

namespace tunelift {

// The text with each byte that is not part of a well-formed UTF-8 sequence replaced by U+FFFD.
std::string ValidUtf8(std::string_view text);

}  // namespace tunelift

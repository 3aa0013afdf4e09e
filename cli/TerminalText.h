// What goes to a terminal: text that cannot forge lines or steer the terminal, and lines that fit
// its width.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace tunelift::cli {

// The text with every control character (C0, DEL, and C1 as UTF-8 encodes it), every character
// that reorders or breaks a line (the bidirectional controls, U+2028 and U+2029), and every byte
// that is not part of a well-formed UTF-8 sequence written as \xHH (HH in upper-case hex, one
// escape per byte). With `keepNewlines`, a line feed stays as it is.
std::string TerminalSafe(std::string_view text, bool keepNewlines = false);

// The text cut after `columns` characters (one column each; a UTF-8 sequence is never split).
std::string FitToColumns(std::string_view text, std::size_t columns);

// The width of the terminal that `stream` writes to; 80 when it cannot be told.
std::size_t TerminalColumns(std::FILE* stream);

}  // namespace tunelift::cli

#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tunelift::cli {

// Length of the well-formed UTF-8 sequence at the start of `text` (1 to 4), 0 when the text
// does not start with one (or is empty).
std::size_t Utf8SequenceLength(std::string_view text);

// The text with each byte that is not part of a well-formed UTF-8 sequence replaced by U+FFFD,
// so that a caption made of a file name's bytes can stand in a JSON string.
std::string ValidUtf8(std::string_view text);

// A file name as a JSON string without loss: each byte that is not part of a well-formed UTF-8
// sequence becomes the four characters \xHH (HH its value in upper-case hex), and each
// backslash becomes two. A name that is valid UTF-8 and has no backslash stays as it is.
// To get the name back, read the text from the left: "\\" is one backslash, "\xHH" the byte HH.
std::string LosslessName(std::string_view name);

}  // namespace tunelift::cli

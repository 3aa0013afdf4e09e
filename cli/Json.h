#pragma once

#include <string>
#include <string_view>

namespace tunelift::cli {

// The text with each byte that is not part of a well-formed UTF-8 sequence replaced by U+FFFD,
// so that a caption made of a file name's bytes can stand in a JSON string.
std::string ValidUtf8(std::string_view text);

}  // namespace tunelift::cli

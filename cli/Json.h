#pragma once

#include <string>
#include <string_view>

namespace tunelift::cli {

// The text as a JSON string literal, quotes included; bytes that are not UTF-8 become U+FFFD.
std::string JsonString(std::string_view text);

}  // namespace tunelift::cli

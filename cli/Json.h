#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "engine/TagWalker.h"

namespace tunelift::cli {

// The text with each byte that is not part of a well-formed UTF-8 sequence replaced by U+FFFD,
// so that a caption made of a file name's bytes can stand in a JSON string.
std::string ValidUtf8(std::string_view text);

// The stretches that a tag walk skipped as damaged: {"places": K, "bytes": N, "stretches":
// [{"offset": O, "length": L}, ...]} with the listed ones (the first 100).
nlohmann::ordered_json DamageJson(const WalkReport& walk);

}  // namespace tunelift::cli

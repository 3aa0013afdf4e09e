#pragma once

#include <nlohmann/json.hpp>

#include "core/Utf8.h"
#include "engine/TagWalker.h"

namespace tunelift::cli {

// Captions made of a file name's bytes stand in JSON strings as valid UTF-8.
using tunelift::ValidUtf8;

// The stretches that a tag walk skipped as damaged: {"places": K, "bytes": N, "stretches":
// [{"offset": O, "length": L}, ...]} with the listed ones (the first 100).
nlohmann::ordered_json DamageJson(const WalkReport& walk);

}  // namespace tunelift::cli

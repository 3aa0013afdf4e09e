#pragma once

#include "core/Utf8.h"

namespace tunelift::cli {

// Captions made of a file name's bytes stand in JSON strings as valid UTF-8.
using tunelift::ValidUtf8;

}  // namespace tunelift::cli

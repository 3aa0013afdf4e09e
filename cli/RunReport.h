// What the batch front end reports of a finished run beside the window's display: the files that
// the run wrote.
#pragma once

#include <nlohmann/json.hpp>

#include "engine/RunContext.h"

namespace tunelift::cli {

// The JSON key "outputs": the paths of the files that the run made and finished without a
// failure (audio, video, timestamps), each as messages name it for %FILE%: the folder and the
// file's name.
nlohmann::ordered_json OutputsJson(const RunContext& run);

}  // namespace tunelift::cli

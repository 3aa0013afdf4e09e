// What the batch front end reports of a finished run beside the window's display: the files that
// the run wrote.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/RunContext.h"

namespace tunelift::cli {

// The paths of the files that the run made and finished without a failure (audio, video,
// timestamps), each as messages name it for %FILE%: the folder and the file's name.
std::vector<std::string> WrittenOutputs(const RunContext& run);

// The JSON key "outputs": those paths.
nlohmann::ordered_json OutputsJson(const std::vector<std::string>& paths);
inline nlohmann::ordered_json OutputsJson(const RunContext& run) {
  return OutputsJson(WrittenOutputs(run));
}

}  // namespace tunelift::cli

// What the batch front end reports of a finished run beside the window's display: the files that
// the run wrote, and the facts about it that are notes.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/Notes.h"
#include "engine/RunContext.h"

namespace tunelift::cli {

// The paths of the files that the run made and finished without a failure (audio, video,
// timestamps), each as messages name it for %FILE%: the folder and the file's name.
std::vector<std::string> WrittenOutputs(const RunContext& run);

// The notes of a finished run: a section refused for its codec that --all-codecs would write,
// Screen Video 2 refused and why, H.264 frames left out before the first key frame.
std::vector<Note> RunNotes(const RunContext& run);

// The JSON key "outputs": those paths, each without loss as the key "input" is (LosslessName).
nlohmann::ordered_json OutputsJson(const std::vector<std::string>& paths);
inline nlohmann::ordered_json OutputsJson(const RunContext& run) {
  return OutputsJson(WrittenOutputs(run));
}

}  // namespace tunelift::cli

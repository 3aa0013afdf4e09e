#include "cli/RunReport.h"

#include "cli/Json.h"

namespace tunelift::cli {

std::vector<std::string> WrittenOutputs(const RunContext& run) {
  std::vector<std::string> paths;
  for (const Section section : {Section::kAudio, Section::kVideo, Section::kTimeStamps}) {
    if (const SectionOutput& output = run.policy[section]; output.Written()) {
      paths.push_back(output.Path());
    }
  }
  return paths;
}

nlohmann::ordered_json OutputsJson(const std::vector<std::string>& paths) {
  nlohmann::ordered_json outputs = nlohmann::ordered_json::array();
  for (const std::string& path : paths) {
    outputs.push_back(ValidUtf8(path));
  }
  return outputs;
}

}  // namespace tunelift::cli

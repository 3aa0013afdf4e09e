#include "cli/RunReport.h"

#include "cli/Json.h"

namespace tunelift::cli {

nlohmann::ordered_json OutputsJson(const RunContext& run) {
  nlohmann::ordered_json outputs = nlohmann::ordered_json::array();
  for (const Section section : {Section::kAudio, Section::kVideo, Section::kTimeStamps}) {
    if (const SectionOutput& output = run.policy[section]; output.Written()) {
      outputs.push_back(ValidUtf8(output.Path()));
    }
  }
  return outputs;
}

}  // namespace tunelift::cli

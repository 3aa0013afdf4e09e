/*
 * Gives each Label its window control name, looked up by the enumerator's value.
 */
#include "engine/ExtractorView.h"

#include <array>

namespace tunelift {

std::string_view ControlName(Label label) {
  // The order must match Label's enumerators; kLabelCount sizes it.
  static constexpr std::array<std::string_view, kLabelCount> kNames = {
      "lblTagTotal",    "lblTagVideo",   "lblTagAudio",    "lblTagScript",   "lblAudioCodec",
      "lblAudioFormat", "lblVideoCodec", "lblVideoFormat", "lblVideoFrames", "lblProgressText",
  };
  return kNames[static_cast<std::size_t>(label)];
}

}  // namespace tunelift

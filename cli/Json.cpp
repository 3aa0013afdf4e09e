#include "cli/Json.h"

#include <cstdio>
#include <utility>

namespace tunelift::cli {

nlohmann::ordered_json DamageJson(const WalkReport& walk) {
  nlohmann::ordered_json stretches = nlohmann::ordered_json::array();
  for (const SkippedStretch& stretch : walk.SkippedStretches) {
    stretches.push_back({{"offset", stretch.Offset}, {"length", stretch.Length}});
  }
  return {{"places", walk.SkippedPlaces},
          {"bytes", walk.SkippedBytes},
          {"stretches", std::move(stretches)}};
}

std::string LosslessName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  while (!name.empty()) {
    const std::size_t length = Utf8SequenceLength(name);
    if (length == 0) {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(name[0]));
      out += escape;
      name.remove_prefix(1);
      continue;
    }
    if (name[0] == '\\') {
      out += '\\';
    }
    out.append(name.substr(0, length));
    name.remove_prefix(length);
  }
  return out;
}

}  // namespace tunelift::cli

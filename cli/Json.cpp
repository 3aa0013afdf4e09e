#include "cli/Json.h"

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

}  // namespace tunelift::cli

// Readable failure output for the engine's value types.
#pragma once

#include <ostream>

#include "engine/ExtractorView.h"
#include "engine/StartCommand.h"

namespace tunelift {

inline void PrintTo(const Message& m, std::ostream* os) {
  static constexpr const char* kIcons[] = {"critical", "exclamation", "information"};
  static constexpr const char* kButtons[] = {"OK", "Yes/No"};
  *os << "{\"" << m.text << "\", \"" << m.title << "\", " << kIcons[static_cast<int>(m.icon)]
      << ", " << kButtons[static_cast<int>(m.buttons)] << "}";
}

inline void PrintTo(StartOutcome outcome, std::ostream* os) {
  static constexpr const char* kNames[] = {"kNoInputFile", "kNoFolder",  "kNoSection",
                                           "kOpenFailed",  "kCompleted", "kOutputFailed",
                                           "kBusy"};
  *os << kNames[static_cast<int>(outcome)];
}

}  // namespace tunelift

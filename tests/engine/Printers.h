// Readable failure output for the engine's value types.
#pragma once

#include <ostream>

#include "engine/ExtractorView.h"
#include "engine/StartCommand.h"

namespace tunelift {

// Prints a Message as its text, title, icon and buttons for gtest failure output. Both name arrays
// are indexed by the enum's integer value, so their order must match the enumerators of
// MessageIcon and MessageButtons.
inline void PrintTo(const Message& m, std::ostream* os) {
  static constexpr const char* kIcons[] = {"critical", "exclamation", "information"};
  static constexpr const char* kButtons[] = {"OK", "Yes/No"};
  *os << "{\"" << m.text << "\", \"" << m.title << "\", " << kIcons[static_cast<int>(m.icon)]
      << ", " << kButtons[static_cast<int>(m.buttons)] << "}";
}

// Prints an outcome by its enumerator name, so a failed EXPECT_EQ shows kBusy rather than a bare
// number. A value that no case covers leaves the switch and is printed as its integer.
inline void PrintTo(StartOutcome outcome, std::ostream* os) {
  switch (outcome) {
    case StartOutcome::kNoInputFile:
      *os << "kNoInputFile";
      return;
    case StartOutcome::kNoFolder:
      *os << "kNoFolder";
      return;
    case StartOutcome::kNoSection:
      *os << "kNoSection";
      return;
    case StartOutcome::kOpenFailed:
      *os << "kOpenFailed";
      return;
    case StartOutcome::kCompleted:
      *os << "kCompleted";
      return;
    case StartOutcome::kDamaged:
      *os << "kDamaged";
      return;
    case StartOutcome::kRefused:
      *os << "kRefused";
      return;
    case StartOutcome::kOutputFailed:
      *os << "kOutputFailed";
      return;
    case StartOutcome::kReadFailed:
      *os << "kReadFailed";
      return;
    case StartOutcome::kInterrupted:
      *os << "kInterrupted";
      return;
    case StartOutcome::kBusy:
      *os << "kBusy";
      return;
  }
  *os << static_cast<int>(outcome);
}

}  // namespace tunelift

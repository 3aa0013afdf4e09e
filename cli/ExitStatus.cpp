#include "cli/ExitStatus.h"

namespace tunelift::cli {

int ExitStatusOf(StartOutcome outcome, int signal) {
  switch (outcome) {
    case StartOutcome::kCompleted:
      return kDone;
    case StartOutcome::kOpenFailed:
      return kOpenFailed;
    case StartOutcome::kOutputFailed:
      return kOutputFailed;
    case StartOutcome::kReadFailed:
      return kReadFailed;
    case StartOutcome::kInterrupted:
      return kSignalBase + signal;
    case StartOutcome::kNoInputFile:
    case StartOutcome::kNoFolder:
    case StartOutcome::kNoSection:
    case StartOutcome::kBusy:
      break;
  }
  return -1;
}

bool WriteAll(std::FILE* stream, const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), stream) == text.size() &&
         std::fflush(stream) == 0;
}

}  // namespace tunelift::cli

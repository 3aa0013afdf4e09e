/*
 * Maps a run's outcome to the process exit status, ranks statuses so that the one that wins among
 * several can be chosen, and writes text to a stream in full. FirstStatus relies on StatusRank, so
 * both must agree with the order listed in the header.
 */
#include "cli/ExitStatus.h"

namespace tunelift::cli {

int ExitStatusOf(StartOutcome outcome, int signal) {
  switch (outcome) {
    case StartOutcome::kCompleted:
      return kDone;
    case StartOutcome::kOpenFailed:
      return kOpenFailed;
    case StartOutcome::kDamaged:
      return kDamaged;
    case StartOutcome::kRefused:
    case StartOutcome::kOutputFailed:
      return kOutputFailed;
    case StartOutcome::kReadFailed:
      return kReadFailed;
    case StartOutcome::kInterrupted:
      // A run stopped by signal 2 exits with 130, and StatusRank puts that above every other
      // status.
      return kSignalBase + signal;
    case StartOutcome::kNoInputFile:
    case StartOutcome::kNoFolder:
    case StartOutcome::kNoSection:
    case StartOutcome::kBusy:
      // These outcomes of the Start command's checks leave the switch and return -1.
      break;
  }
  return -1;
}

int StatusRank(int status) {
  if (status > kSignalBase) {
    return 0;
  }
  switch (status) {
    case kReadFailed:
      return 1;
    case kOutputFailed:
      return 2;
    case kUsage:
      return 3;
    case kOpenFailed:
      return 4;
    case kDamaged:
      return 5;
    case kDone:
      return 7;
    default:
      return 6;  // a status of no known meaning still beats done
  }
}

int FirstStatus(int a, int b) {
  // On a tie the first status is kept. FirstStatus(kDamaged, kReadFailed) gives 4, because rank 1
  // beats rank 5.
  return StatusRank(b) < StatusRank(a) ? b : a;
}

bool WriteAll(std::FILE* stream, const std::string& text) {
  // The flush result counts as well, so text that was buffered but could not be delivered still
  // gives false.
  return std::fwrite(text.data(), 1, text.size(), stream) == text.size() &&
         std::fflush(stream) == 0;
}

}  // namespace tunelift::cli

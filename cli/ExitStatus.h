// The exit statuses of tunelift-extract and how a run's outcome maps to them.
#pragma once

#include <cstdio>
#include <string>

#include "engine/StartCommand.h"

namespace tunelift::cli {

enum ExitStatus {
  kDone = 0,
  kOpenFailed = 1,
  kUsage = 2,
  kOutputFailed = 3,
  kReadFailed = 4,
  kSignalBase = 128,  // plus the signal's number
};

// The exit status of a run's outcome (`signal`: the number of the signal that stopped it); -1
// for an outcome of the Start command's checks, which is a usage error.
int ExitStatusOf(StartOutcome outcome, int signal);

// Writes the whole text and flushes it; false when the stream refused any of it.
bool WriteAll(std::FILE* stream, const std::string& text);

}  // namespace tunelift::cli

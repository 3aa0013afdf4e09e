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
  kDamaged = 5,
  kSignalBase = 128,  // plus the signal's number
};

// Statuses in the order in which they win when several apply: an interruption (128 + n),
// a read failure (4), an output failure or refusal (3), a usage error (2), a file that could
// not be opened (1), damage (5), done (0). Lower rank wins.
int StatusRank(int status);
// Of two statuses, the one that the exit status takes.
int FirstStatus(int a, int b);

// The exit status of a run's outcome (`signal`: the number of the signal that stopped it); -1
// for an outcome of the Start command's checks, which is a usage error.
int ExitStatusOf(StartOutcome outcome, int signal);

// Writes the whole text and flushes it; false when the stream refused any of it.
bool WriteAll(std::FILE* stream, const std::string& text);

}  // namespace tunelift::cli

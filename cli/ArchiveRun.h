// Archive mode: every FLV file of the INPUTs into a folder of its own under -o FOLDER, several
// at a time in threads of this process, each with its own run context.
#pragma once

#include "cli/Options.h"

namespace tunelift::cli {

// Runs the archive that `options` describes and returns the exit status: the highest of all
// files', 2 for a usage error before any file runs.
int RunArchive(const Options& options);

}  // namespace tunelift::cli

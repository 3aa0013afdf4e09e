// Archive mode: every FLV file of the INPUTs into a folder of its own under -o FOLDER, several
// at a time in threads of this process, each with its own run context.
#pragma once

#include "cli/Options.h"
#include "platform/FileSystem.h"

namespace tunelift::cli {

// Runs the archive that `options` describes and returns the exit status: the first of all
// files' statuses in the order of FirstStatus, 2 for a usage error before any file runs. The
// inputs are read through `files` (tests count the reads); outputs, folders and manifests are
// the system's.
int RunArchive(const Options& options, platform::FileSystem& files = platform::SystemFiles());

}  // namespace tunelift::cli

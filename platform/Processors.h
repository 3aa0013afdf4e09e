// How many processors this process may run on.
#pragma once

namespace tunelift::platform {

// The processors of the process's CPU affinity mask (what `taskset` or a container's cpuset
// leave it), at least 1; the machine's count when the mask cannot be read.
unsigned UsableProcessors();

}  // namespace tunelift::platform

/*
 * Counts the processors this process may run on: the bits set in its affinity mask, or the
 * hardware thread count when the mask is unavailable, never less than one.
 */
#include "platform/Processors.h"

#include <windows.h>

#include <algorithm>
#include <bit>
#include <thread>

namespace tunelift::platform {

unsigned UsableProcessors() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0) {
    return static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(process)));
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace tunelift::platform

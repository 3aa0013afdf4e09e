/*
 * POSIX side of the test support: the running binary comes from the /proc/self/exe link, the C
 * library from asking the loader which object holds fopen, and the idle pipe from pipe2.
 */
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>

#include "tests/platform/PlatformTestSupport.h"

namespace tunelift::testing {

std::string ThisProgramPath() {
  return std::filesystem::read_symlink("/proc/self/exe").string();
}

std::string ThisProgramFileName() {
  return std::filesystem::read_symlink("/proc/self/exe").filename().string();
}

std::string SystemLibraryPath() {
  Dl_info info{};
  ::dladdr(reinterpret_cast<void*>(&std::fopen), &info);  // the C library
  return info.dli_fname != nullptr ? info.dli_fname : "";
}

const char* SystemLibrarySymbol() {
  return "fopen";
}

void DeliverInterrupt() {
  ::kill(::getpid(), SIGINT);
}

platform::FileHandle IdlePipe() {
  // The write end stays open and unwritten in this array, so a read on the returned end waits
  // instead of seeing end of file.
  static int ends[2] = {-1, -1};
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    return platform::kInvalidHandle;
  }
  return ends[0];
}

}  // namespace tunelift::testing

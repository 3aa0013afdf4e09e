/*
 * Process-wide setup on Linux with glibc: arguments as strings, the program's folder read from
 * /proc/self/exe, malloc tuning through mallopt, signals that writes would raise turned off, and
 * plugins loaded with dlopen.
 */
#include "platform/Program.h"

#include <dlfcn.h>
#include <malloc.h>

#include <csignal>
#include <filesystem>

namespace tunelift::platform {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

std::string ProgramFolder() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  // An unreadable link gives an empty string rather than an error.
  return error ? std::string() : program.parent_path().string();
}

void KeepFreedMemory(int blockBytes, int keepBytes) {
  ::mallopt(M_MMAP_THRESHOLD, blockBytes);
  ::mallopt(M_TRIM_THRESHOLD, keepBytes);
}

void PadHeapTop(int bytes) {
  ::mallopt(M_TOP_PAD, bytes);
}

void FailWritesInsteadOfSignals() {
  // Ignored, writes beyond the file size limit or into a closed pipe fail with EFBIG or EPIPE
  // instead of ending the process.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
}

void* LoadPlugin(const std::string& path, std::string* reason) {
  // RTLD_NOW resolves every symbol at load time, so missing ones fail here; RTLD_LOCAL keeps the
  // plugin's symbols from later loads.
  void* plugin = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (plugin == nullptr && reason != nullptr) {
    const char* text = ::dlerror();
    *reason = text != nullptr ? text : "cannot be loaded";
  }
  return plugin;
}

void* PluginSymbol(void* plugin, const char* symbol) {
  return ::dlsym(plugin, symbol);
}

}  // namespace tunelift::platform

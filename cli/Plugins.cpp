#include "cli/Plugins.h"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

namespace tunelift::cli {

void* PluginSymbol(const char* fileName, const char* symbol, const char* what) {
  static std::mutex mutex;
  static std::map<std::string, void*> found;  // by file name; null when it could not be loaded
  const std::lock_guard lock(mutex);
  if (const auto it = found.find(fileName); it != found.end()) {
    return it->second;
  }
  std::error_code ignored;
  const std::filesystem::path program =
      std::filesystem::read_symlink("/proc/self/exe", ignored).parent_path();
  std::string reasons;
  void* address = nullptr;
  for (const std::filesystem::path& folder : {program, program / TUNELIFT_PLUGIN_RELATIVE_FOLDER}) {
    void* plugin = ::dlopen((folder / fileName).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (plugin != nullptr) {
      address = ::dlsym(plugin, symbol);
      if (address != nullptr) {
        break;
      }
    }
    const char* reason = ::dlerror();
    reasons += reasons.empty() ? "" : "; ";
    reasons += reason != nullptr ? reason : "no factory in the plugin";
  }
  if (address == nullptr) {
    std::fprintf(stderr, "tunelift-extract: the %s could not be loaded: %s\n", what,
                 reasons.c_str());
  }
  found.emplace(fileName, address);
  return address;
}

}  // namespace tunelift::cli

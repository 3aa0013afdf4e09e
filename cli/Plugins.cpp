/*
 * Finds a symbol in a plugin file at most once for each file name. The result, null included, is
 * cached in a map under a mutex, so concurrent archive runs share one attempt and one message. The
 * program's folder is tried first, then the relative plugin folder, and every failure's reason is
 * joined into that message.
 */
#include "cli/Plugins.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "core/Paths.h"
#include "platform/Program.h"

namespace tunelift::cli {

void* PluginSymbol(const char* fileName, const char* symbol, const char* what) {
  static std::mutex mutex;
  static std::map<std::string, void*> found;  // by file name; null when it could not be loaded
  const std::lock_guard lock(mutex);
  if (const auto it = found.find(fileName); it != found.end()) {
    return it->second;
  }
  const std::string program = platform::ProgramFolder() + kPathSeparator;
  // The name without its ending, which is the platform's (".so", ".dll").
  const std::string name = std::string(fileName) + platform::kPluginSuffix;
  std::string reasons;
  void* address = nullptr;
  for (const std::string& folder :
       {program, WithTrailingSeparator(program + TUNELIFT_PLUGIN_RELATIVE_FOLDER)}) {
    std::string reason;
    void* plugin = platform::LoadPlugin(folder + name, &reason);
    if (plugin != nullptr) {
      address = platform::PluginSymbol(plugin, symbol);
      if (address != nullptr) {
        break;
      }
      // The plugin loaded but lacks the symbol, so the reason for this folder is replaced with
      // this more specific text.
      reason = folder + name + ": no factory in the plugin";
    }
    reasons += reasons.empty() ? "" : "; ";
    reasons += reason;
  }
  if (address == nullptr) {
    std::fprintf(stderr, "tunelift-extract: the %s could not be loaded: %s\n", what,
                 reasons.c_str());
  }
  // A null address is stored too, so a plugin that failed is neither retried nor reported again.
  found.emplace(fileName, address);
  return address;
}

}  // namespace tunelift::cli

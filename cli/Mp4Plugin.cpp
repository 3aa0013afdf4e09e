/*
 * Loads the MP4 muxer plugin on first use and makes muxers with its factory. Factory tries the
 * program's own folder and then the folder that TUNELIFT_MP4_PLUGIN_RELATIVE_FOLDER names under
 * it, and keeps the first plugin that has the factory symbol. MakeMp4Muxer asks Factory for each
 * sink and passes the sink's address to it.
 */
#include "cli/Mp4Plugin.h"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>

namespace tunelift::cli {
namespace {

constexpr const char* kPluginName = "tunelift_mp4.so";

// The plugin's factory, found once for the whole program (archive runs share it).
mp4::PluginFactory Factory() {
  static std::once_flag once;
  static mp4::PluginFactory factory = nullptr;
  // call_once runs the search and its message on standard error only once, even when archive runs
  // ask at the same time; later calls return the stored factory, null included.
  std::call_once(once, [] {
    std::error_code ignored;
    const std::filesystem::path program =
        std::filesystem::read_symlink("/proc/self/exe", ignored).parent_path();
    std::string reasons;
    for (const std::filesystem::path& folder :
         {program, program / TUNELIFT_MP4_PLUGIN_RELATIVE_FOLDER}) {
      // Never closed: the muxers it makes live until the program ends.
      void* plugin = ::dlopen((folder / kPluginName).c_str(), RTLD_NOW | RTLD_LOCAL);
      if (plugin != nullptr) {
        factory = reinterpret_cast<mp4::PluginFactory>(::dlsym(plugin, mp4::kPluginFactoryName));
        if (factory != nullptr) {
          return;
        }
      }
      // Reached when dlopen failed or the symbol was missing; dlerror gives the latest dl failure,
      // or null when none was recorded.
      const char* reason = ::dlerror();
      reasons += reasons.empty() ? "" : "; ";
      reasons += reason != nullptr ? reason : "no factory in the plugin";
    }
    std::fprintf(stderr, "tunelift-extract: the MP4 writer could not be loaded: %s\n",
                 reasons.c_str());
  });
  return factory;
}

}  // namespace

std::unique_ptr<mp4::Muxer> MakeMp4Muxer(mp4::ByteSink& sink) {
  const mp4::PluginFactory factory = Factory();
  return std::unique_ptr<mp4::Muxer>(factory != nullptr ? factory(&sink) : nullptr);
}

}  // namespace tunelift::cli

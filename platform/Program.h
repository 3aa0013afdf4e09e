// The running program: its arguments, its own folder, and the plugins it loads from there.
#pragma once

#include <string>
#include <vector>

namespace tunelift::platform {

// The program's arguments in UTF-8, its name first. On Linux `argv` as it is; on Windows the
// UTF-16 command line (GetCommandLineW), since `argv` holds them in the ANSI code page, where
// names in other scripts are lost.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// The folder that holds the program's own file, without a separator at its end; empty when it
// cannot be told.
std::string ProgramFolder();

// The file name ending of a plugin: ".so" on Linux, ".dll" on Windows.
#ifdef _WIN32
inline constexpr const char* kPluginSuffix = ".dll";
#else
inline constexpr const char* kPluginSuffix = ".so";
#endif

// Loads the plugin at `path` (a full path: no search) with the libraries it needs; null with the
// system's reason in *reason when it cannot be loaded. A plugin stays loaded for the rest of the
// program.
void* LoadPlugin(const std::string& path, std::string* reason);
// The address of `symbol` in a loaded plugin; null when it has none.
void* PluginSymbol(void* plugin, const char* symbol);

}  // namespace tunelift::platform

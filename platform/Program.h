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

// Settings of the process for a program that runs many extractions, one after the other or side
// by side. Each does what it says with glibc and POSIX signals, and nothing on Windows, whose heap
// and C runtime have neither the settings nor the signals.
//
// Blocks of `blockBytes` and more get pages of their own, and up to `keepBytes` freed at the top
// of the heap are kept instead of being given back to the system (mallopt M_MMAP_THRESHOLD,
// M_TRIM_THRESHOLD).
void KeepFreedMemory(int blockBytes, int keepBytes);
// Up to `bytes` more than asked for are taken whenever a heap grows (mallopt M_TOP_PAD).
void PadHeapTop(int bytes);
// A write beyond the file size limit (ulimit -f) or to a pipe that nobody reads fails with
// EFBIG or EPIPE instead of ending the program (SIGXFSZ and SIGPIPE ignored).
void FailWritesInsteadOfSignals();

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

// What the platform tests need of the system that the layer itself does not offer: this test
// program's own path (it starts itself as a child), a library every system has, delivering an
// interruption, a pipe that stays empty. posix/ and win32/ files beside this one hold them.
#pragma once

#include <string>

#include "platform/FileSystem.h"

namespace tunelift::testing {

std::string ThisProgramPath();
std::string ThisProgramFileName();
std::string SystemLibraryPath();
const char* SystemLibrarySymbol();
// Delivers what the user's Ctrl+C delivers to this process.
void DeliverInterrupt();
// A pipe whose writer is this process and writes nothing; its reading end as a handle of
// SystemFiles().
platform::FileHandle IdlePipe();

}  // namespace tunelift::testing

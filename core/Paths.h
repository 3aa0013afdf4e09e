// Folder texts as the extractor window keeps them: a folder, when not empty, ends with the
// platform's separator, and file names are appended to it directly.
#pragma once

#include <string>
#include <string_view>

namespace tunelift {

inline constexpr char kPathSeparator = '/';

// The path up to and including its last separator; empty when it has none. "/" stays "/".
std::string GetFolderOfPath(std::string_view path);

// The folder with one separator at its end (none added when it ends with one already).
std::string WithTrailingSeparator(std::string folder);

}  // namespace tunelift

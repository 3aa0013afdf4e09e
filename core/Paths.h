// Folder texts as the extractor window keeps them: a folder, when not empty, ends with the
// platform's separator, and file names are appended to it directly. The paths the program joins
// (a folder and an output's name, archive mode's folders) use the platform's separator: '/' on
// Linux, '\' on Windows, where a path the user gives may hold '/' as well, and both count.
#pragma once

#include <string>
#include <string_view>

namespace tunelift {

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// True for a character that separates the parts of a path here: '/' and, on Windows, '\'.
constexpr bool IsPathSeparator(char c) {
#ifdef _WIN32
  return c == '\\' || c == '/';
#else
  return c == '/';
#endif
}

// The separators that IsPathSeparator accepts, for find_last_of.
#ifdef _WIN32
inline constexpr std::string_view kPathSeparators = "\\/";
#else
inline constexpr std::string_view kPathSeparators = "/";
#endif

// The path up to and including its last separator; empty when it has none. "/" stays "/".
std::string GetFolderOfPath(std::string_view path);

// The folder with one separator at its end (none added when it ends with one already).
std::string WithTrailingSeparator(std::string folder);

}  // namespace tunelift

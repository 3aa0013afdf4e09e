/*
 * Splits a path at its last separator and makes sure a folder ends with one.
 */
#include "core/Paths.h"

namespace tunelift {

std::string GetFolderOfPath(std::string_view path) {
  const std::size_t last = path.find_last_of(kPathSeparators);
  if (last == std::string_view::npos) {
    return {};
  }
  return std::string(path.substr(0, last + 1));
}

// An empty folder stays empty, so a name appended to it stays a bare name.
std::string WithTrailingSeparator(std::string folder) {
  if (!folder.empty() && !IsPathSeparator(folder.back())) {
    folder += kPathSeparator;
  }
  return folder;
}

}  // namespace tunelift

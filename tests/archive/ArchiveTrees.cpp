/*
 * Test helpers for archive runs: they build FLV inputs, list what a run left on disk, and launch
 * the extractor. Files, Manifests and Temporaries all walk a folder through Below and differ only
 * in the predicate they pass. That predicate gets each non-folder entry's file name and whether
 * any folder above it, relative to the walked folder, starts with a dot. A folder that does not
 * exist gives an empty result.
 */
#include "tests/archive/ArchiveTrees.h"

#include <filesystem>
#include <sstream>

namespace tunelift::testing {
namespace {

namespace fs = std::filesystem;

const std::string kManifest = ".tunelift.json";
const std::string kLock = ".tunelift.lock";

// Whether a path below the destination lies in a hidden folder (a staging folder).
bool InHiddenFolder(const fs::path& relative) {
  // Only the folders above the entry are checked; a hidden file in a plain folder returns false
  // here and is left to the caller's predicate.
  for (const fs::path& part : relative.parent_path()) {
    if (part.string().front() == '.') {
      return true;
    }
  }
  return false;
}

// The files below `folder`, by relative path, that `keep` takes (by name, and whether they lie
// in a hidden folder).
std::vector<fs::path> Below(const std::string& folder,
                            const std::function<bool(const std::string&, bool)>& keep) {
  std::vector<fs::path> found;
  if (!fs::exists(folder)) {
    return found;
  }
  // The walk's order is not fixed, so callers that compare results sort them or collect them into
  // a map.
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const fs::path relative = fs::relative(entry.path(), folder);
    if (!entry.is_directory() && keep(entry.path().filename().string(), InHiddenFolder(relative))) {
      found.push_back(relative);
    }
  }
  return found;
}

}  // namespace

void Put(const std::string& path, const Bytes& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  WriteFileBytes(path, bytes);
}

Bytes MakeFlv(int frames, std::uint8_t seed) {
  FlvBuilder flv;
  flv.Script(0, Counting(30, seed));
  for (int i = 0; i < frames; ++i) {
    // The first byte of each video payload differs on every tenth frame (i = 0, 10, 20, …).
    const std::uint8_t frameByte = i % 10 == 0 ? 0x14 : 0x24;
    // The payload is 300 + (i * seed % 700) bytes, between 300 and 999; for example frame 3 with
    // seed 7 gets 321 bytes. Tags are 40 ms apart, and each audio tag comes 3 ms after its video
    // tag.
    flv.Video(i * 40, Concat({frameByte, 0x00, 0, 0, 0, 10, 8},
                             Counting(300 + static_cast<std::size_t>(i * seed % 700),
                                      static_cast<std::uint8_t>(seed + i))));
    flv.Audio(i * 40 + 3, Concat({0x2F}, Counting(200, static_cast<std::uint8_t>(seed ^ i))));
  }
  return flv.bytes();
}

std::map<std::string, Bytes> Files(const std::string& folder) {
  std::map<std::string, Bytes> files;
  for (const fs::path& path : Below(folder, [](const std::string&name, bool hidden) {
         return !hidden && name != kManifest && name != kLock;
       })) {
    const fs::path full = fs::path(folder) / path;
    // A FIFO is recorded as empty rather than read, since opening it for reading would block until
    // a writer appeared.
    files[path.string()] = fs::is_fifo(full) ? Bytes{} : ReadFileBytes(full.string());
  }
  return files;
}

std::vector<std::string> Manifests(const std::string& folder) {
  std::vector<std::string> paths;
  for (const fs::path& path : Below(folder, [](const std::string&name, bool hidden) {
         return !hidden && name == kManifest;
       })) {
    paths.push_back(path.string());
  }
  // Sorted so that tests can compare the list directly.
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::vector<std::string> Temporaries(const std::string& folder) {
  std::vector<std::string> paths;
  for (const fs::path& path : Below(folder, [](const std::string&name, bool hidden) {
         return hidden || (name.front() == '.' && name != kManifest && name != kLock);
       })) {
    paths.push_back(path.string());
  }
  return paths;
}

std::vector<Json> JsonLines(const std::string& text) {
  std::vector<Json> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) {
    lines.push_back(ParseJson(line));
  }
  return lines;
}

ProcessResult Extract(std::vector<std::string> arguments, const std::function<void(int)>& during) {
  // The extractor's path becomes argv[0], ahead of the given arguments.
  arguments.insert(arguments.begin(), TUNELIFT_EXTRACT);
  return RunProcess(arguments, {}, {}, during);
}

std::vector<std::string> With(std::vector<std::string> options,
                              const std::vector<std::string>& more) {
  options.insert(options.end(), more.begin(), more.end());
  return options;
}

}  // namespace tunelift::testing

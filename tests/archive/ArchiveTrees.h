// What the archive tests share: FLV files with payloads of their own, the files of a tree, the
// JSON Lines of a run, and running tunelift-extract.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/FlvBuilder.h"
#include "tests/support/Json.h"
#include "tests/support/Workspace.h"

namespace tunelift::testing {

inline const std::vector<std::string> kSections = {"--audio", "--video", "--timestamps"};

// Writes a file, making its folder first.
void Put(const std::string& path, const Bytes& bytes);

// Audio, VP6 video and script tags; `seed` makes each file's payloads its own.
Bytes MakeFlv(int frames, std::uint8_t seed);

// Every regular file (and FIFO, as empty) below `folder`, by its path relative to it, with its
// bytes; the manifests and the lock of archive mode, and hidden (staging) folders, are left out.
std::map<std::string, Bytes> Files(const std::string& folder);
// The paths below `folder` (relative to it) of the manifests.
std::vector<std::string> Manifests(const std::string& folder);
// The hidden files below `folder` other than the manifests and the lock, and the files in hidden
// folders: temporaries.
std::vector<std::string> Temporaries(const std::string& folder);

std::vector<Json> JsonLines(const std::string& text);

// Runs tunelift-extract with `arguments`.
ProcessResult Extract(std::vector<std::string> arguments,
                      const std::function<void(int)>& during = {});
// `options` followed by `more`.
std::vector<std::string> With(std::vector<std::string> options,
                              const std::vector<std::string>& more);

}  // namespace tunelift::testing

// The file system that one file of an archive run sees: the system's files, with four changes.
// - Outputs are renamed only later, in a batch after their bytes are durable (the engine's
//   rename is recorded and succeeds at once; see TakeRenames).
// - With a staging folder (a job whose folder does not exist yet), what the engine writes into
//   the job's folder goes into the staging folder instead, under the outputs' own names: the
//   folder takes its name later, in one step, with everything in it.
// - A small output (up to 64 KiB) is kept in memory until it is closed and then written in one
//   go, so that the AVI header patch costs no system calls of its own.
// - In a folder that the job has just made, nothing stands at an output's name yet: that is
//   known without asking the system.
// Reading goes to the underlying file system, which tests can count; the input's size and
// modification time are taken from its open handle, for the manifest.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "cli/Manifest.h"
#include "platform/FileSystem.h"

namespace tunelift::cli {

// An output that took its final name in the engine's eyes but waits for it on disk.
struct PendingRename {
  std::string from;  // the temporary file (in a staging folder: the output under its own name)
  std::string to;    // the output's path
  bool replace = false;
  std::uint64_t size = 0;  // the bytes written to it
};

class JobFiles final : public platform::FileSystem {
 public:
  // `folder` is the job's folder (ending with the separator); `madeNow`: this job has just made
  // it, so it holds nothing. `staging` (without a separator at its end), when not empty: the
  // staging folder, just made, that stands in for `folder`.
  JobFiles(platform::FileSystem& base, std::string folder, bool madeNow, std::string staging = {});
  ~JobFiles() override;

  platform::FileHandle OpenForReading(const std::string& path, int* error) override;
  platform::FileHandle Create(const std::string& path, platform::CreateMode mode,
                              int* error) override;
  platform::FileHandle CreateTemporary(const std::string& folder, int* error) override;
  platform::FileHandle CreateUnique(const std::string& pattern, std::string* path,
                                    int* error) override;
  platform::PathKind Kind(const std::string& path) override;
  bool Rename(const std::string& from, const std::string& to, bool replace, int* error) override;
  bool Remove(const std::string& path) override;
  std::int64_t Read(platform::FileHandle handle, std::uint8_t* data, std::size_t size) override;
  std::size_t Write(platform::FileHandle handle, const std::uint8_t* data,
                    std::size_t size) override;
  std::size_t WritePieces(platform::FileHandle handle,
                          std::span<const platform::WritePiece> pieces) override;
  bool Seek(platform::FileHandle handle, std::int64_t offset) override;
  std::int64_t Size(platform::FileHandle handle) override;
  bool Close(platform::FileHandle handle) override;
  bool IsSameFile(const std::string& path, platform::FileHandle handle) override;

  // The renames that the engine asked for, in order; they are the caller's to do from now on.
  std::vector<PendingRename> TakeRenames();
  // The input as the run opened it: its size and modification time (nothing for a pipe or when
  // it was not opened).
  const std::optional<InputStamp>& OpenedInput() const { return inputStamp_; }
  // The path and the kind of the last Kind() question: the output that a following overwrite
  // question is about.
  const std::string& LastKindPath() const { return lastKindPath_; }
  platform::PathKind LastKind() const { return lastKind_; }

 private:
  // `path` in the job's folder: its place in the staging folder (the same path without one).
  std::string Staged(const std::string& path) const;

  struct Output {
    std::string path;
    std::vector<std::uint8_t> held;  // the file's bytes while it is small
    bool holding = true;
    std::uint64_t position = 0;
    std::uint64_t end = 0;  // the file's size
  };
  // Writes what `output` holds to its file and lets later bytes go straight there.
  bool Release(platform::FileHandle handle, Output& output);
  std::size_t Put(platform::FileHandle handle, Output& output,
                  std::span<const platform::WritePiece> pieces);

  platform::FileSystem& base_;
  std::string folder_;
  bool madeNow_;
  std::string staging_;
  std::mutex mutex_;  // the MP4 muxer may write from a thread of its own
  std::unordered_map<platform::FileHandle, Output> outputs_;
  std::unordered_map<std::string, std::uint64_t> closedSizes_;
  std::vector<PendingRename> renames_;
  std::string lastKindPath_;
  platform::PathKind lastKind_ = platform::PathKind::kNone;
  platform::FileHandle input_ = platform::kInvalidHandle;
  std::int64_t inputSize_ = -1;
  std::optional<InputStamp> inputStamp_;
};

}  // namespace tunelift::cli

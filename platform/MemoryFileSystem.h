// Files held in memory, for tests and the fuzz target: whole extractions run without touching
// the disk, and a write limit per file simulates a device that fills up.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/FileSystem.h"

namespace tunelift::platform {

class MemoryFileSystem final : public FileSystem {
 public:
  using Bytes = std::vector<std::uint8_t>;

  void PutFile(const std::string& path, Bytes contents);
  bool Exists(const std::string& path) const;
  // The contents of a file; empty when it does not exist.
  const Bytes& Contents(const std::string& path) const;
  // Paths of all files, sorted.
  std::vector<std::string> Paths() const;
  // Folders in which files can be created; every folder when none was added.
  void AddFolder(const std::string& folder);
  // From now on, writes to `path` fail once the file would pass `limit` bytes; the bytes
  // below the limit are kept, as on a full device.
  void LimitFileSize(const std::string& path, std::uint64_t limit);
  // Files that may not be replaced (Create with kAlways fails on them).
  void MakeReadOnly(const std::string& path);
  // From now on, reads of the bytes of `path` at or past `offset` fail (EIO), as on a damaged
  // device.
  void FailReadsAt(const std::string& path, std::uint64_t offset);
  // The size of `path` is given as `size` while its bytes stay as they are: a file that shrank
  // after it was measured, when `size` is the larger.
  void ClaimSize(const std::string& path, std::uint64_t size);
  // `path` reads like a pipe: no size, no seeking.
  void MakeStream(const std::string& path);
  // `path` is something other than a regular file (a FIFO, a device): it cannot be created or
  // replaced.
  void MakeSpecial(const std::string& path);
  int OpenHandleCount() const { return static_cast<int>(handles_.size()); }
  // How many unnamed files CreateTemporary has made.
  int TemporaryCount() const { return temporaries_; }

  FileHandle OpenForReading(const std::string& path, int* error) override;
  FileHandle Create(const std::string& path, CreateMode mode, int* error) override;
  FileHandle CreateTemporary(const std::string& folder, int* error) override;
  FileHandle CreateUnique(const std::string& pattern, std::string* path, int* error) override;
  PathKind Kind(const std::string& path) override;
  bool Rename(const std::string& from, const std::string& to, bool replace, int* error) override;
  bool Remove(const std::string& path) override;
  std::int64_t Read(FileHandle handle, std::uint8_t* data, std::size_t size) override;
  std::size_t Write(FileHandle handle, const std::uint8_t* data, std::size_t size) override;
  bool Seek(FileHandle handle, std::int64_t offset) override;
  std::int64_t Size(FileHandle handle) override;
  bool Close(FileHandle handle) override;
  bool IsSameFile(const std::string& path, FileHandle handle) override;

 private:
  struct OpenFile {
    std::string path;
    std::uint64_t position = 0;
    bool writable = false;
    bool temporary = false;  // made by CreateTemporary: removed when closed
  };
  OpenFile* Find(FileHandle handle);
  bool FolderExists(const std::string& path) const;

  std::map<std::string, Bytes> files_;
  std::map<std::string, std::uint64_t> limits_;
  std::vector<std::string> folders_;
  std::vector<std::string> readOnly_;
  std::vector<std::string> special_;
  std::vector<std::string> streams_;
  std::map<std::string, std::uint64_t> failingReads_;
  std::map<std::string, std::uint64_t> claimedSizes_;
  std::map<FileHandle, OpenFile> handles_;
  FileHandle nextHandle_ = 3;
  int temporaries_ = 0;
  int uniques_ = 0;
};

}  // namespace tunelift::platform

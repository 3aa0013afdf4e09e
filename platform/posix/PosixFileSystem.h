// The operating system's files on Linux: POSIX calls on file descriptors.
#pragma once

#include "platform/FileSystem.h"

namespace tunelift::platform {

// A FileHandle here is a descriptor: Folders.cpp hands the same type to fstat, fsync and syncfs.
class PosixFileSystem final : public FileSystem {
 public:
  FileHandle OpenForReading(const std::string& path, int* error) override;
  FileHandle Create(const std::string& path, CreateMode mode, int* error) override;
  FileHandle CreateTemporary(const std::string& folder, int* error) override;
  // The name actually created is written to path, since only the pattern is known before the call.
  FileHandle CreateUnique(const std::string& pattern, std::string* path, int* error) override;
  PathKind Kind(const std::string& path) override;
  bool Rename(const std::string& from, const std::string& to, bool replace, int* error) override;
  bool Remove(const std::string& path) override;
  std::int64_t Read(FileHandle handle, std::uint8_t* data, std::size_t size) override;
  std::size_t Write(FileHandle handle, const std::uint8_t* data, std::size_t size) override;
  // In one system call for up to IOV_MAX pieces.
  std::size_t WritePieces(FileHandle handle, std::span<const WritePiece> pieces) override;
  bool Seek(FileHandle handle, std::int64_t offset) override;
  std::int64_t Size(FileHandle handle) override;
  bool Close(FileHandle handle) override;
  bool IsSameFile(const std::string& path, FileHandle handle) override;
};

}  // namespace tunelift::platform

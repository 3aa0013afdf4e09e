// The operating system's files on Windows: CreateFileW and the calls on its handles. Names are
// UTF-8 and become UTF-16 in one place (win32/Win32.h); every file is binary (the handles are
// the system's own, never the C runtime's text mode); offsets and sizes are 64-bit.
#pragma once

#include "platform/FileSystem.h"

namespace tunelift::platform {

class Win32FileSystem final : public FileSystem {
 public:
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
};

}  // namespace tunelift::platform

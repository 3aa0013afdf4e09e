// The thin file layer under the engine: raw handles over POSIX calls, behind one replaceable
// seam so tests and the fuzz target can run whole extractions from memory or inject faults.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tunelift::platform {

// A file handle as the engine keeps it; kInvalidHandle (all bits set) marks a closed handle.
using FileHandle = int;
inline constexpr FileHandle kInvalidHandle = -1;

enum class CreateMode {
  kNew,     // fail when the file exists (O_CREAT | O_EXCL)
  kAlways,  // create, or truncate an existing file to zero length (O_CREAT | O_TRUNC)
};

// Error codes are errno values; 0 means success.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  virtual FileHandle OpenForReading(const std::string& path) = 0;
  virtual FileHandle Create(const std::string& path, CreateMode mode, int* error) = 0;
  // Reads up to `size` bytes; returns the count read (0 at the end of the file), -1 on error.
  virtual std::int64_t Read(FileHandle handle, std::uint8_t* data, std::size_t size) = 0;
  // Writes all `size` bytes; returns the count that reached the file (less on failure).
  virtual std::size_t Write(FileHandle handle, const std::uint8_t* data, std::size_t size) = 0;
  virtual bool Seek(FileHandle handle, std::int64_t offset) = 0;
  // Size in bytes, or -1 when it cannot be told.
  virtual std::int64_t Size(FileHandle handle) = 0;
  virtual bool Close(FileHandle handle) = 0;
  // True when `path` names the very file that `handle` has open (same device and inode).
  virtual bool IsSameFile(const std::string& path, FileHandle handle) = 0;
};

// The operating system's files.
class PosixFileSystem final : public FileSystem {
 public:
  FileHandle OpenForReading(const std::string& path) override;
  FileHandle Create(const std::string& path, CreateMode mode, int* error) override;
  std::int64_t Read(FileHandle handle, std::uint8_t* data, std::size_t size) override;
  std::size_t Write(FileHandle handle, const std::uint8_t* data, std::size_t size) override;
  bool Seek(FileHandle handle, std::int64_t offset) override;
  std::int64_t Size(FileHandle handle) override;
  bool Close(FileHandle handle) override;
  bool IsSameFile(const std::string& path, FileHandle handle) override;
};

// The operating system's files. The object holds no state, so every run and thread may use it.
FileSystem& SystemFiles();

}  // namespace tunelift::platform

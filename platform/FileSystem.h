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

  // Opens a file, a pipe or a device for reading; on failure puts the errno value into *error.
  virtual FileHandle OpenForReading(const std::string& path, int* error = nullptr) = 0;
  // Creates a regular file. Anything else at the path (a FIFO, a device, a socket) is never
  // opened blocking and counts as a file that cannot be created.
  virtual FileHandle Create(const std::string& path, CreateMode mode, int* error) = 0;
  // A new file without a name in `folder`, open for reading and writing; it is gone when it is
  // closed.
  virtual FileHandle CreateTemporary(const std::string& folder, int* error) = 0;
  // Reads up to `size` bytes; returns the count read, which a pipe may give short of `size`
  // before its end, 0 at the end, -1 on an error. A read that waits for a pipe returns -1 when
  // an interruption signal comes.
  virtual std::int64_t Read(FileHandle handle, std::uint8_t* data, std::size_t size) = 0;
  // Writes all `size` bytes; returns the count that reached the file (less on failure).
  virtual std::size_t Write(FileHandle handle, const std::uint8_t* data, std::size_t size) = 0;
  virtual bool Seek(FileHandle handle, std::int64_t offset) = 0;
  // Size in bytes of a regular file; -1 for a pipe, a device or when it cannot be told.
  virtual std::int64_t Size(FileHandle handle) = 0;
  virtual bool Close(FileHandle handle) = 0;
  // True when `path` names the very file that `handle` has open (same device and inode).
  virtual bool IsSameFile(const std::string& path, FileHandle handle) = 0;
};

// The operating system's files.
class PosixFileSystem final : public FileSystem {
 public:
  FileHandle OpenForReading(const std::string& path, int* error) override;
  FileHandle Create(const std::string& path, CreateMode mode, int* error) override;
  FileHandle CreateTemporary(const std::string& folder, int* error) override;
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

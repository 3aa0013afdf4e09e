// The thin file layer under the engine: raw handles over the operating system's calls (POSIX in
// platform/posix, Win32 in platform/win32), behind one replaceable seam so tests and the fuzz
// target can run whole extractions from memory or inject faults. Paths are UTF-8 text on Windows
// (turned into UTF-16 names in one place) and bytes as they are on Linux.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace tunelift::platform {

// A file handle as the engine keeps it; kInvalidHandle (all bits set) marks a closed handle. On
// Linux a file descriptor; on Windows a kernel handle, whose significant bits are its low 32
// (the value INVALID_HANDLE_VALUE is -1 there too).
using FileHandle = int;
inline constexpr FileHandle kInvalidHandle = -1;

// What a path names.
enum class PathKind {
  kNone,     // nothing
  kRegular,  // a regular file (also through a symbolic link)
  kOther,    // a folder, a FIFO, a device, a socket, a dangling link
};

enum class CreateMode {
  kNew,     // fail when the file exists (O_CREAT | O_EXCL)
  kAlways,  // create, or truncate an existing file to zero length (O_CREAT | O_TRUNC)
};

// A piece of memory to write; pieces written together reach the file one after the other.
struct WritePiece {
  const std::uint8_t* data;
  std::size_t size;
};

// Error codes are errno values (on Windows mapped from the system's error codes); 0 means success.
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
  // A new regular file whose name is `pattern` with its last six characters ("XXXXXX") made
  // unique; its path goes to *path.
  virtual FileHandle CreateUnique(const std::string& pattern, std::string* path, int* error) = 0;
  virtual PathKind Kind(const std::string& path) = 0;
  // Gives the file at `from` the name `to`, in one step; an existing `to` is replaced only when
  // `replace` is set, otherwise the rename fails (EEXIST).
  virtual bool Rename(const std::string& from, const std::string& to, bool replace, int* error) = 0;
  virtual bool Remove(const std::string& path) = 0;
  // Reads up to `size` bytes; returns the count read, which a pipe may give short of `size`
  // before its end, 0 at the end, -1 on an error. A read that waits for a pipe returns -1 when
  // an interruption signal comes.
  virtual std::int64_t Read(FileHandle handle, std::uint8_t* data, std::size_t size) = 0;
  // Writes all `size` bytes; returns the count that reached the file (less on failure).
  virtual std::size_t Write(FileHandle handle, const std::uint8_t* data, std::size_t size) = 0;
  // Writes the pieces as one write of their bytes one after the other; returns the count that
  // reached the file (less on failure). By default one Write after the other.
  virtual std::size_t WritePieces(FileHandle handle, std::span<const WritePiece> pieces);
  virtual bool Seek(FileHandle handle, std::int64_t offset) = 0;
  // Size in bytes of a regular file; -1 for a pipe, a device or when it cannot be told.
  virtual std::int64_t Size(FileHandle handle) = 0;
  virtual bool Close(FileHandle handle) = 0;
  // True when `path` names the very file that `handle` has open (same device and inode).
  virtual bool IsSameFile(const std::string& path, FileHandle handle) = 0;
};

// The operating system's files. The object holds no state, so every run and thread may use it.
FileSystem& SystemFiles();

// The path under which SystemFiles() opens standard input for reading: "/dev/stdin" on Linux, a
// name that no file can have on Windows.
const char* StandardInputPath();

}  // namespace tunelift::platform

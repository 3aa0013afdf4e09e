/*
 * Provides the POSIX side of FileSystem: opening for reading, creating outputs and unnamed
 * temporary files, reading, writing, seeking, sizing, closing and comparing files, all on plain
 * file descriptors. Every open path reports through Failed, which writes the errno value (or 0 on
 * success) into the optional *error and gives kInvalidHandle. Reads and opens for reading retry
 * after EINTR only while InterruptSignal() is still zero, so an interrupt ends a blocked wait;
 * writes always retry. SystemFiles hands out one shared instance.
 */
#include "platform/FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Interruption.h"

namespace tunelift::platform {
namespace {

constexpr mode_t kNewFileMode = 0666;  // narrowed by the user's umask

// Success paths call this with 0 as well, so *error reads 0 whenever a handle comes back.
FileHandle Failed(int code, int* error) {
  if (error != nullptr) {
    *error = code;
  }
  return kInvalidHandle;
}

}  // namespace

FileHandle PosixFileSystem::OpenForReading(const std::string& path, int* error) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR && InterruptSignal().load() == 0);
  if (fd < 0) {
    return Failed(errno, error);
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    // info starts zeroed, so when fstat fails st_mode is 0, S_ISDIR is false and errno from fstat
    // is reported.
    const int code = S_ISDIR(info.st_mode) ? EISDIR : errno;
    ::close(fd);
    return Failed(code, error);
  }
  Failed(0, error);
  return fd;
}

FileHandle PosixFileSystem::Create(const std::string& path, CreateMode mode, int* error) {
  // Without O_NONBLOCK, opening a FIFO would wait for a reader; a regular file ignores it.
  const int flags =
      O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | (mode == CreateMode::kNew ? O_EXCL : O_TRUNC);
  int fd;
  do {
    fd = ::open(path.c_str(), flags, kNewFileMode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    return Failed(errno, error);
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return Failed(EEXIST, error);  // something that is not a file stands there
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  Failed(0, error);
  return fd;
}

FileHandle PosixFileSystem::CreateTemporary(const std::string& folder, int* error) {
  const std::string place = folder.empty() ? std::string(".") : folder;
  int fd = ::open(place.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // A file system without unnamed files: a named one, removed at once.
    std::string name = place;
    // place is never empty here (an empty folder became "."), so back() always has a character.
    if (name.back() != '/') {
      name += '/';
    }
    name += ".tunelift-XXXXXX";
    // mkostemp replaces the six X characters in place, so name holds the real path for the unlink
    // that follows.
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) {
      ::unlink(name.c_str());
    }
  }
  if (fd < 0) {
    return Failed(errno, error);
  }
  Failed(0, error);
  return fd;
}

std::int64_t PosixFileSystem::Read(FileHandle handle, std::uint8_t* data, std::size_t size) {
  for (;;) {
    const ssize_t got = ::read(handle, data, size);
    if (got >= 0) {
      return got;
    }
    // The result is -1 on any error but EINTR, and on EINTR once an interrupt is pending; 0 means
    // the end.
    if (errno != EINTR || InterruptSignal().load() != 0) {
      return -1;
    }
  }
}

std::size_t PosixFileSystem::Write(FileHandle handle, const std::uint8_t* data, std::size_t size) {
  std::size_t done = 0;
  // The result falls short of size only when write fails with something other than EINTR or writes
  // nothing.
  while (done < size) {
    const ssize_t put = ::write(handle, data + done, size - done);
    if (put < 0) {
      if (errno == EINTR) {
        continue;
      }
      break;
    }
    if (put == 0) {
      break;
    }
    done += static_cast<std::size_t>(put);
  }
  return done;
}

bool PosixFileSystem::Seek(FileHandle handle, std::int64_t offset) {
  // lseek returns the new offset, so success needs it to equal the one asked; a pipe gives -1 and
  // false.
  return ::lseek(handle, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

std::int64_t PosixFileSystem::Size(FileHandle handle) {
  struct stat info {};
  if (::fstat(handle, &info) != 0 || !S_ISREG(info.st_mode)) {
    return -1;
  }
  return static_cast<std::int64_t>(info.st_size);
}

bool PosixFileSystem::Close(FileHandle handle) {
  // POSIX leaves the descriptor closed even when close() reports EINTR; never retry.
  return ::close(handle) == 0;
}

bool PosixFileSystem::IsSameFile(const std::string& path, FileHandle handle) {
  struct stat byPath {};
  struct stat byHandle {};
  if (::stat(path.c_str(), &byPath) != 0 || ::fstat(handle, &byHandle) != 0) {
    return false;
  }
  // The same device and inode mean one file even when reached through another name or link.
  return byPath.st_dev == byHandle.st_dev && byPath.st_ino == byHandle.st_ino;
}

FileSystem& SystemFiles() {
  static PosixFileSystem posix;
  return posix;
}

}  // namespace tunelift::platform

#include "platform/FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tunelift::platform {
namespace {

constexpr mode_t kNewFileMode = 0666;  // narrowed by the user's umask

}  // namespace

FileHandle PosixFileSystem::OpenForReading(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    return kInvalidHandle;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd);
    return kInvalidHandle;
  }
  return fd;
}

FileHandle PosixFileSystem::Create(const std::string& path, CreateMode mode, int* error) {
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode == CreateMode::kNew ? O_EXCL : O_TRUNC);
  int fd;
  do {
    fd = ::open(path.c_str(), flags, kNewFileMode);
  } while (fd < 0 && errno == EINTR);
  if (error != nullptr) {
    *error = fd < 0 ? errno : 0;
  }
  return fd < 0 ? kInvalidHandle : fd;
}

std::int64_t PosixFileSystem::Read(FileHandle handle, std::uint8_t* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::read(handle, data + done, size - done);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return done > 0 ? static_cast<std::int64_t>(done) : -1;
    }
    if (got == 0) {
      break;
    }
    done += static_cast<std::size_t>(got);
  }
  return static_cast<std::int64_t>(done);
}

std::size_t PosixFileSystem::Write(FileHandle handle, const std::uint8_t* data, std::size_t size) {
  std::size_t done = 0;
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
  return ::lseek(handle, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

std::int64_t PosixFileSystem::Size(FileHandle handle) {
  struct stat info {};
  if (::fstat(handle, &info) != 0) {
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
  return byPath.st_dev == byHandle.st_dev && byPath.st_ino == byHandle.st_ino;
}

FileSystem& SystemFiles() {
  static PosixFileSystem posix;
  return posix;
}

}  // namespace tunelift::platform

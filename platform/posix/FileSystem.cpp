#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>

#include "platform/Interruption.h"
#include "platform/posix/PosixFileSystem.h"

namespace tunelift::platform {
namespace {

constexpr mode_t kNewFileMode = 0666;  // narrowed by the user's umask

// The process's umask, as the kernel reports it (reading it with umask() would change it for a
// moment, under the feet of other threads creating files).
mode_t CurrentUmask() {
  std::FILE* status = std::fopen("/proc/self/status", "re");
  unsigned mask = 022;
  if (status != nullptr) {
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
      if (std::sscanf(line, "Umask: %o", &mask) == 1) {
        break;
      }
    }
    std::fclose(status);
  }
  return static_cast<mode_t>(mask);
}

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
    if (name.back() != '/') {
      name += '/';
    }
    name += ".tunelift-XXXXXX";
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

FileHandle PosixFileSystem::CreateUnique(const std::string& pattern, std::string* path,
                                         int* error) {
  std::string name = pattern;
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    return Failed(errno, error);
  }
  ::fchmod(fd, kNewFileMode & ~CurrentUmask());
  *path = name;
  Failed(0, error);
  return fd;
}

PathKind PosixFileSystem::Kind(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    return S_ISREG(info.st_mode) ? PathKind::kRegular : PathKind::kOther;
  }
  return ::lstat(path.c_str(), &info) == 0 ? PathKind::kOther : PathKind::kNone;
}

bool PosixFileSystem::Rename(const std::string& from, const std::string& to, bool replace,
                             int* error) {
  int result = replace
                   ? ::rename(from.c_str(), to.c_str())
                   : ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
  if (result != 0 && !replace && errno == EINVAL) {
    // A file system without RENAME_NOREPLACE: a second link never replaces anything.
    result = ::link(from.c_str(), to.c_str());
    if (result == 0) {
      ::unlink(from.c_str());
    }
  }
  if (error != nullptr) {
    *error = result == 0 ? 0 : errno;
  }
  return result == 0;
}

bool PosixFileSystem::Remove(const std::string& path) {
  return ::unlink(path.c_str()) == 0;
}

std::int64_t PosixFileSystem::Read(FileHandle handle, std::uint8_t* data, std::size_t size) {
  // A read that waits (a pipe or a FIFO whose writer is slow) must end for an interruption, but
  // the signal may go to another of the program's threads (archive mode), which leaves this
  // one waiting. So it waits in steps and looks at the flag between them; once the flag is set,
  // it reads only what is there already.
  constexpr int kWaitStepMs = 100;
  pollfd waiting{handle, POLLIN, 0};
  for (;;) {
    const bool interrupted = InterruptSignal().load() != 0;
    const int ready = ::poll(&waiting, 1, interrupted ? 0 : kWaitStepMs);
    if (ready > 0 || (ready < 0 && errno != EINTR)) {
      break;  // something to read, its end, or a failure: the read says which
    }
    if (ready == 0 && interrupted) {
      errno = EINTR;
      return -1;
    }
  }
  for (;;) {
    const ssize_t got = ::read(handle, data, size);
    if (got >= 0) {
      return got;
    }
    if (errno != EINTR || InterruptSignal().load() != 0) {
      return -1;
    }
  }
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

std::size_t PosixFileSystem::WritePieces(FileHandle handle, std::span<const WritePiece> pieces) {
  constexpr std::size_t kMostPerCall = IOV_MAX;
  std::size_t done = 0;
  std::size_t next = 0;     // the first piece not written whole
  std::size_t written = 0;  // the bytes of that piece already written
  for (;;) {
    while (next < pieces.size() && written == pieces[next].size) {
      ++next;
      written = 0;
    }
    if (next == pieces.size()) {
      return done;
    }
    std::array<iovec, kMostPerCall> vectors;
    std::size_t count = 0;
    for (std::size_t i = next; i < pieces.size() && count < kMostPerCall; ++i) {
      const std::size_t skip = i == next ? written : 0;
      vectors[count++] = {const_cast<std::uint8_t*>(pieces[i].data + skip), pieces[i].size - skip};
    }
    const ssize_t put = ::writev(handle, vectors.data(), static_cast<int>(count));
    if (put < 0 && errno == EINTR) {
      continue;
    }
    if (put <= 0) {
      return done;
    }
    done += static_cast<std::size_t>(put);
    // Moves past what went out; a short count leaves the rest for the next call.
    auto left = static_cast<std::size_t>(put);
    while (left > 0) {
      const std::size_t take = std::min(left, pieces[next].size - written);
      written += take;
      left -= take;
      if (written == pieces[next].size) {
        ++next;
        written = 0;
      }
    }
  }
}

bool PosixFileSystem::Seek(FileHandle handle, std::int64_t offset) {
  // A negative offset is refused before lseek, whose failure value -1 would look like success.
  return offset >= 0 &&
         ::lseek(handle, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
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
  return byPath.st_dev == byHandle.st_dev && byPath.st_ino == byHandle.st_ino;
}

FileSystem& SystemFiles() {
  static PosixFileSystem posix;
  return posix;
}

const char* StandardInputPath() {
  return "/dev/stdin";
}

}  // namespace tunelift::platform

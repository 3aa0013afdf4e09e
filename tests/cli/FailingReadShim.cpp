// Loaded with LD_PRELOAD into the program under test: the reads of one file fail with EIO from
// a given offset on, as on a damaged disk. TUNELIFT_FAIL_READS="<offset>:<path>".
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

// The descriptor of the failing file while it is open (archive mode opens files on several
// threads, and a closed descriptor's number comes back for the next file).
std::atomic<int> failingFd = -1;
long long position = 0;

bool Matches(const char* path, long long* offset) {
  const char* setting = std::getenv("TUNELIFT_FAIL_READS");
  if (setting == nullptr || path == nullptr) {
    return false;
  }
  const char* colon = std::strchr(setting, ':');
  if (colon == nullptr || std::strcmp(colon + 1, path) != 0) {
    return false;
  }
  *offset = std::atoll(setting);
  return true;
}

long long FailAt() {
  const char* setting = std::getenv("TUNELIFT_FAIL_READS");
  return setting == nullptr ? 0 : std::atoll(setting);
}

template <typename Open>
int Opened(Open real, const char* path, int flags, mode_t mode) {
  const int fd = real(path, flags, mode);
  long long offset = 0;
  if (fd >= 0 && Matches(path, &offset)) {
    failingFd = fd;
    position = 0;
  }
  return fd;
}

mode_t ModeOf(int flags, va_list arguments) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeOf(flags, arguments);
  va_end(arguments);
  using Real = int (*)(const char*, int, ...);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "open"));
  return Opened([](const char* p, int f, mode_t m) { return real(p, f, m); }, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeOf(flags, arguments);
  va_end(arguments);
  using Real = int (*)(const char*, int, ...);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "open64"));
  return Opened([](const char* p, int f, mode_t m) { return real(p, f, m); }, path, flags, mode);
}

ssize_t read(int fd, void* data, size_t size) {
  using Real = ssize_t (*)(int, void*, size_t);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "read"));
  if (fd != failingFd) {
    return real(fd, data, size);
  }
  const long long limit = FailAt();
  if (position >= limit) {
    errno = EIO;
    return -1;
  }
  if (static_cast<long long>(size) > limit - position) {
    size = static_cast<size_t>(limit - position);
  }
  const ssize_t got = real(fd, data, size);
  if (got > 0) {
    position += got;
  }
  return got;
}

// Seeks move the position that reads count from.
off_t lseek(int fd, off_t offset, int whence) {
  using Real = off_t (*)(int, off_t, int);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "lseek"));
  const off_t at = real(fd, offset, whence);
  if (fd == failingFd && at >= 0) {
    position = at;
  }
  return at;
}

off64_t lseek64(int fd, off64_t offset, int whence) {
  using Real = off64_t (*)(int, off64_t, int);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "lseek64"));
  const off64_t at = real(fd, offset, whence);
  if (fd == failingFd && at >= 0) {
    position = at;
  }
  return at;
}

int close(int fd) {
  using Real = int (*)(int);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "close"));
  int expected = fd;
  failingFd.compare_exchange_strong(expected, -1);
  return real(fd);
}

}  // extern "C"

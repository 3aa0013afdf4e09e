// Loaded with LD_PRELOAD into the program under test: syncfs() fails with EIO, as after a write-
// back error on a failing disk, at the calls that TUNELIFT_FAIL_SYNCFS lists ("3", or "2,5";
// counted from 1 in the order of the calls). Each call appends one line to the file that
// TUNELIFT_SYNCFS_LOG names, when set: "ok" or "failed".
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<int> calls{0};

bool Fails(int call) {
  const char* list = std::getenv("TUNELIFT_FAIL_SYNCFS");
  for (const char* at = list; at != nullptr && *at != '\0';) {
    char* end = nullptr;
    const long listed = std::strtol(at, &end, 10);
    if (end == at) {
      break;
    }
    if (listed == call) {
      return true;
    }
    at = *end == ',' ? end + 1 : end;
  }
  return false;
}

void Log(const char* line) {
  const char* path = std::getenv("TUNELIFT_SYNCFS_LOG");
  if (path == nullptr) {
    return;
  }
  const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) {
    [[maybe_unused]] const ssize_t written = ::write(fd, line, std::strlen(line));
    ::close(fd);
  }
}

}  // namespace

extern "C" int syncfs(int fd) {
  using Real = int (*)(int);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "syncfs"));
  if (Fails(++calls)) {
    Log("failed\n");
    errno = EIO;
    return -1;
  }
  const int result = real(fd);
  const int error = errno;
  Log("ok\n");
  errno = error;
  return result;
}

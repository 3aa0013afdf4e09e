/*
 * Takes an exclusive, non-waiting flock on a file it creates when missing; the lock lasts while
 * the object's descriptor stays open.
 */
#include "platform/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace tunelift::platform {

FileLock::FileLock(const std::string& path) {
  handle_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (handle_ < 0) {
    error_ = errno;
    return;
  }
  int result;
  do {
    result = ::flock(handle_, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result == 0) {
    state_ = State::kHeld;
  } else if (errno == EWOULDBLOCK) {
    state_ = State::kBusy;
  } else {
    error_ = errno;
  }
}

FileLock::~FileLock() {
  if (handle_ >= 0) {
    ::close(handle_);  // lets the lock go
  }
}

}  // namespace tunelift::platform

// An exclusive lock on a file, held for the lifetime of the object: flock on Linux, LockFileEx on
// Windows. It is never waited for: a lock that another holder has is reported busy at once. Two
// locks of one file conflict also within one process. The system lets the lock go when the
// process ends, however it ends.
#pragma once

#include <string>

#include "platform/FileSystem.h"

namespace tunelift::platform {

class FileLock {
 public:
  enum class State {
    kHeld,    // this object holds the lock
    kBusy,    // another holder has it
    kFailed,  // the file could not be opened or locked; error() says why
  };

  // Opens or creates the file at `path` (never through a symbolic link: ELOOP) and locks it.
  explicit FileLock(const std::string& path);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  State state() const { return state_; }
  int error() const { return error_; }

 private:
  FileHandle handle_ = kInvalidHandle;
  State state_ = State::kFailed;
  int error_ = 0;
};

}  // namespace tunelift::platform

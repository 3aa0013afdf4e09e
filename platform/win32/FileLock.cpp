#include "platform/FileLock.h"

#include <cerrno>

#include "platform/win32/Win32.h"

namespace tunelift::platform {

FileLock::FileLock(const std::string& path) {
  std::wstring wide;
  if (!win32::WidePath(path, &wide)) {
    error_ = EILSEQ;
    return;
  }
  // The link itself is opened, never what it leads to; a link found there is refused.
  const HANDLE file =
      ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error_ = win32::ErrnoOf(::GetLastError());
    return;
  }
  handle_ = win32::FileHandleOf(file);
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (::GetFileType(file) != FILE_TYPE_DISK ||
      !::GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag) ||
      (tag.FileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    error_ = ELOOP;
    return;
  }
  // The whole range of the file, exclusive, without waiting.
  OVERLAPPED from{};
  if (::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                   &from)) {
    state_ = State::kHeld;
    return;
  }
  const DWORD error = ::GetLastError();
  if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) {
    state_ = State::kBusy;
  } else {
    error_ = win32::ErrnoOf(error);
  }
}

FileLock::~FileLock() {
  if (handle_ != kInvalidHandle) {
    ::CloseHandle(win32::HandleOf(handle_));  // lets the lock go
  }
}

}  // namespace tunelift::platform

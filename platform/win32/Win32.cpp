/*
 * Converts between UTF-8 and UTF-16, maps system error codes to errno values, reads a file's
 * identity and opens handles for reading attributes. Both conversions measure the length first and
 * then convert into a buffer of exactly that size. WidePath adds the long-path prefix only past
 * the length CreateDirectoryW accepts, so short paths keep their relative form.
 */
#include "platform/win32/Win32.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace tunelift::platform::win32 {

// The empty text is handled first, since a zero length from MultiByteToWideChar would read as a
// failure.
bool ToWide(std::string_view text, std::wstring* wide) {
  wide->clear();
  if (text.empty()) {
    return true;
  }
  // A NUL would cut the path short in the wide calls, and the size must fit the int the conversion
  // takes.
  if (text.find('\0') != std::string_view::npos || text.size() > 0x7FFFFFFF) {
    return false;
  }
  const int size = static_cast<int>(text.size());
  const int length =
      ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  // MB_ERR_INVALID_CHARS makes invalid sequences fail instead of becoming replacement characters.
  if (length <= 0) {
    return false;
  }
  wide->resize(static_cast<std::size_t>(length));
  return ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide->data(),
                               length) == length;
}

// Returns empty for empty input, input too long for an int, or a failed conversion.
std::string ToUtf8(std::wstring_view wide) {
  if (wide.empty() || wide.size() > 0x7FFFFFFF) {
    return {};
  }
  const int size = static_cast<int>(wide.size());
  const int length =
      ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(std::max(length, 0)), '\0');
  if (length > 0) {
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), length, nullptr, nullptr);
  }
  return text;
}

bool WidePath(const std::string& path, std::wstring* wide) {
  if (!ToWide(path, wide)) {
    return false;
  }
  // CreateDirectoryW takes 12 characters less than MAX_PATH; past that, the long form.
  constexpr std::size_t kLongest = MAX_PATH - 12;
  if (wide->size() < kLongest || wide->starts_with(L"\\\\?\\")) {
    return true;
  }
  // The call with no buffer returns the size including the terminator. The second call returns the
  // length without it, so got must fall below needed.
  const DWORD needed = ::GetFullPathNameW(wide->c_str(), 0, nullptr, nullptr);
  if (needed == 0) {
    return true;  // left as it is: the call that uses it reports the failure
  }
  std::wstring full(needed, L'\0');
  const DWORD got = ::GetFullPathNameW(wide->c_str(), needed, full.data(), nullptr);
  if (got == 0 || got >= needed) {
    return true;
  }
  full.resize(got);
  // Example: \\srv\share\a becomes \\?\UNC\srv\share\a, and C:\a becomes \\?\C:\a.
  if (full.starts_with(L"\\\\")) {
    *wide = L"\\\\?\\UNC\\" + full.substr(2);  // \\server\share\...
  } else {
    *wide = L"\\\\?\\" + full;
  }
  return true;
}

// Several codes share one errno; for example, a sharing or lock violation reads as EACCES.
int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_SUCCESS:
      return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_UNIT:
    case ERROR_NOT_READY:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_PRIVILEGE_NOT_HELD:
      return EACCES;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_PARAMETER:
    case ERROR_NEGATIVE_SEEK:
    case ERROR_INVALID_FUNCTION:
      return EINVAL;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    case ERROR_NOT_SUPPORTED:
      return ENOTSUP;
    // A read cancelled by CancelSynchronousIo fails with this code, so it reads as EINTR.
    case ERROR_OPERATION_ABORTED:
      return EINTR;
    case ERROR_CANT_RESOLVE_FILENAME:
      return ELOOP;
    case ERROR_FILE_TOO_LARGE:
      return EFBIG;
    default:
      return EIO;
  }
}

// Prefers the 128-bit id from FileIdInfo, split into two 64-bit halves. When that query fails or
// gives all zeros, it falls back to the 64-bit file index with a zero high half.
int IdentityOfHandle(HANDLE handle, FileIdentity* identity) {
  FILE_ID_INFO id{};
  if (::GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id)) {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    static_assert(sizeof id.FileId.Identifier == 2 * sizeof low);
    std::memcpy(&low, id.FileId.Identifier, sizeof low);
    std::memcpy(&high, id.FileId.Identifier + sizeof low, sizeof high);
    if (low != 0 || high != 0) {
      *identity = {id.VolumeSerialNumber, low, high};
      return 0;
    }
  }
  BY_HANDLE_FILE_INFORMATION information{};
  if (!::GetFileInformationByHandle(handle, &information)) {
    return ErrnoOf(::GetLastError());
  }
  const std::uint64_t index =
      (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
  if (index == 0) {
    return EINVAL;
  }
  *identity = {information.dwVolumeSerialNumber, index, 0};
  return 0;
}

HANDLE OpenForAttributes(const std::string& path, bool followLinks, int* error) {
  std::wstring wide;
  if (!WidePath(path, &wide)) {
    *error = EILSEQ;
    return INVALID_HANDLE_VALUE;
  }
  // Backup semantics let folders open. The share flags let other handles keep reading, writing,
  // renaming or deleting the file meanwhile.
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  const HANDLE handle = ::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, flags, nullptr);
  *error = handle == INVALID_HANDLE_VALUE ? ErrnoOf(::GetLastError()) : 0;
  return handle;
}

}  // namespace tunelift::platform::win32

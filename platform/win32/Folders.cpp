/*
 * Carries out the folder and file-status operations with Win32 calls. WidePath turns each UTF-8
 * path into a wide path, and ErrnoOf turns each system error code into an errno value. Kind and
 * status queries open a handle that reads attributes only and take the kind, size, time and
 * identity from it, so a link can be inspected without being followed. Listing walks a search
 * handle over the folder's entries, and syncing opens a handle and flushes its buffers. Handles
 * opened only for a query are closed before return, while OpenFolder and CreateNewFile leave
 * theirs open for the caller.
 */
#include "platform/Folders.h"

#include <cerrno>

#include "platform/win32/Win32.h"

namespace tunelift::platform {
namespace {

using win32::ErrnoOf;

// Reads the thread's last Win32 error, so it must run right after the failing call, before another
// call can overwrite it.
int LastError() {
  return ErrnoOf(::GetLastError());
}

// A reparse point that leads elsewhere: a symbolic link or a junction. Other reparse points (files
// a cloud service keeps, deduplicated files) are the files or folders they stand for.
bool IsLink(DWORD attributes, DWORD tag) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         (tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT);
}

// The link test comes before the directory bit, so a junction, which is a folder by its
// attributes, reports kLink.
EntryKind KindOfAttributes(DWORD attributes, DWORD tag) {
  if (IsLink(attributes, tag)) {
    return EntryKind::kLink;
  }
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryKind::kFolder : EntryKind::kRegular;
}

// Windows counts file times in 100 ns steps from 1601.
constexpr std::int64_t kTicksFrom1601To1970 = 116444736000000000;

// Fills status from three queries on an open handle. When any query fails, a handle not on disk
// (device, pipe, console) still yields kOther with zero size and time; only a disk handle reports
// the error.
int StatusOfHandle(HANDLE handle, FileStatus* status) {
  FILE_BASIC_INFO basic{};
  FILE_STANDARD_INFO standard{};
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) ||
      !::GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard) ||
      !::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) {
    if (::GetFileType(handle) == FILE_TYPE_DISK) {
      return LastError();
    }
    *status = {};
    status->kind = EntryKind::kOther;  // a device, a pipe, a console
    return 0;
  }
  *status = {};
  // The file type is checked even when the queries succeeded, since a handle that is not on disk
  // is kOther whatever its attributes say.
  status->kind = ::GetFileType(handle) == FILE_TYPE_DISK
                     ? KindOfAttributes(tag.FileAttributes, tag.ReparseTag)
                     : EntryKind::kOther;
  // Size stays zero for folders, links and others.
  if (status->kind == EntryKind::kRegular) {
    status->size = static_cast<std::uint64_t>(standard.EndOfFile.QuadPart);
  }
  // Example: a LastWriteTime of kTicksFrom1601To1970 + 10 gives modifiedNs 1000.
  status->modifiedNs = (basic.LastWriteTime.QuadPart - kTicksFrom1601To1970) * 100;
  // A file without an id does not fail the status: the other fields stay filled.
  if (win32::IdentityOfHandle(handle, &status->identity) != 0) {
    status->identity = {};  // not told: the same as no other file
  }
  return 0;
}

}  // namespace

// A folder that already exists gives ERROR_ALREADY_EXISTS, which ErrnoOf turns into EEXIST.
int MakeFolder(const std::string& path) {
  std::wstring wide;
  if (!win32::WidePath(path, &wide)) {
    return EILSEQ;
  }
  return ::CreateDirectoryW(wide.c_str(), nullptr) ? 0 : LastError();
}

// A folder with entries gives ERROR_DIR_NOT_EMPTY, which reads as ENOTEMPTY.
int RemoveFolder(const std::string& path) {
  std::wstring wide;
  if (!win32::WidePath(path, &wide)) {
    return EILSEQ;
  }
  return ::RemoveDirectoryW(wide.c_str()) ? 0 : LastError();
}

// If the search cannot start, entries stays empty. If it fails partway, the entries read so far
// stay in the vector and the error is returned.
int ListFolder(const std::string& path, std::vector<FolderEntry>* entries) {
  entries->clear();
  // Example: "music" becomes "music\*", "C:\" becomes "C:\*", and an empty path becomes ".\*".
  std::string pattern = path.empty() ? std::string(".") : path;
  if (pattern.back() != '/' && pattern.back() != '\\') {
    pattern += '\\';
  }
  pattern += '*';
  std::wstring wide;
  if (!win32::WidePath(pattern, &wide)) {
    return EILSEQ;
  }
  WIN32_FIND_DATAW found{};
  // FindExInfoBasic leaves out the short names, and the large fetch asks for more entries per
  // call.
  const HANDLE search =
      ::FindFirstFileExW(wide.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                         FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    // An empty folder has no entry at all only at a drive's root; "not found" otherwise means
    // that the folder is not there.
    return error == ERROR_FILE_NOT_FOUND ? 0 : ErrnoOf(error);
  }
  int result = 0;
  do {
    const std::wstring_view name = found.cFileName;
    if (name == L"." || name == L"..") {
      // In a do-while, continue still runs the FindNextFileW condition, so the search moves on
      // past these names.
      continue;
    }
    // For a reparse point, dwReserved0 holds its tag, so links are told apart from other reparse
    // points without opening each entry.
    entries->push_back(
        {win32::ToUtf8(name), KindOfAttributes(found.dwFileAttributes, found.dwReserved0)});
  } while (::FindNextFileW(search, &found));
  // The loop ends when FindNextFileW fails, and only ERROR_NO_MORE_FILES means the listing is
  // complete.
  if (const DWORD error = ::GetLastError(); error != ERROR_NO_MORE_FILES) {
    result = ErrnoOf(error);
  }
  ::FindClose(search);
  return result;
}

// Opens without following links, so a link reports kLink and not the kind of its target.
EntryKind KindAt(const std::string& path) {
  int error = 0;
  const HANDLE handle = win32::OpenForAttributes(path, false, &error);
  if (handle == INVALID_HANDLE_VALUE) {
    // A path that is absent, not UTF-8 or malformed counts as nothing there. Any other open
    // failure, such as an access or sharing error, falls back to GetFileAttributesW, which needs
    // no handle.
    if (error == ENOENT || error == EILSEQ || error == EINVAL) {
      return EntryKind::kNone;
    }
    std::wstring wide;
    win32::WidePath(path, &wide);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    // No reparse tag is known here, so tag 0 makes IsLink false, and a link reads as a folder or a
    // regular file.
    return attributes == INVALID_FILE_ATTRIBUTES ? EntryKind::kNone
                                                 : KindOfAttributes(attributes, 0);
  }
  // Stays kOther for a handle that is not on disk or whose tag query fails.
  EntryKind kind = EntryKind::kOther;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (::GetFileType(handle) == FILE_TYPE_DISK &&
      ::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) {
    kind = KindOfAttributes(tag.FileAttributes, tag.ReparseTag);
  }
  ::CloseHandle(handle);
  return kind;
}

// Links are followed, so a link gives the identity of its target.
int IdentityOf(const std::string& path, FileIdentity* identity) {
  int error = 0;
  const HANDLE handle = win32::OpenForAttributes(path, true, &error);
  if (handle == INVALID_HANDLE_VALUE) {
    return error;
  }
  error = win32::IdentityOfHandle(handle, identity);
  ::CloseHandle(handle);
  return error;
}

int IdentityOf(FileHandle handle, FileIdentity* identity) {
  return win32::IdentityOfHandle(win32::HandleOf(handle), identity);
}

int StatusOf(const std::string& path, bool followLinks, FileStatus* status) {
  int error = 0;
  const HANDLE handle = win32::OpenForAttributes(path, followLinks, &error);
  if (handle == INVALID_HANDLE_VALUE) {
    return error;
  }
  error = StatusOfHandle(handle, status);
  ::CloseHandle(handle);
  return error;
}

int StatusOf(FileHandle handle, FileStatus* status) {
  return StatusOfHandle(win32::HandleOf(handle), status);
}

int SyncFile(FileHandle handle) {
  return ::FlushFileBuffers(win32::HandleOf(handle)) ? 0 : LastError();
}

// Backup semantics are what let CreateFileW open a folder, and write access is there because
// FlushFileBuffers requires it.
int SyncFolder(const std::string& folder) {
  std::wstring wide;
  if (!win32::WidePath(folder.empty() ? std::string(".") : folder, &wide)) {
    return EILSEQ;
  }
  const HANDLE handle = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return LastError();
  }
  const int result = ::FlushFileBuffers(handle) ? 0 : LastError();
  ::CloseHandle(handle);
  return result;
}

int SyncFileSystem(const std::string& /*folder*/) {
  // Flushing a whole volume needs administrator rights on Windows; callers flush each file.
  return ENOTSUP;
}

// error may be null here. The handle is left open for the caller.
FileHandle OpenFolder(const std::string& path, int* error) {
  std::wstring wide;
  if (!win32::WidePath(path.empty() ? std::string(".") : path, &wide)) {
    if (error != nullptr) {
      *error = EILSEQ;
    }
    return kInvalidHandle;
  }
  const HANDLE handle = ::CreateFileW(wide.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    if (error != nullptr) {
      *error = LastError();
    }
    return kInvalidHandle;
  }
  return win32::FileHandleOf(handle);
}

int SyncFileSystem(FileHandle /*folder*/) {
  return ENOTSUP;  // as above
}

// Without backup semantics a folder cannot be opened here, and a link is opened itself, not its
// target.
int SyncFileAt(const std::string& path) {
  std::wstring wide;
  if (!win32::WidePath(path, &wide)) {
    return EILSEQ;
  }
  // FlushFileBuffers needs a handle with write access; opening one changes nothing in the file.
  const HANDLE handle = ::CreateFileW(
      wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return LastError();
  }
  const int result = ::FlushFileBuffers(handle) ? 0 : LastError();
  ::CloseHandle(handle);
  return result;
}

// CREATE_NEW fails with ERROR_FILE_EXISTS, read as EEXIST, when anything already stands at path.
// Unlike OpenFolder, error must not be null.
FileHandle CreateNewFile(const std::string& path, int* error) {
  std::wstring wide;
  if (!win32::WidePath(path, &wide)) {
    *error = EILSEQ;
    return kInvalidHandle;
  }
  const HANDLE handle = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    *error = LastError();
    return kInvalidHandle;
  }
  *error = 0;
  return win32::FileHandleOf(handle);
}

// Returns path unchanged for invalid UTF-8, an empty path or a failing call.
std::string AbsolutePath(const std::string& path) {
  std::wstring wide;
  if (!win32::ToWide(path, &wide) || wide.empty()) {
    return path;
  }
  // When the buffer is too small, GetFullPathNameW returns the size it needs including the
  // terminator; the buffer grows to that size and the loop calls again. Example: a 300-character
  // result first returns 301, then fits on the second call, which returns 300.
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) {
      return path;
    }
    // A length below the buffer size counts characters without the terminator, so the path is
    // complete.
    if (length < full.size()) {
      full.resize(length);
      return win32::ToUtf8(full);
    }
    full.resize(length);
  }
}

}  // namespace tunelift::platform

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <random>

#include "platform/Interruption.h"
#include "platform/win32/Win32.h"
#include "platform/win32/Win32FileSystem.h"

namespace tunelift::platform {
namespace {

using win32::ErrnoOf;
using win32::FileHandleOf;
using win32::HandleOf;

// What other openers may do meanwhile: everything, as on Linux (read, write, rename, remove).
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// One ReadFile or WriteFile moves at most this much (their counts are 32-bit).
constexpr std::size_t kMostPerCall = std::size_t{1} << 30;
// Standard input, by a name that no file can have ('<' and '>' are not allowed in names).
constexpr const char* kStandardInput = "<standard input>";

FileHandle Failed(int code, int* error) {
  if (error != nullptr) {
    *error = code;
  }
  return kInvalidHandle;
}

FileHandle Opened(HANDLE handle, int* error) {
  if (error != nullptr) {
    *error = 0;
  }
  return FileHandleOf(handle);
}

bool IsFolder(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The errno value of a failed CreateFileW on `path`: a folder that cannot be opened as a file is
// EISDIR, as on Linux.
int OpenError(const std::wstring& path) {
  const DWORD error = ::GetLastError();
  return error == ERROR_ACCESS_DENIED && IsFolder(path) ? EISDIR : ErrnoOf(error);
}

// Six letters or digits for a unique name.
std::string UniquePart() {
  static std::mutex mutex;
  static std::mt19937_64 random{
      std::random_device{}() ^ (std::uint64_t{::GetCurrentProcessId()} << 32) ^ ::GetTickCount64()};
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  const std::lock_guard lock(mutex);
  std::string part(6, ' ');
  for (char& c : part) {
    c = kLetters[random() % (sizeof kLetters - 1)];
  }
  return part;
}

// Creates a new file at `path` (CREATE_NEW) for reading and writing with `flags`.
HANDLE CreateNew(const std::string& path, DWORD flags, int* error) {
  std::wstring wide;
  if (!win32::WidePath(path, &wide)) {
    *error = EILSEQ;
    return INVALID_HANDLE_VALUE;
  }
  const HANDLE handle = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll,
                                      nullptr, CREATE_NEW, flags, nullptr);
  *error = handle == INVALID_HANDLE_VALUE ? OpenError(wide) : 0;
  return handle;
}

// Tries names from `pattern` (its last six characters replaced) until one is new.
HANDLE CreateUniqueName(const std::string& pattern, DWORD flags, std::string* path, int* error) {
  constexpr std::size_t kUnique = 6;
  if (pattern.size() < kUnique || pattern.compare(pattern.size() - kUnique, kUnique, "XXXXXX")) {
    *error = EINVAL;
    return INVALID_HANDLE_VALUE;
  }
  constexpr int kAttempts = 100;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::string name = pattern.substr(0, pattern.size() - kUnique) + UniquePart();
    const HANDLE handle = CreateNew(name, flags, error);
    if (handle != INVALID_HANDLE_VALUE) {
      *path = std::move(name);
      return handle;
    }
    if (*error != EEXIST) {
      break;
    }
  }
  return INVALID_HANDLE_VALUE;
}

}  // namespace

FileHandle Win32FileSystem::OpenForReading(const std::string& path, int* error) {
  if (path == kStandardInput) {
    // A handle of its own, so that closing it leaves the process's standard input open.
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    HANDLE copy = INVALID_HANDLE_VALUE;
    if (input == nullptr || input == INVALID_HANDLE_VALUE ||
        !::DuplicateHandle(::GetCurrentProcess(), input, ::GetCurrentProcess(), &copy, 0, FALSE,
                           DUPLICATE_SAME_ACCESS)) {
      return Failed(EBADF, error);
    }
    return Opened(copy, error);
  }
  std::wstring wide;
  if (!win32::WidePath(path, &wide)) {
    return Failed(ENOENT, error);  // no file has a name that is not UTF-16
  }
  const HANDLE handle = ::CreateFileW(wide.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return Failed(OpenError(wide), error);
  }
  return Opened(handle, error);
}

FileHandle Win32FileSystem::Create(const std::string& path, CreateMode mode, int* error) {
  std::wstring wide;
  if (!win32::WidePath(path, &wide)) {
    return Failed(EILSEQ, error);
  }
  // Opened without truncating first: what stands there may be a device (NUL, CON, COM1 in any
  // folder), a pipe or a console, which never counts as a file. A regular file found there is
  // truncated once that is known (CREATE_ALWAYS would also refuse hidden files).
  const HANDLE handle = ::CreateFileW(wide.c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                      mode == CreateMode::kNew ? CREATE_NEW : OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return Failed(OpenError(wide), error);
  }
  const bool existed = ::GetLastError() == ERROR_ALREADY_EXISTS;
  if (::GetFileType(handle) != FILE_TYPE_DISK) {
    ::CloseHandle(handle);
    return Failed(EEXIST, error);  // something that is not a file stands there
  }
  if (mode == CreateMode::kAlways && existed) {
    FILE_END_OF_FILE_INFO end{};
    if (!::SetFileInformationByHandle(handle, FileEndOfFileInfo, &end, sizeof end)) {
      const int code = ErrnoOf(::GetLastError());
      ::CloseHandle(handle);
      return Failed(code, error);
    }
  }
  return Opened(handle, error);
}

FileHandle Win32FileSystem::CreateTemporary(const std::string& folder, int* error) {
  std::string pattern = folder.empty() ? std::string(".") : folder;
  if (pattern.back() != '/' && pattern.back() != '\\') {
    pattern += '\\';
  }
  pattern += ".tunelift-XXXXXX";
  std::string path;
  int code = 0;
  // The system removes the file when its handle is closed, however the program ends.
  const HANDLE handle = CreateUniqueName(
      pattern, FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, &path,
      &code);
  if (handle == INVALID_HANDLE_VALUE) {
    return Failed(code, error);
  }
  return Opened(handle, error);
}

FileHandle Win32FileSystem::CreateUnique(const std::string& pattern, std::string* path,
                                         int* error) {
  int code = 0;
  const HANDLE handle = CreateUniqueName(pattern, FILE_ATTRIBUTE_NORMAL, path, &code);
  if (handle == INVALID_HANDLE_VALUE) {
    return Failed(code, error);
  }
  return Opened(handle, error);
}

PathKind Win32FileSystem::Kind(const std::string& path) {
  int error = 0;
  const HANDLE handle = win32::OpenForAttributes(path, true, &error);
  if (handle != INVALID_HANDLE_VALUE) {
    BY_HANDLE_FILE_INFORMATION information{};
    const bool regular = ::GetFileType(handle) == FILE_TYPE_DISK &&
                         ::GetFileInformationByHandle(handle, &information) &&
                         (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    ::CloseHandle(handle);
    return regular ? PathKind::kRegular : PathKind::kOther;
  }
  if (error == ENOENT || error == EILSEQ || error == EINVAL) {
    // Nothing there, or a link that leads nowhere.
    const HANDLE link = win32::OpenForAttributes(path, false, &error);
    if (link == INVALID_HANDLE_VALUE) {
      return PathKind::kNone;
    }
    ::CloseHandle(link);
    return PathKind::kOther;
  }
  // Something that cannot be opened even for its attributes (a file opened by another program
  // without sharing): told by its attributes alone.
  std::wstring wide;
  win32::WidePath(path, &wide);
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return PathKind::kNone;
  }
  return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0
             ? PathKind::kRegular
             : PathKind::kOther;
}

bool Win32FileSystem::Rename(const std::string& from, const std::string& to, bool replace,
                             int* error) {
  std::wstring wideFrom;
  std::wstring wideTo;
  if (!win32::WidePath(from, &wideFrom) || !win32::WidePath(to, &wideTo)) {
    if (error != nullptr) {
      *error = EILSEQ;
    }
    return false;
  }
  // Write-through: the new name is on the disk when the call returns.
  const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
  const bool moved = ::MoveFileExW(wideFrom.c_str(), wideTo.c_str(), flags);
  if (error != nullptr) {
    *error = moved ? 0 : ErrnoOf(::GetLastError());
  }
  return moved;
}

bool Win32FileSystem::Remove(const std::string& path) {
  std::wstring wide;
  return win32::WidePath(path, &wide) && ::DeleteFileW(wide.c_str());
}

std::int64_t Win32FileSystem::Read(FileHandle handle, std::uint8_t* data, std::size_t size) {
  const HANDLE file = HandleOf(handle);
  const DWORD type = ::GetFileType(file);
  const bool waits = type == FILE_TYPE_PIPE || type == FILE_TYPE_CHAR;
  if (waits && !win32::BeginInterruptibleWait()) {
    errno = EINTR;
    return -1;
  }
  std::size_t done = 0;
  DWORD failure = ERROR_SUCCESS;
  while (done < size) {
    DWORD got = 0;
    const DWORD wanted = static_cast<DWORD>(std::min(size - done, kMostPerCall));
    if (!::ReadFile(file, data + done, wanted, &got, nullptr)) {
      failure = ::GetLastError();
      break;
    }
    done += got;
    if (got == 0 || waits) {
      break;  // the end, or what a pipe had: a pipe may give less before its end
    }
  }
  if (waits) {
    win32::EndInterruptibleWait();
    if (done == 0 && InterruptSignal().load() != 0) {
      errno = EINTR;  // a read that the interruption ended, whatever it returned
      return -1;
    }
  }
  // The writer of a pipe closed its end: that is the end of the input, not a failure.
  if (failure == ERROR_SUCCESS || failure == ERROR_BROKEN_PIPE || failure == ERROR_HANDLE_EOF ||
      done > 0) {
    return static_cast<std::int64_t>(done);
  }
  errno = ErrnoOf(failure);
  return -1;
}

std::size_t Win32FileSystem::Write(FileHandle handle, const std::uint8_t* data, std::size_t size) {
  const HANDLE file = HandleOf(handle);
  std::size_t done = 0;
  while (done < size) {
    DWORD put = 0;
    const DWORD wanted = static_cast<DWORD>(std::min(size - done, kMostPerCall));
    if (!::WriteFile(file, data + done, wanted, &put, nullptr) || put == 0) {
      errno = ErrnoOf(::GetLastError());
      break;
    }
    done += put;
  }
  return done;
}

bool Win32FileSystem::Seek(FileHandle handle, std::int64_t offset) {
  LARGE_INTEGER to{};
  to.QuadPart = offset;
  LARGE_INTEGER now{};
  return offset >= 0 && ::SetFilePointerEx(HandleOf(handle), to, &now, FILE_BEGIN) &&
         now.QuadPart == offset;
}

std::int64_t Win32FileSystem::Size(FileHandle handle) {
  const HANDLE file = HandleOf(handle);
  LARGE_INTEGER size{};
  if (::GetFileType(file) != FILE_TYPE_DISK || !::GetFileSizeEx(file, &size)) {
    return -1;
  }
  return size.QuadPart;
}

bool Win32FileSystem::Close(FileHandle handle) {
  return ::CloseHandle(HandleOf(handle));
}

bool Win32FileSystem::IsSameFile(const std::string& path, FileHandle handle) {
  int error = 0;
  const HANDLE byPath = win32::OpenForAttributes(path, true, &error);
  if (byPath == INVALID_HANDLE_VALUE) {
    return false;
  }
  FileIdentity pathIdentity;
  FileIdentity handleIdentity;
  bool same = false;
  if (win32::IdentityOfHandle(byPath, &pathIdentity) == 0 &&
      win32::IdentityOfHandle(HandleOf(handle), &handleIdentity) == 0) {
    same = pathIdentity == handleIdentity;
  } else {
    // A file system without file ids: the final paths of both, which the system resolves.
    const auto finalPath = [](HANDLE file) {
      std::wstring text(32768, L'\0');
      const DWORD length =
          ::GetFinalPathNameByHandleW(file, text.data(), static_cast<DWORD>(text.size()), 0);
      text.resize(length < text.size() ? length : 0);
      return text;
    };
    const std::wstring a = finalPath(byPath);
    const std::wstring b = finalPath(HandleOf(handle));
    same = !a.empty() && ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
  }
  ::CloseHandle(byPath);
  return same;
}

FileSystem& SystemFiles() {
  static Win32FileSystem files;
  return files;
}

const char* StandardInputPath() {
  return kStandardInput;
}

}  // namespace tunelift::platform

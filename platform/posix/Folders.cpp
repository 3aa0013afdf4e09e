/*
 * Thin wrappers over POSIX calls for folders, file kinds, identities, status, syncing and file
 * creation, most of which report failure as the errno value and success as 0. Result turns a
 * call's 0/-1 return into that form, and WithOpened opens a descriptor with O_CLOEXEC, runs one
 * call on it and closes it. ListFolder, KindAt and StatusOf share KindOfMode to map a mode to an
 * EntryKind, and the identity and status functions share IdentityOfStatus.
 */
#include "platform/Folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tunelift::platform {
namespace {

// Meant for calls that return 0 or -1 with errno set, so it must run right after the call, before
// anything else can change errno.
int Result(int result) {
  return result == 0 ? 0 : errno;
}

FileIdentity IdentityOfStatus(const struct stat& status) {
  // The identity is the device and inode pair; the third field is always 0 here.
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino), 0};
}

EntryKind KindOfMode(mode_t mode) {
  if (S_ISREG(mode)) {
    return EntryKind::kRegular;
  }
  if (S_ISDIR(mode)) {
    return EntryKind::kFolder;
  }
  // Only modes from lstat or fstatat without following can give kLink, since stat reports the
  // link's target.
  return S_ISLNK(mode) ? EntryKind::kLink : EntryKind::kOther;
}

// Runs `call` on a descriptor of `path` opened with `flags`, closing it after.
template <typename Call>
int WithOpened(const std::string& path, int flags, Call call) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) {
    return errno;
  }
  const int result = call(fd);
  ::close(fd);
  return result;
}

FileStatus StatusOfStat(const struct stat& status) {
  FileStatus result;
  result.kind = KindOfMode(status.st_mode);
  // Only regular files carry a size; folders, links and others get 0.
  result.size = S_ISREG(status.st_mode) ? static_cast<std::uint64_t>(status.st_size) : 0;
  // Seconds and nanoseconds are joined into one count, e.g. 2 s and 5 ns give 2000000005.
  result.modifiedNs =
      static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
  result.identity = IdentityOfStatus(status);
  return result;
}

}  // namespace

int MakeFolder(const std::string& path) {
  return Result(::mkdir(path.c_str(), 0777));
}

int RemoveFolder(const std::string& path) {
  const int result = Result(::rmdir(path.c_str()));
  return result == EEXIST ? ENOTEMPTY : result;  // POSIX allows either for a folder in use
}

int ListFolder(const std::string& path, std::vector<FolderEntry>* entries) {
  // Cleared first, so a folder that cannot be opened leaves it empty, while a readdir error keeps
  // the entries read so far.
  entries->clear();
  DIR* folder = ::opendir(path.c_str());
  if (folder == nullptr) {
    return errno;
  }
  int result = 0;
  for (;;) {
    // readdir returns null both at the end and on error; only errno, reset here, tells them apart,
    // so the end gives 0.
    errno = 0;
    const dirent* entry = ::readdir(folder);
    if (entry == nullptr) {
      result = errno;
      break;
    }
    const std::string name = entry->d_name;
    if (name == "." || name == "..") {
      continue;
    }
    EntryKind kind;
    switch (entry->d_type) {
      case DT_REG:
        kind = EntryKind::kRegular;
        break;
      case DT_DIR:
        kind = EntryKind::kFolder;
        break;
      case DT_LNK:
        kind = EntryKind::kLink;
        break;
      case DT_UNKNOWN: {
        // A file system that does not say: asked of the entry itself.
        struct stat status {};
        // Asked relative to the open folder and without following links, so a link is reported as
        // kLink.
        if (::fstatat(::dirfd(folder), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
          // The entry is skipped and the listing goes on without an error.
          continue;  // gone meanwhile
        }
        kind = KindOfMode(status.st_mode);
        break;
      }
      default:
        kind = EntryKind::kOther;
    }
    entries->push_back({name, kind});
  }
  ::closedir(folder);
  return result;
}

EntryKind KindAt(const std::string& path) {
  struct stat status {};
  // Links are not followed, so a link is kLink whatever it points to; any failure, not only a
  // missing path, gives kNone.
  return ::lstat(path.c_str(), &status) == 0 ? KindOfMode(status.st_mode) : EntryKind::kNone;
}

int IdentityOf(const std::string& path, FileIdentity* identity) {
  struct stat status {};
  // Unlike KindAt and StatusOf with followLinks false, this follows links and identifies the
  // target.
  if (::stat(path.c_str(), &status) != 0) {
    return errno;
  }
  *identity = IdentityOfStatus(status);
  return 0;
}

int IdentityOf(FileHandle handle, FileIdentity* identity) {
  struct stat status {};
  if (::fstat(handle, &status) != 0) {
    return errno;
  }
  *identity = IdentityOfStatus(status);
  return 0;
}

int StatusOf(const std::string& path, bool followLinks, FileStatus* status) {
  struct stat information {};
  if ((followLinks ? ::stat(path.c_str(), &information) : ::lstat(path.c_str(), &information)) !=
      0) {
    return errno;
  }
  *status = StatusOfStat(information);
  return 0;
}

int StatusOf(FileHandle handle, FileStatus* status) {
  struct stat information {};
  if (::fstat(handle, &information) != 0) {
    return errno;
  }
  *status = StatusOfStat(information);
  return 0;
}

int SyncFile(FileHandle handle) {
  return Result(::fsync(handle));
}

int SyncFolder(const std::string& folder) {
  return WithOpened(folder, O_RDONLY | O_DIRECTORY, [](int fd) { return Result(::fsync(fd)); });
}

int SyncFileSystem(const std::string& folder) {
  // syncfs flushes the whole file system that holds the folder, not just the folder.
  return WithOpened(folder, O_RDONLY | O_DIRECTORY, [](int fd) { return Result(::syncfs(fd)); });
}

FileHandle OpenFolder(const std::string& path, int* error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The error pointer may be null here, unlike in CreateNewFile, which always writes through it.
  if (fd < 0 && error != nullptr) {
    *error = errno;
  }
  return fd < 0 ? kInvalidHandle : fd;
}

int SyncFileSystem(FileHandle folder) {
  return Result(::syncfs(folder));
}

int SyncFileAt(const std::string& path) {
  // O_NOFOLLOW makes a link at the path fail instead of syncing its target.
  return WithOpened(path, O_RDONLY | O_NOFOLLOW, [](int fd) { return Result(::fsync(fd)); });
}

FileHandle CreateNewFile(const std::string& path, int* error) {
  // O_EXCL with O_CREAT fails with EEXIST when anything, a link included, is already at the path.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  *error = fd < 0 ? errno : 0;
  return fd < 0 ? kInvalidHandle : fd;
}

std::string AbsolutePath(const std::string& path) {
  if (!path.empty() && path.front() == '/') {
    return path;
  }
  std::string current(4096, '\0');
  // ERANGE means the buffer was too small, so it doubles (4096, 8192, ...); any other failure
  // returns the relative path unchanged.
  while (::getcwd(current.data(), current.size()) == nullptr) {
    if (errno != ERANGE) {
      return path;
    }
    current.resize(current.size() * 2);
  }
  // getcwd writes a NUL-terminated name, so everything after the first NUL is dropped.
  current.resize(current.find('\0'));
  // A separator is added only when missing: "/" and "a" give "/a", "/home/u" and "a" give
  // "/home/u/a".
  return current + (current.back() == '/' ? "" : "/") + path;
}

}  // namespace tunelift::platform

// Folders, what stands at a path, the identity of files and their durability: what archive mode
// does beside the engine's own files. Errors are errno values (on Windows mapped from the
// system's error codes); 0 means success. Paths are as FileSystem.h says.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/FileSystem.h"

namespace tunelift::platform {

// What stands at a path, a link not followed.
enum class EntryKind {
  kNone,     // nothing
  kRegular,  // a regular file
  kFolder,   // a folder
  kLink,     // a symbolic link (on Windows also a junction)
  kOther,    // a FIFO, a device, a socket
};

// Which file a name or a handle leads to: the device and inode on Linux, the volume serial number
// and the file's 128-bit id on Windows. Two names are one file when their identities are equal.
// An identity that could not be told (all zeros) is the same as no other, itself included.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t fileLow = 0;
  std::uint64_t fileHigh = 0;
  bool Known() const { return fileLow != 0 || fileHigh != 0 || volume != 0; }
  friend bool operator==(const FileIdentity& a, const FileIdentity& b) {
    return a.Known() && a.volume == b.volume && a.fileLow == b.fileLow && a.fileHigh == b.fileHigh;
  }
};

// What archive mode keeps of a file to know it again: its kind, size, time of the last change of
// its bytes (nanoseconds since 1970, UTC) and identity.
struct FileStatus {
  EntryKind kind = EntryKind::kNone;
  std::uint64_t size = 0;  // of a regular file; 0 for anything else
  std::int64_t modifiedNs = 0;
  FileIdentity identity;
};

struct FolderEntry {
  std::string name;  // without the folder
  EntryKind kind;    // the entry itself, a link not followed
};

// Makes one folder; its parent must exist (ENOENT otherwise); EEXIST when anything stands at the
// path already.
int MakeFolder(const std::string& path);
// Removes an empty folder (ENOTEMPTY when it holds anything).
int RemoveFolder(const std::string& path);
// The entries of a folder, in no particular order, without "." and "..".
int ListFolder(const std::string& path, std::vector<FolderEntry>* entries);
// What stands at `path` itself (a link is not followed).
EntryKind KindAt(const std::string& path);
// The identity of the file or folder at `path`, links followed.
int IdentityOf(const std::string& path, FileIdentity* identity);
// The identity of a file that SystemFiles() has open.
int IdentityOf(FileHandle handle, FileIdentity* identity);
// The status of what stands at `path`: with `followLinks` of what a link leads to, without it of
// the link itself (kind kLink).
int StatusOf(const std::string& path, bool followLinks, FileStatus* status);
// The status of a file that SystemFiles() has open.
int StatusOf(FileHandle handle, FileStatus* status);

// Makes the bytes of a file that SystemFiles() has open durable (fsync; FlushFileBuffers).
int SyncFile(FileHandle handle);
// Makes the names in a folder durable: those made, removed or renamed in it (fsync of the folder;
// on Windows FlushFileBuffers on the folder, where the file system allows it, else EINVAL).
int SyncFolder(const std::string& folder);
// Makes everything written to the file system that holds `folder` durable at once (syncfs).
// Windows cannot do that without administrator rights: there it fails with ENOTSUP, and a caller
// makes each file durable with SyncFile instead.
int SyncFileSystem(const std::string& folder);
// Opens a folder, to sync its file system later through the handle (close it with
// SystemFiles().Close). Opened before the files written there, a Linux syncfs through it also
// reports a write-back error that came meanwhile.
FileHandle OpenFolder(const std::string& path, int* error);
// SyncFileSystem of the file system that holds the open folder; ENOTSUP on Windows.
int SyncFileSystem(FileHandle folder);
// Makes the bytes of the regular file at `path` durable (fsync; FlushFileBuffers), changing
// nothing in it.
int SyncFileAt(const std::string& path);

// A new regular file at `path`, open for reading and writing through SystemFiles() (O_CREAT |
// O_EXCL, never through a link, mode 0666 narrowed by the umask; CREATE_NEW). EEXIST when anything
// stands at the path.
FileHandle CreateNewFile(const std::string& path, int* error);

// `path` made absolute against the current folder, with the platform's separators (the
// current folder joined with a separator on Linux, GetFullPathNameW on Windows); `path`
// itself when that fails.
std::string AbsolutePath(const std::string& path);

}  // namespace tunelift::platform

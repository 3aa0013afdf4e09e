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
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t fileLow = 0;
  std::uint64_t fileHigh = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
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

// Makes the bytes of a file that SystemFiles() has open durable (fsync; FlushFileBuffers).
int SyncFile(FileHandle handle);
// Makes the names in a folder durable: those made, removed or renamed in it (fsync of the folder;
// on Windows FlushFileBuffers on the folder, where the file system allows it, else EINVAL).
int SyncFolder(const std::string& folder);
// Makes everything written to the file system that holds `folder` durable at once (syncfs).
// Windows cannot do that without administrator rights: there it fails with ENOTSUP, and a caller
// makes each file durable with SyncFile instead.
int SyncFileSystem(const std::string& folder);

}  // namespace tunelift::platform

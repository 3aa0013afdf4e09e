/*
 * Keeps every file as a byte vector in a map keyed by path, and every open handle as an OpenFile
 * (path, position, flags) in a second map keyed by a handle number. Reads, writes and size queries
 * look the handle up, then reach the bytes through the path it was opened with. The fault settings
 * (limits, failing reads, claimed sizes, streams, special and read-only paths) are lists and maps
 * keyed by path that the FileSystem methods consult on every call, so they may be set before or
 * after the file exists.
 */
#include "platform/MemoryFileSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tunelift::platform {

void MemoryFileSystem::PutFile(const std::string& path, Bytes contents) {
  // Replaces any earlier contents; handles already open keep their position, so one past the new
  // end reads 0.
  files_[path] = std::move(contents);
}

bool MemoryFileSystem::Exists(const std::string& path) const {
  return files_.contains(path);
}

const MemoryFileSystem::Bytes& MemoryFileSystem::Contents(const std::string& path) const {
  // Static, so the reference returned for a missing path outlives the call.
  static const Bytes empty;
  const auto found = files_.find(path);
  return found == files_.end() ? empty : found->second;
}

std::vector<std::string> MemoryFileSystem::Paths() const {
  // Taken in map order, so the list comes out sorted as std::string compares.
  std::vector<std::string> paths;
  for (const auto& [path, bytes] : files_) {
    if (path.empty() || path[0] != '\x01') {  // unnamed files are not listed
      paths.push_back(path);
    }
  }
  return paths;
}

void MemoryFileSystem::AddFolder(const std::string& folder) {
  // Only membership is checked later, so adding a folder twice changes nothing.
  folders_.push_back(folder);
}

void MemoryFileSystem::LimitFileSize(const std::string& path, std::uint64_t limit) {
  // A later call for the same path replaces the limit.
  limits_[path] = limit;
}

void MemoryFileSystem::MakeReadOnly(const std::string& path) {
  readOnly_.push_back(path);
}

void MemoryFileSystem::FailReadsAt(const std::string& path, std::uint64_t offset) {
  failingReads_[path] = offset;
}

void MemoryFileSystem::ClaimSize(const std::string& path, std::uint64_t size) {
  claimedSizes_[path] = size;
}

void MemoryFileSystem::MakeStream(const std::string& path) {
  streams_.push_back(path);
}

void MemoryFileSystem::MakeSpecial(const std::string& path) {
  special_.push_back(path);
  // Also puts an empty entry, so Exists and OpenForReading see the path; Kind checks special_
  // first and reports kOther.
  files_[path];
}

namespace {

// Linear membership test over one of the path lists.
bool Listed(const std::vector<std::string>& list, const std::string& path) {
  return std::find(list.begin(), list.end(), path) != list.end();
}

}  // namespace

bool MemoryFileSystem::FolderExists(const std::string& path) const {
  if (folders_.empty()) {
    return true;
  }
  // The folder is everything up to and including the last '/': "out/a.mid" gives "out/", so
  // folders must be added with their trailing slash; a path without '/' gives "" (npos + 1 is 0).
  const std::string folder = path.substr(0, path.rfind('/') + 1);
  return std::find(folders_.begin(), folders_.end(), folder) != folders_.end();
}

MemoryFileSystem::OpenFile* MemoryFileSystem::Find(FileHandle handle) {
  const auto found = handles_.find(handle);
  return found == handles_.end() ? nullptr : &found->second;
}

FileHandle MemoryFileSystem::OpenForReading(const std::string& path, int* error) {
  if (error != nullptr) {
    *error = files_.contains(path) ? 0 : ENOENT;
  }
  if (!files_.contains(path)) {
    return kInvalidHandle;
  }
  // Handles opened here read from position 0 and are never writable; numbers start at 3 and are
  // never reused.
  handles_[nextHandle_] = OpenFile{path, 0, false};
  return nextHandle_++;
}

FileHandle MemoryFileSystem::Create(const std::string& path, CreateMode mode, int* error) {
  int code = 0;
  // The checks run in this order: an existing special path with kNew fails at the second test,
  // since MakeSpecial gave it an entry; read-only gives EACCES even for a missing file.
  if (!FolderExists(path)) {
    code = ENOENT;
  } else if (files_.contains(path) && mode == CreateMode::kNew) {
    code = EEXIST;
  } else if (Listed(special_, path)) {
    code = EEXIST;  // not a file: never replaced
  } else if (Listed(readOnly_, path)) {
    code = EACCES;
  }
  if (error != nullptr) {
    *error = code;
  }
  if (code != 0) {
    return kInvalidHandle;
  }
  // Truncates an existing file under kAlways, or makes the empty entry of a new one.
  files_[path].clear();
  handles_[nextHandle_] = OpenFile{path, 0, true};
  return nextHandle_++;
}

FileHandle MemoryFileSystem::CreateTemporary(const std::string& folder, int* error) {
  const bool exists = FolderExists(folder);
  if (error != nullptr) {
    *error = exists ? 0 : ENOENT;
  }
  if (!exists) {
    return kInvalidHandle;
  }
  // A name no caller can use: it is not listed among the files and goes with its handle.
  const std::string path = "\x01temporary " + std::to_string(++temporaries_);
  files_[path].clear();
  handles_[nextHandle_] = OpenFile{path, 0, true, true};
  return nextHandle_++;
}

FileHandle MemoryFileSystem::CreateUnique(const std::string& pattern, std::string* path,
                                          int* error) {
  std::string name;
  do {
    char suffix[8];
    // The seventh call gives "000007", so "outXXXXXX" becomes "out000007"; the modulo keeps six
    // digits, and the loop skips names already taken.
    std::snprintf(suffix, sizeof suffix, "%06d", ++uniques_ % 1000000);
    name = pattern.substr(0, pattern.size() - 6) + suffix;
  } while (files_.contains(name));
  // Create still checks the folder; on failure *path is left as it was.
  const FileHandle handle = Create(name, CreateMode::kNew, error);
  if (handle != kInvalidHandle) {
    *path = name;
  }
  return handle;
}

PathKind MemoryFileSystem::Kind(const std::string& path) {
  // Checked before files_, since a special path has an entry there too.
  if (Listed(special_, path)) {
    return PathKind::kOther;
  }
  return files_.contains(path) ? PathKind::kRegular : PathKind::kNone;
}

bool MemoryFileSystem::Rename(const std::string& from, const std::string& to, bool replace,
                              int* error) {
  int code = 0;
  if (!files_.contains(from)) {
    code = ENOENT;
  } else if (!replace && files_.contains(to)) {
    code = EEXIST;
  } else if (!FolderExists(to)) {
    code = ENOENT;
  }
  if (error != nullptr) {
    *error = code;
  }
  if (code != 0) {
    return false;
  }
  // Moved out before the erase; the assignment then replaces any contents `to` had when `replace`
  // was set.
  Bytes bytes = std::move(files_[from]);
  files_.erase(from);
  files_[to] = std::move(bytes);
  return true;
}

bool MemoryFileSystem::Remove(const std::string& path) {
  // True only when the path existed; handles open on it keep their path.
  return files_.erase(path) == 1;
}

std::int64_t MemoryFileSystem::Read(FileHandle handle, std::uint8_t* data, std::size_t size) {
  OpenFile* file = Find(handle);
  if (file == nullptr) {
    return -1;
  }
  const Bytes& bytes = files_[file->path];
  std::uint64_t end = bytes.size();
  if (const auto failing = failingReads_.find(file->path); failing != failingReads_.end()) {
    // With FailReadsAt(p, 100) on a 300-byte file, reads deliver bytes 0 to 99, then fail with EIO
    // from position 100 to 299; from 300 on they return 0.
    if (file->position >= failing->second && file->position < bytes.size()) {
      errno = EIO;  // past the end, there is nothing to fail
      return -1;
    }
    end = std::min(end, failing->second);  // the bytes before the damage come first
  }
  if (file->position >= end) {
    return 0;
  }
  const std::size_t take = std::min<std::uint64_t>(size, end - file->position);
  std::memcpy(data, bytes.data() + file->position, take);
  file->position += take;
  return static_cast<std::int64_t>(take);
}

std::size_t MemoryFileSystem::Write(FileHandle handle, const std::uint8_t* data, std::size_t size) {
  OpenFile* file = Find(handle);
  if (file == nullptr || !file->writable) {
    return 0;
  }
  std::size_t take = size;
  if (const auto limit = limits_.find(file->path); limit != limits_.end()) {
    // With limit 10, position 8 and size 5, take is 2 and the caller sees a short write; at
    // position 10 and past it, take is 0.
    take = file->position >= limit->second
               ? 0
               : std::min<std::uint64_t>(size, limit->second - file->position);
  }
  if (take == 0) {
    return 0;  // an empty file has no storage to copy into
  }
  Bytes& bytes = files_[file->path];
  if (bytes.size() < file->position + take) {
    // Grows the file only when writing past its end; a gap left by seeking past the end is filled
    // with zeros.
    bytes.resize(file->position + take);
  }
  std::memcpy(bytes.data() + file->position, data, take);
  file->position += take;
  return take;
}

bool MemoryFileSystem::Seek(FileHandle handle, std::int64_t offset) {
  OpenFile* file = Find(handle);
  if (file == nullptr || offset < 0 || Listed(streams_, file->path)) {
    return false;
  }
  // A position past the end is allowed; only streams and negative offsets are refused.
  file->position = static_cast<std::uint64_t>(offset);
  return true;
}

std::int64_t MemoryFileSystem::Size(FileHandle handle) {
  OpenFile* file = Find(handle);
  if (file == nullptr || Listed(streams_, file->path)) {
    return -1;
  }
  if (const auto claimed = claimedSizes_.find(file->path); claimed != claimedSizes_.end()) {
    // The claimed size overrides the true length, while reads still stop at the real end of the
    // bytes.
    return static_cast<std::int64_t>(claimed->second);
  }
  return static_cast<std::int64_t>(files_[file->path].size());
}

bool MemoryFileSystem::Close(FileHandle handle) {
  OpenFile* file = Find(handle);
  if (file == nullptr) {
    return false;
  }
  if (file->temporary) {
    // Temporaries disappear with their handle, as an unnamed file does.
    files_.erase(file->path);
  }
  handles_.erase(handle);
  return true;
}

bool MemoryFileSystem::IsSameFile(const std::string& path, FileHandle handle) {
  OpenFile* file = Find(handle);
  // Identity is by path string only, so two spellings of one file differ.
  return file != nullptr && file->path == path;
}

}  // namespace tunelift::platform

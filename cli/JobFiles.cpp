/*
 * Wraps another file system for one file of an archive run: reads and most calls go straight to
 * `base`, while Rename only records its request in renames_ for TakeRenames. Files made by
 * CreateUnique are tracked in outputs_, and their bytes are kept in memory until Close while they
 * fit in 64 KiB. When there is a staging folder, names in the job's folder are steered into it.
 * Writes and seeks on a tracked handle go through Put and Release, which choose between the memory
 * buffer and the real file. Close stores each output's final size in closedSizes_, and a later
 * Rename of that path copies the size into its PendingRename; mutex_ guards these three containers
 * because writes may come from another thread.
 */
#include "cli/JobFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

#include "core/Paths.h"
#include "platform/Folders.h"

namespace tunelift::cli {
namespace {

// Outputs up to this size are written when they are closed, in one go.
constexpr std::uint64_t kMostHeld = std::uint64_t{64} << 10;
// Six characters from a 62-character set give 62^6, about 5.7e10, names, and each attempt draws
// all six from one 64-bit random value.
constexpr std::size_t kUniqueLength = 6;  // the XXXXXX of a pattern
constexpr int kUniqueAttempts = 100;
constexpr char kUniqueCharacters[] =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// Names for temporary files need to be unlikely to meet, not unpredictable: kNew makes them
// unique. One seed per thread, from the system once.
std::uint64_t NextRandom() {
  // The `| 1` keeps the seed odd and so non-zero: xorshift started from a zero state would stay
  // zero forever.
  thread_local std::uint64_t state = std::random_device()() | 1;
  // xorshift64*
  state ^= state >> 12;
  state ^= state << 25;
  state ^= state >> 27;
  return state * 0x2545F4914F6CDD1DULL;
}

}  // namespace

// A staging folder has itself just been made, so with one the job counts as madeNow_ whatever was
// passed.
JobFiles::JobFiles(platform::FileSystem& base, std::string folder, bool madeNow,
                   std::string staging)
    : base_(base),
      folder_(std::move(folder)),
      madeNow_(madeNow || !staging.empty()),
      staging_(std::move(staging)) {}

std::string JobFiles::Staged(const std::string& path) const {
  if (staging_.empty() || path.compare(0, folder_.size(), folder_) != 0) {
    return path;
  }
  // With folder_ "a/", the path "a/x.mp3" becomes staging_, the separator, then "x.mp3"; paths
  // outside folder_ come back unchanged.
  return staging_ + kPathSeparator + path.substr(folder_.size());
}

JobFiles::~JobFiles() = default;

// Only the handle opened last is remembered as the input, and its status is read once here, so
// Size and OpenedInput need no further system call; a non-regular input gets size -1 and no stamp.
platform::FileHandle JobFiles::OpenForReading(const std::string& path, int* error) {
  const platform::FileHandle handle = base_.OpenForReading(path, error);
  platform::FileStatus info;
  if (handle != platform::kInvalidHandle && platform::StatusOf(handle, &info) == 0) {
    input_ = handle;
    const bool regular = info.kind == platform::EntryKind::kRegular;
    inputSize_ = regular ? static_cast<std::int64_t>(info.size) : -1;
    if (regular) {
      inputStamp_ = InputStamp{info.size, info.modifiedNs};
    }
  }
  return handle;
}

platform::FileHandle JobFiles::Create(const std::string& path, platform::CreateMode mode,
                                      int* error) {
  return base_.Create(path, mode, error);
}

platform::FileHandle JobFiles::CreateTemporary(const std::string& folder, int* error) {
  // With staging, a temporary asked for in the job's folder is made in the staging folder instead;
  // any other folder is passed through unchanged.
  return base_.CreateTemporary(
      folder == folder_ && !staging_.empty() ? staging_ + kPathSeparator : folder, error);
}

platform::FileHandle JobFiles::CreateUnique(const std::string& pattern, std::string* path,
                                            int* error) {
  // A pattern shorter than its six placeholder characters has nowhere to put them, so it fails
  // with EINVAL.
  if (pattern.size() < kUniqueLength) {
    *error = EINVAL;
    return platform::kInvalidHandle;
  }
  std::string name = pattern;
  const std::size_t unique = name.size() - kUniqueLength;
  // The length test leaves at least one character of name between the dot and the ".XXXXXX" tail.
  // Example: folder_ "out/" (4 bytes) and pattern "out/.audio.mp3.XXXXXX" (21 bytes) take
  // substr(5, 21 - 4 - 2 - 6 = 9), which is "audio.mp3".
  if (!staging_.empty() && pattern.compare(0, folder_.size() + 1, folder_ + ".") == 0 &&
      pattern.size() > folder_.size() + 2 + kUniqueLength) {
    // ".audio.mp3.XXXXXX" in the job's folder: "audio.mp3" in the staging folder, whose name
    // keeps what it holds from view until it is whole.
    name = staging_ + kPathSeparator +
           pattern.substr(folder_.size() + 1, pattern.size() - folder_.size() - 2 - kUniqueLength);
    // No random name is tried here: when this fixed name cannot be created, the error from
    // CreateNewFile is returned as it stands.
    const platform::FileHandle fd = platform::CreateNewFile(name, error);
    if (fd == platform::kInvalidHandle) {
      return platform::kInvalidHandle;
    }
    *path = name;
    *error = 0;
    const std::lock_guard lock(mutex_);
    // Registering the handle in outputs_ is what sends later writes, seeks and the close of it
    // through the in-memory buffer.
    outputs_[fd] = Output{name, {}, true, 0, 0};
    return fd;
  }
  for (int attempt = 0; attempt < kUniqueAttempts; ++attempt) {
    std::uint64_t bits = NextRandom();
    // Each character takes the value modulo 62, and the value is then divided by 62; sizeof counts
    // the string's terminating NUL, hence the - 1.
    for (std::size_t i = 0; i < kUniqueLength; ++i, bits /= sizeof kUniqueCharacters - 1) {
      name[unique + i] = kUniqueCharacters[bits % (sizeof kUniqueCharacters - 1)];
    }
    // The mode that the output will have (the umask narrows it); no chmod needed afterwards.
    const platform::FileHandle fd = platform::CreateNewFile(name, error);
    if (fd != platform::kInvalidHandle) {
      *path = name;
      *error = 0;
      const std::lock_guard lock(mutex_);
      outputs_[fd] = Output{name, {}, true, 0, 0};
      return fd;
    }
    // Only a name collision is worth another draw; any other failure stops at once, with *error as
    // CreateNewFile set it.
    if (*error != EEXIST) {
      break;
    }
  }
  return platform::kInvalidHandle;
}

platform::PathKind JobFiles::Kind(const std::string& path) {
  lastKindPath_ = path;
  // Only names directly in the folder, with no separator after its prefix, are known to be free;
  // deeper paths and other folders are asked of the system.
  if (madeNow_ && path.size() > folder_.size() && path.compare(0, folder_.size(), folder_) == 0 &&
      path.find_first_of(kPathSeparators, folder_.size()) == std::string::npos) {
    lastKind_ = platform::PathKind::kNone;  // nothing stands in a folder just made
    return lastKind_;
  }
  const platform::EntryKind kind = platform::KindAt(path);
  if (kind == platform::EntryKind::kNone) {
    lastKind_ = platform::PathKind::kNone;
  } else {
    // A symbolic link, even to a file, is no output of the program's own: nothing to keep and
    // nothing to replace.
    lastKind_ = kind == platform::EntryKind::kRegular ? platform::PathKind::kRegular
                                                      : platform::PathKind::kOther;
  }
  return lastKind_;
}

bool JobFiles::Rename(const std::string& from, const std::string& to, bool replace, int* error) {
  const std::lock_guard lock(mutex_);
  const auto closed = closedSizes_.find(from);
  // Nothing on disk changes here and the call always succeeds. The size is the one recorded when
  // `from` was closed, or 0 if it has not been closed yet.
  renames_.push_back({from, to, replace, closed == closedSizes_.end() ? 0 : closed->second});
  if (error != nullptr) {
    *error = 0;
  }
  return true;
}

bool JobFiles::Remove(const std::string& path) {
  return base_.Remove(path);
}

std::int64_t JobFiles::Read(platform::FileHandle handle, std::uint8_t* data, std::size_t size) {
  return base_.Read(handle, data, size);
}

// The held bytes go out in one write, and nothing reached the real file while holding, so they
// land from its start. The file position is then moved to the engine's position, which a seek back
// may have left inside them: 100 bytes held at position 40 writes 100 bytes, then seeks to 40.
bool JobFiles::Release(platform::FileHandle handle, Output& output) {
  output.holding = false;
  const std::vector<std::uint8_t> held = std::move(output.held);
  if (!held.empty() && base_.Write(handle, held.data(), held.size()) != held.size()) {
    return false;
  }
  return output.position == held.size() ||
         base_.Seek(handle, static_cast<std::int64_t>(output.position));
}

std::size_t JobFiles::Put(platform::FileHandle handle, Output& output,
                          std::span<const platform::WritePiece> pieces) {
  std::uint64_t total = 0;
  for (const platform::WritePiece& piece : pieces) {
    total += piece.size;
  }
  // Bytes stay in memory only while the whole write still ends within 64 KiB. At position 65000, a
  // write of 1000 bytes would end at 66000, so the buffer is released and this write and all later
  // ones go to the file.
  if (output.holding && output.position + total <= kMostHeld) {
    const std::uint64_t end = output.position + total;
    if (output.held.size() < end) {
      output.held.resize(end);  // bytes skipped by a seek read as zeros, as in a file
    }
    for (const platform::WritePiece& piece : pieces) {
      if (piece.size > 0) {
        std::memcpy(output.held.data() + output.position, piece.data, piece.size);
        output.position += piece.size;
      }
    }
    // end keeps the furthest byte ever written, so a seek back followed by a shorter rewrite does
    // not shrink the size.
    output.end = std::max(output.end, output.position);
    return total;
  }
  if (output.holding && !Release(handle, output)) {
    return 0;
  }
  // A short write advances the position only by what was written, and that count is what is
  // returned.
  const std::size_t put = pieces.size() == 1 ? base_.Write(handle, pieces[0].data, pieces[0].size)
                                             : base_.WritePieces(handle, pieces);
  output.position += put;
  output.end = std::max(output.end, output.position);
  return put;
}

std::size_t JobFiles::Write(platform::FileHandle handle, const std::uint8_t* data,
                            std::size_t size) {
  const platform::WritePiece piece{data, size};
  return WritePieces(handle, std::span(&piece, 1));
}

std::size_t JobFiles::WritePieces(platform::FileHandle handle,
                                  std::span<const platform::WritePiece> pieces) {
  {
    const std::lock_guard lock(mutex_);
    const auto output = outputs_.find(handle);
    if (output != outputs_.end()) {
      // Put runs with mutex_ held, so a writing thread and a closing one never touch the same
      // Output at once.
      return Put(handle, output->second, pieces);
    }
  }
  return pieces.size() == 1 ? base_.Write(handle, pieces[0].data, pieces[0].size)
                            : base_.WritePieces(handle, pieces);
}

bool JobFiles::Seek(platform::FileHandle handle, std::int64_t offset) {
  {
    const std::lock_guard lock(mutex_);
    const auto found = outputs_.find(handle);
    if (found != outputs_.end()) {
      Output& output = found->second;
      if (offset < 0) {
        return false;
      }
      // While holding, a seek within the limit only moves the position; a seek past it first
      // flushes the buffer, then moves the real file.
      if (output.holding && static_cast<std::uint64_t>(offset) <= kMostHeld) {
        output.position = static_cast<std::uint64_t>(offset);
        return true;
      }
      if (output.holding && !Release(handle, output)) {
        return false;
      }
      if (!base_.Seek(handle, offset)) {
        return false;
      }
      output.position = static_cast<std::uint64_t>(offset);
      return true;
    }
  }
  return base_.Seek(handle, offset);
}

std::int64_t JobFiles::Size(platform::FileHandle handle) {
  return handle == input_ ? inputSize_ : base_.Size(handle);
}

bool JobFiles::Close(platform::FileHandle handle) {
  bool written = true;
  {
    const std::lock_guard lock(mutex_);
    const auto found = outputs_.find(handle);
    if (found != outputs_.end()) {
      Output& output = found->second;
      // The small file reaches the disk in this single write; a failure is reported, but the
      // handle is still closed and forgotten.
      if (output.holding && !output.held.empty()) {
        written = base_.Write(handle, output.held.data(), output.held.size()) == output.held.size();
      }
      // The size is kept by path so that a Rename after the close can put it into its
      // PendingRename.
      closedSizes_[output.path] = output.end;
      outputs_.erase(found);
    }
  }
  // Forgetting the input handle keeps a later handle with the same value from being answered with
  // the old size.
  if (handle == input_) {
    input_ = platform::kInvalidHandle;
  }
  const bool closed = base_.Close(handle);
  return written && closed;
}

bool JobFiles::IsSameFile(const std::string& path, platform::FileHandle handle) {
  return base_.IsSameFile(path, handle);
}

std::vector<PendingRename> JobFiles::TakeRenames() {
  const std::lock_guard lock(mutex_);
  return std::move(renames_);
}

}  // namespace tunelift::cli

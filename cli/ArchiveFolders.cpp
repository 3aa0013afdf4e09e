/*
 * Makes and removes the folders of an archive run while other jobs do the same in the same tree.
 * Make retries mkdir, climbs to the parent when that is missing, and starts again when a folder
 * vanishes between two steps; MakeStagingFolder runs the same kind of loop for the hidden staging
 * folder and may empty a stale one once. The name tests (IsOwnTemporaryName, OwnNameOf) recognise
 * the lock, staging, manifest, temporary and output names, so RemoveStagingFolder deletes only
 * those files. FolderLock makes its folder before it opens the lock file inside it.
 */
#include "cli/ArchiveFolders.h"

#include <cerrno>
#include <cstring>

#include "core/Paths.h"
#include "platform/FileLock.h"
#include "platform/Folders.h"
#include "writers/OutputTable.h"

namespace tunelift::cli {
namespace {

// How often a step is tried again when another job removed a folder under it meanwhile. Each
// retry means that the other job made progress, so the bound is never reached in practice.
constexpr int kAttempts = 1000;

constexpr std::string_view kIndexTemporaryStem = "tunelift-";
constexpr std::string_view kStagingSuffix = ".tunelift-part";
constexpr std::string_view kManifestFile = ".tunelift.json";
constexpr std::size_t kUniqueLength = 6;  // the XXXXXX of the pattern

std::string WithoutTrailingSeparators(std::string path) {
  // A lone separator is kept, so the root never becomes empty; "a/b//" becomes "a/b".
  while (path.size() > 1 && IsPathSeparator(path.back())) {
    path.pop_back();
  }
  return path;
}

// The folder above `path` ("" when it has none in the text).
std::string Parent(const std::string& path) {
  const std::size_t slash = path.find_last_of(kPathSeparators);
  if (slash == std::string::npos) {
    return "";
  }
  // "/x" gives the separator alone, "a/b" gives "a", and "clip" gives "".
  return slash == 0 ? std::string(1, kPathSeparator)
                    : WithoutTrailingSeparators(path.substr(0, slash));
}

bool IsUniquePart(std::string_view text) {
  if (text.size() != kUniqueLength) {
    return false;
  }
  for (const char c : text) {
    // Only ASCII letters and digits are accepted in the six-character unique part.
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) {
      return false;
    }
  }
  return true;
}

MadeFolders Make(const std::string& folder, int depth) {
  MadeFolders result;
  // On each pass the folder is made, the call ends, or the parent is made and the folder is tried
  // again.
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const int error = platform::MakeFolder(folder);
    if (error == 0) {
      ++result.made;
      return result;
    }
    if (error == EEXIST) {
      platform::FileStatus status;
      // The status follows links, so a link to a folder counts as the folder. When a folder is
      // already there, `made` stays 0.
      if (const int statusError = platform::StatusOf(folder, true, &status); statusError != 0) {
        if (statusError == ENOENT) {
          continue;  // removed just now: make it again
        }
        result.error = statusError;
        return result;
      }
      if (status.kind != platform::EntryKind::kFolder) {
        result.error = ENOTDIR;
      }
      return result;
    }
    const std::string parent = Parent(folder);
    // Only a missing parent is a reason to climb. An empty parent, or one equal to the folder,
    // means the top of the path was reached; the depth bound ends runaway recursion.
    if (error != ENOENT || parent.empty() || parent == folder || depth > 4096) {
      result.error = error;
      return result;
    }
    const MadeFolders above = Make(parent, depth + 1);
    if (above.error != 0) {
      result.error = above.error;
      return result;
    }
    // For "a/b/c" when only "a" exists, the climb makes "b" (made 1), then the next pass makes "c"
    // (made 2).
    result.made += above.made;
  }
  // Every attempt saw the folder vanish again.
  result.error = EAGAIN;
  return result;
}

}  // namespace

MadeFolders MakeFolders(const std::string& folder) {
  return Make(WithoutTrailingSeparators(folder), 0);
}

void RemoveMadeFolder(const std::string& folder, std::size_t made) {
  if (made > 0) {
    // `made` counts the innermost folders first, so a value above 0 means this folder itself was
    // made.
    platform::RemoveFolder(WithoutTrailingSeparators(folder));  // fails when not empty
  }
}

FolderLock::FolderLock(const std::string& folder) {
  const MadeFolders made = MakeFolders(folder);
  if (made.error != 0) {
    error_ = made.error;
    return;
  }
  // The lock file is opened only once the folder is known to exist.
  lock_ = std::make_unique<platform::FileLock>(WithTrailingSeparator(folder) + kLockName);
  switch (lock_->state()) {
    case platform::FileLock::State::kHeld:
      state_ = State::kHeld;
      break;
    case platform::FileLock::State::kBusy:
      state_ = State::kBusy;
      break;
    case platform::FileLock::State::kFailed:
      error_ = lock_->error();
      break;
  }
}

FolderLock::~FolderLock() = default;  // the file lock lets the lock go

bool IsOutputName(std::string_view name) {
  return SectionOfOutputName(name).has_value();
}

bool IsOwnTemporaryName(std::string_view name) {
  // At least 8 characters: the dot, a stem of at least one character, and the six-character unique
  // part. For ".audio.mp3.Xy12Ab" the stem is "audio.mp3." and the unique part is "Xy12Ab".
  if (name.size() < 2 + kUniqueLength || name[0] != '.') {
    return false;
  }
  const std::string_view unique = name.substr(name.size() - kUniqueLength);
  const std::string_view stem = name.substr(1, name.size() - 1 - kUniqueLength);
  if (!IsUniquePart(unique)) {
    return false;
  }
  if (stem == kIndexTemporaryStem) {
    return true;
  }
  // ".audio.mp3." + the unique part: the temporary file of an output.
  return stem.size() > 1 && stem.back() == '.' && IsOutputName(stem.substr(0, stem.size() - 1));
}

OwnName OwnNameOf(std::string_view name, bool inFolder) {
  // There must be a NAME between the dot and the suffix, so ".tunelift-part" alone does not count.
  // This test comes before `inFolder` is checked, so it holds at every level.
  if (name.size() > 1 + kStagingSuffix.size() && name.front() == '.' &&
      name.ends_with(kStagingSuffix)) {
    return OwnName::kStaging;
  }
  if (!inFolder) {
    return name == kLockName ? OwnName::kLock : OwnName::kNone;
  }
  if (name == kManifestFile) {
    return OwnName::kManifest;
  }
  if (IsOwnTemporaryName(name)) {
    return OwnName::kTemporary;
  }
  return IsOutputName(name) ? OwnName::kOutput : OwnName::kNone;
}

std::string_view JobFolderOfStaging(std::string_view staging) {
  // Expects a kStaging name: ".clip.tunelift-part" gives "clip".
  return staging.substr(1, staging.size() - 1 - kStagingSuffix.size());
}

std::vector<std::string> ListFolder(const std::string& folder) {
  std::vector<std::string> names;
  std::vector<platform::FolderEntry> entries;
  if (platform::ListFolder(folder, &entries) != 0) {
    return names;
  }
  names.reserve(entries.size());
  for (platform::FolderEntry& entry : entries) {
    names.push_back(std::move(entry.name));
  }
  return names;
}

std::string StagingFolderOf(const std::string& folder) {
  const std::string path = WithoutTrailingSeparators(folder);
  const std::size_t slash = path.find_last_of(kPathSeparators);
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  // "out/clip/" gives "out/.clip.tunelift-part".
  return path.substr(0, nameStart) + "." + path.substr(nameStart) + std::string(kStagingSuffix);
}

std::size_t RemoveStagingFolder(const std::string& staging) {
  std::size_t removed = 0;
  for (const std::string& name : ListFolder(staging)) {
    // Only the program's own names are removed. Any other file stays, so the RemoveFolder that
    // follows fails and the folder is left in place.
    if ((IsOutputName(name) || name == kManifestFile || IsOwnTemporaryName(name)) &&
        platform::SystemFiles().Remove(staging + kPathSeparator + name)) {
      ++removed;
    }
  }
  platform::RemoveFolder(staging);
  return removed;
}

MadeStaging MakeStagingFolder(const std::string& folder, bool removeStale) {
  MadeStaging result;
  const std::string staging = StagingFolderOf(folder);
  bool emptied = false;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const int error = platform::MakeFolder(staging);
    if (error == 0) {
      result.made = true;
      return result;
    }
    if (error == EEXIST) {
      // A stopped run's: only a run that holds the lock knows that it is nobody else's.
      if (!removeStale || emptied) {
        return result;
      }
      // The stale folder is emptied at most once. If other files remain, the next EEXIST returns
      // with `made` false.
      emptied = true;
      result.staleRemoved += RemoveStagingFolder(staging);
      continue;
    }
    if (error != ENOENT) {
      return result;
    }
    // ENOENT means the folder that holds the staging folder is missing: it is made, then the
    // staging folder is tried again.
    const MadeFolders parent = MakeFolders(Parent(staging));
    if (parent.error != 0) {
      return result;
    }
    // Stays true once any pass has made a folder above.
    result.parentMade = result.parentMade || parent.made > 0;
  }
  return result;
}

}  // namespace tunelift::cli

// The folders of an archive run: making and removing job folders while other jobs (threads of
// this run, or other processes) make and remove theirs, the lock that keeps one run per
// destination folder, and the program's own temporary files that a stopped run left behind.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tunelift::platform {
class FileLock;
}

namespace tunelift::cli {

// The name of the lock file in FOLDER.
inline constexpr const char* kLockName = ".tunelift.lock";

struct MadeFolders {
  int error = 0;         // 0, or why the folder could not be made (an errno value)
  std::size_t made = 0;  // how many folders of the path, the innermost ones, this call made
};

// Makes `folder` and the missing folders above it, as mkdir -p does. A folder that another job
// removes between two steps (it removes only empty folders it made) is made again, so two jobs
// never make each other fail.
MadeFolders MakeFolders(const std::string& folder);

// Removes `folder` when its job made it (`made` > 0) and it is empty. The folders above it stay,
// even those the job made: another job may be about to work in one of them (its own folder),
// and only the job whose folder it is may take it away. A job that makes its folder inside this
// one meanwhile is not hurt: it makes the folder again (see MakeFolders).
void RemoveMadeFolder(const std::string& folder, std::size_t made);

// One archive run per destination folder: an exclusive lock on FOLDER/.tunelift.lock, held
// until the object goes (or the process ends, also by SIGKILL).
class FolderLock {
 public:
  enum class State {
    kHeld,        // this run holds the lock
    kBusy,        // another run holds it
    kUnavailable  // the folder or its lock file cannot be made (see Error())
  };
  // Makes FOLDER when it is missing, then takes the lock without waiting.
  explicit FolderLock(const std::string& folder);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  State state() const { return state_; }
  int Error() const { return error_; }

 private:
  std::unique_ptr<platform::FileLock> lock_;
  State state_ = State::kUnavailable;
  int error_ = 0;
};

// The name of an output: a file name that the table of outputs gives some stream ("audio.mp3",
// "audio.wav", "video.mp4", ...; see SectionOfOutputName).
bool IsOutputName(std::string_view name);

// The names that the program gives the temporary files it writes beside their outputs
// (".audio.mp3.Xy12Ab"; also ".tunelift-Xy12Ab" for the AVI index where a file system has no
// unnamed files). Nothing else matches.
bool IsOwnTemporaryName(std::string_view name);

// A name that the program keeps for files of its own in the destination folder.
enum class OwnName {
  kNone,
  kLock,       // the lock file, right in FOLDER
  kStaging,    // ".NAME.tunelift-part", the staging folder of a job folder NAME beside it
  kManifest,   // ".tunelift.json" in a job's folder
  kTemporary,  // a temporary file in a job's folder (see IsOwnTemporaryName)
  kOutput,     // an output in a job's folder (see IsOutputName)
};
// What the program keeps `name` for as a name right in FOLDER (`inFolder` false) or in a folder
// below it, which may be a job's folder (`inFolder` true); kNone when a job's own folder, or a
// folder on the way to one, may take that name.
OwnName OwnNameOf(std::string_view name, bool inFolder);
// The name of the job folder whose staging folder has the name `staging` (a kStaging name).
std::string_view JobFolderOfStaging(std::string_view staging);

// The names in `folder` (without "." and ".."); none when it cannot be listed.
std::vector<std::string> ListFolder(const std::string& folder);

// A job whose folder FOLDER/R/ does not exist yet writes its outputs and manifest, under their own
// names, into a hidden staging folder beside it, FOLDER/.../.NAME.tunelift-part, which takes the
// name R in one step once they are durable. The staging folder of `folder` (which ends with the
// separator), without a separator at its end.
std::string StagingFolderOf(const std::string& folder);

struct MadeStaging {
  bool made = false;             // false: the job works in FOLDER/R/ itself
  bool parentMade = false;       // the folder that holds it was made for it (so empty before)
  std::size_t staleRemoved = 0;  // files of a stopped run's staging folder that were removed
};
// Makes the staging folder of `folder`, and the folders above it as needed. One that a stopped
// run left behind is emptied of the program's own files and made anew when `removeStale`; one
// that holds anything else, or cannot be made, is not used.
MadeStaging MakeStagingFolder(const std::string& folder, bool removeStale);

// Removes the program's own files in `folder` (outputs, manifest, temporaries) and the folder
// itself when that leaves it empty; the number of files removed.
std::size_t RemoveStagingFolder(const std::string& staging);

}  // namespace tunelift::cli

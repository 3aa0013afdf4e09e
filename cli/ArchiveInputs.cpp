#include "cli/ArchiveInputs.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>

#include "cli/ArchiveFolders.h"
#include "core/Paths.h"
#include "platform/Folders.h"

namespace tunelift::cli {
namespace {

using platform::EntryKind;
using FileId = platform::FileIdentity;

// The status of what stands at `path`, links followed; nothing when nothing does.
std::optional<platform::FileStatus> StatusAt(const std::string& path) {
  platform::FileStatus status;
  if (platform::StatusOf(path, true, &status) != 0) {
    return std::nullopt;
  }
  return status;
}

bool IsFolderAt(const std::string& path) {
  const std::optional<platform::FileStatus> status = StatusAt(path);
  return status && status->kind == EntryKind::kFolder;
}

bool EndsWithFlv(std::string_view name) {
  const std::size_t length = name.size();
  return length >= 4 && name[length - 4] == '.' && (name[length - 3] | 0x20) == 'f' &&
         (name[length - 2] | 0x20) == 'l' && (name[length - 1] | 0x20) == 'v';
}

// A relative path of a walk ("/"-separated, so that the files sort the same everywhere) with the
// platform's separators.
std::string WithPlatformSeparators(std::string relative) {
  if constexpr (kPathSeparator != '/') {
    std::replace(relative.begin(), relative.end(), '/', kPathSeparator);
  }
  return relative;
}

std::string Join(const std::string& folder, const std::string& relative) {
  return WithTrailingSeparator(folder) + WithPlatformSeparators(relative);
}

std::string ErrorText(int error) {
  return std::strerror(error);
}

// A file found by a walk: its path relative to the walk's root, and its size.
using FoundFile = std::function<void(const std::string& relative, std::uint64_t bytes)>;

// Walks the folder `root` without following symbolic links below it, and hands the regular files
// named *.flv (any case) to `found`, their paths relative to `root`. The folder `skip` is left out.
class FolderWalk {
 public:
  FolderWalk(std::string root, std::optional<FileId> skip, FoundFile found,
             std::vector<UnreadableFolder>& unreadable)
      : root_(std::move(root)), skip_(skip), found_(std::move(found)), unreadable_(unreadable) {}

  void Run() {
    std::vector<std::string> pending{""};  // folders to list, relative to root ("": root)
    while (!pending.empty()) {
      const std::string relative = std::move(pending.back());
      pending.pop_back();
      List(relative, pending);
    }
  }

 private:
  void List(const std::string& relative, std::vector<std::string>& pending) {
    const bool isRoot = relative.empty();
    const std::string path = isRoot ? root_ : Join(root_, relative);
    // Below the root a folder is listed only while it is one, not a link that replaced it since
    // it was listed.
    FileId identity;
    if (!isRoot && platform::KindAt(path) != EntryKind::kFolder) {
      return;  // gone since it was listed, or no longer a folder
    }
    if (const int error = platform::IdentityOf(path, &identity); error != 0) {
      if (isRoot || error != ENOENT) {
        unreadable_.push_back({path, ErrorText(error)});
      }
      return;
    }
    if (skip_ && identity == *skip_) {
      return;
    }
    std::vector<platform::FolderEntry> entries;
    if (const int error = platform::ListFolder(path, &entries); error != 0) {
      if (isRoot || error != ENOENT) {
        unreadable_.push_back({path, ErrorText(error)});
      }
      return;
    }
    std::vector<std::string> subfolders;
    std::vector<std::pair<std::string, std::uint64_t>> files;
    for (const platform::FolderEntry& entry : entries) {
      const bool flv = EndsWithFlv(entry.name);
      if (!(entry.kind == EntryKind::kFolder || (entry.kind == EntryKind::kRegular && flv))) {
        continue;  // links, FIFOs, sockets, devices, and files of other names
      }
      const std::string child = isRoot ? entry.name : relative + "/" + entry.name;
      platform::FileStatus status;
      if (const int error = platform::StatusOf(Join(root_, child), false, &status); error != 0) {
        if (error == ENOENT) {
          continue;  // gone since it was listed
        }
        unreadable_.push_back({path, ErrorText(error)});  // listed but not searched
        return;  // one message for the folder; what it holds is left out
      }
      if (status.kind == EntryKind::kFolder) {
        if (!(skip_ && status.identity == *skip_)) {
          subfolders.push_back(child);
        }
      } else if (status.kind == EntryKind::kRegular && flv) {
        files.emplace_back(child, status.size);
      }
    }
    for (const auto& [file, bytes] : files) {
      found_(file, bytes);
    }
    pending.insert(pending.end(), subfolders.begin(), subfolders.end());
  }

  std::string root_;
  std::optional<FileId> skip_;
  FoundFile found_;
  std::vector<UnreadableFolder>& unreadable_;
};

// The last part of an INPUT that names a file: "a/b/clip.flv" -> "clip.flv"; "a/b/" -> "b".
std::string BareName(std::string path) {
  while (!path.empty() && IsPathSeparator(path.back())) {
    path.pop_back();
  }
  const std::size_t slash = path.find_last_of(kPathSeparators);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Quoted(const std::string& text) {
  return "'" + text + "'";
}

// What a folder of the name `name` would stand in the way of, for a message: `holder` is the
// folder that holds it (ending with the separator).
std::string OwnNameUse(OwnName use, const std::string& name, const std::string& holder) {
  switch (use) {
    case OwnName::kLock:
      return "the lock file of " + Quoted(holder);
    case OwnName::kStaging:
      return "the staging folder of " +
             Quoted(holder + std::string(JobFolderOfStaging(name)) + kPathSeparator);
    case OwnName::kManifest:
      return "the manifest of " + Quoted(holder);
    case OwnName::kTemporary:
      return "a temporary file of " + Quoted(holder);
    case OwnName::kOutput:
      return "the " + name + " of " + Quoted(holder);
    case OwnName::kNone:
      break;
  }
  return "";
}

bool SameFile(const std::string& a, const std::string& b) {
  FileId first;
  FileId second;
  return platform::IdentityOf(a, &first) == 0 && platform::IdentityOf(b, &second) == 0 &&
         first == second;
}

}  // namespace

// Fills an ArchiveJobs list: the files of each INPUT, their names in one string.
class ArchiveJobsBuilder {
 public:
  ArchiveJobsBuilder(ArchiveJobs& jobs, const std::vector<std::string>& roots,
                     const std::string& destination)
      : jobs_(jobs) {
    jobs_.roots_ = roots;
    jobs_.destination_ = WithTrailingSeparator(destination);
  }

  // A file found below INPUT `root` (or the INPUT itself, when `rootIsFile`), by its path
  // relative to it with the extension.
  void Add(std::uint32_t root, bool rootIsFile, std::string_view relative, std::uint64_t bytes) {
    const std::size_t nameStart = relative.rfind('/') + 1;  // 0 without a separator
    const std::string name(relative.substr(nameStart));
    const std::size_t rLength = nameStart + WithoutExtension(name).size();
    jobs_.entries_.push_back({jobs_.names_.size(), static_cast<std::uint32_t>(relative.size()),
                              static_cast<std::uint32_t>(rLength), root, rootIsFile, bytes});
    jobs_.names_.append(relative);
  }
  std::size_t Count() const { return jobs_.entries_.size(); }
  // Orders the files from `first` on byte by byte by their relative paths.
  void SortFrom(std::size_t first) {
    std::sort(jobs_.entries_.begin() + static_cast<std::ptrdiff_t>(first), jobs_.entries_.end(),
              [this](const ArchiveJobs::Entry& a, const ArchiveJobs::Entry& b) {
                return jobs_.Name(a) < jobs_.Name(b);
              });
  }
  void Finish() {
    jobs_.names_.shrink_to_fit();
    jobs_.entries_.shrink_to_fit();
  }
  // The first file whose destination folder, or a folder on the way to it, would take a name
  // that the program keeps for its own files (its lock, the staging folders, manifests,
  // temporaries and outputs of job folders), or would be the file itself; the message names it
  // and what it would stand in the way of (and the file extracted there, when there is one).
  std::string FindOwnName() const {
    for (std::size_t i = 0; i < jobs_.size(); ++i) {
      const std::string_view r = jobs_.R(jobs_.entries_[i]);
      for (std::size_t start = 0; start <= r.size();) {
        const std::size_t end = std::min(r.find('/', start), r.size());
        const std::string name(r.substr(start, end - start));
        const OwnName use = OwnNameOf(name, start > 0);
        if (use != OwnName::kNone) {
          return OwnNameMessage(i, r.substr(0, end), use, name,
                                jobs_.destination_ + std::string(r.substr(0, start)));
        }
        start = end + 1;
      }
      const ArchiveJobs::Entry& entry = jobs_.entries_[i];
      if (entry.rootIsFile) {
        const ArchiveJob job = jobs_[i];
        if (SameFile(job.input, job.folder.substr(0, job.folder.size() - 1))) {
          return Quoted(job.input) + " would be extracted into " + Quoted(job.folder) +
                 ", which is that file itself";
        }
      }
    }
    return "";
  }

  // The first pair of files that would share a destination folder, and how many more there are.
  std::string FindClash() const {
    std::vector<std::uint32_t> order(jobs_.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) {
      order[i] = i;
    }
    const auto r = [this](std::uint32_t i) { return jobs_.R(jobs_.entries_[i]); };
    std::stable_sort(order.begin(), order.end(),
                     [&r](std::uint32_t a, std::uint32_t b) { return r(a) < r(b); });
    // Within a group of one R the files keep their order; each but the first is a clash. The
    // message names the clash that comes first in the order of the files, with its group's first.
    std::size_t clashes = 0;
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    for (std::size_t begin = 0, end; begin < order.size(); begin = end) {
      for (end = begin + 1; end < order.size() && r(order[end]) == r(order[begin]); ++end) {
      }
      if (end - begin > 1 && (clashes == 0 || order[begin + 1] < second)) {
        first = order[begin];
        second = order[begin + 1];
      }
      clashes += end - begin - 1;
    }
    if (clashes == 0) {
      return "";
    }
    const ArchiveJob a = jobs_[first];
    const ArchiveJob b = jobs_[second];
    std::string message = Quoted(a.input) + " and " + Quoted(b.input) +
                          " would both be extracted into " + Quoted(b.folder);
    if (const std::size_t more = clashes - 1; more > 0) {
      message += " (and " + std::to_string(more) + " more such file" + (more == 1 ? "" : "s") + ")";
    }
    return message;
  }

 private:
  // The message of FindOwnName: the file `index` would make the folder of R `taken`, whose last
  // part is `name`, a name of the program's own in the folder `holder` (FOLDER and R's start).
  std::string OwnNameMessage(std::size_t index, std::string_view taken, OwnName use,
                             const std::string& name, const std::string& holder) const {
    const std::string shownHolder =
        jobs_.destination_ + WithPlatformSeparators(holder.substr(jobs_.destination_.size()));
    std::string message = Quoted(jobs_[index].input) + " would be extracted into " +
                          Quoted(Join(jobs_.destination_, std::string(taken)) + kPathSeparator) +
                          ", which is " + OwnNameUse(use, name, shownHolder);
    // The job folder that the name belongs to, as R, and the file extracted there if any.
    std::string owner = holder.substr(jobs_.destination_.size());
    if (use == OwnName::kStaging) {
      owner += JobFolderOfStaging(name);
    } else if (!owner.empty()) {
      owner.pop_back();  // the separator
    }
    for (std::size_t other = 0; other < jobs_.size() && !owner.empty(); ++other) {
      if (jobs_.R(jobs_.entries_[other]) == owner) {
        message += ", the folder of " + Quoted(jobs_[other].input);
        break;
      }
    }
    return message;
  }

  ArchiveJobs& jobs_;
};

// Each INPUT in turn: a folder searched for its FLV files (`destination` left out), anything
// else one file.
static void SearchInputs(ArchiveJobsBuilder& builder, const std::vector<std::string>& inputs,
                         const std::optional<FileId>& destination,
                         std::vector<UnreadableFolder>& unreadable) {
  for (std::uint32_t root = 0; root < inputs.size(); ++root) {
    const std::string& input = inputs[root];
    const std::optional<platform::FileStatus> status = StatusAt(input);
    if (!status || status->kind != EntryKind::kFolder) {
      const bool regular = status && status->kind == EntryKind::kRegular;
      builder.Add(root, true, BareName(input), regular ? status->size : 0);
      continue;
    }
    const std::size_t first = builder.Count();
    const std::size_t unreadableBefore = unreadable.size();
    FolderWalk(
        input, destination,
        [&](const std::string& relative, std::uint64_t bytes) {
          builder.Add(root, false, relative, bytes);
        },
        unreadable)
        .Run();
    builder.SortFrom(first);
    std::sort(unreadable.begin() + static_cast<std::ptrdiff_t>(unreadableBefore), unreadable.end(),
              [](const UnreadableFolder& a, const UnreadableFolder& b) { return a.path < b.path; });
  }
}

ArchiveJob ArchiveJobs::operator[](std::size_t index) const {
  const Entry& entry = entries_[index];
  ArchiveJob job;
  const std::string& root = roots_[entry.root];
  job.input = entry.rootIsFile ? root : Join(root, std::string(Name(entry)));
  job.relative = R(entry);
  job.folder = destination_ + WithPlatformSeparators(job.relative) + kPathSeparator;
  job.bytes = entry.bytes;
  return job;
}

std::string WithoutExtension(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) {
    return name;
  }
  std::string stem = name.substr(0, dot);
  // "..flv" and "...flv" would leave "." and "..", which name no folder of their own.
  return stem == "." || stem == ".." ? name : stem;
}

ArchiveInputs FindArchiveInputs(const std::vector<std::string>& inputs, const std::string& folder) {
  ArchiveInputs result;
  if (inputs.empty()) {
    result.usageError = "no input file or folder given";
    return result;
  }
  if (folder.empty()) {
    result.usageError = "the destination folder is empty";
    return result;
  }
  for (const std::string& input : inputs) {
    if (input == "-") {
      result.usageError = "standard input ('-') cannot be part of an archive run";
      return result;
    }
    const bool isFolder = IsFolderAt(input);
    const std::string name = BareName(input);
    if (!isFolder && (name.empty() || name == "." || name == "..")) {
      result.usageError = "the input " + Quoted(input) + " does not name a file or a folder";
      return result;
    }
  }

  std::optional<FileId> destination;
  if (const std::optional<platform::FileStatus> status = StatusAt(folder)) {
    destination = status->identity;
  }
  // A destination that is an INPUT folder would leave nothing to find in it.
  for (const std::string& input : inputs) {
    const std::optional<platform::FileStatus> status = StatusAt(input);
    if (destination && status && status->kind == EntryKind::kFolder &&
        status->identity == *destination) {
      result.usageError = "the destination folder " + Quoted(folder) + " is the input folder " +
                          Quoted(input) +
                          " itself, which would never be searched; choose a folder outside it "
                          "or a new folder inside it";
      return result;
    }
  }

  ArchiveJobsBuilder builder(result.jobs, inputs, folder);
  SearchInputs(builder, inputs, destination, result.unreadable);
  builder.Finish();
  result.usageError = builder.FindOwnName();
  if (result.usageError.empty()) {
    result.usageError = builder.FindClash();
  }
  return result;
}

ArchiveInputs FindInputFiles(const std::vector<std::string>& inputs) {
  ArchiveInputs result;
  if (inputs.empty()) {
    result.usageError = "no input file or folder given";
    return result;
  }
  ArchiveJobsBuilder builder(result.jobs, inputs, ".");
  SearchInputs(builder, inputs, std::nullopt, result.unreadable);
  builder.Finish();
  return result;
}

}  // namespace tunelift::cli

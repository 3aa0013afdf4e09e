#include "cli/ArchiveInputs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>

#include "core/Paths.h"

namespace tunelift::cli {
namespace {

struct FileId {
  dev_t device;
  ino_t inode;
  bool operator==(const FileId&) const = default;
};

FileId IdOf(const struct stat& status) {
  return {status.st_dev, status.st_ino};
}

bool EndsWithFlv(const char* name) {
  const std::size_t length = std::strlen(name);
  return length >= 4 && name[length - 4] == '.' && (name[length - 3] | 0x20) == 'f' &&
         (name[length - 2] | 0x20) == 'l' && (name[length - 1] | 0x20) == 'v';
}

std::string Join(const std::string& folder, const std::string& name) {
  return WithTrailingSeparator(folder) + name;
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
    // Below the root a folder is opened without following a link, in case it was replaced by one
    // since it was listed.
    const int fd =
        ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (isRoot ? 0 : O_NOFOLLOW));
    if (fd < 0) {
      if (isRoot || errno != ENOENT) {
        unreadable_.push_back({path, ErrorText(errno)});
      }
      return;
    }
    struct stat status {};
    if (::fstat(fd, &status) == 0 && skip_ && IdOf(status) == *skip_) {
      ::close(fd);
      return;
    }
    DIR* folder = ::fdopendir(fd);
    if (folder == nullptr) {
      unreadable_.push_back({path, ErrorText(errno)});
      ::close(fd);
      return;
    }
    std::vector<std::string> subfolders;
    std::vector<std::pair<std::string, std::uint64_t>> files;
    int error = 0;
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(folder);
      if (entry == nullptr) {
        error = errno;
        break;
      }
      const char* name = entry->d_name;
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
        continue;
      }
      const unsigned char type = entry->d_type;
      const bool flv = EndsWithFlv(name);
      if (!(type == DT_DIR || type == DT_UNKNOWN || (type == DT_REG && flv))) {
        continue;  // links, FIFOs, sockets, devices, and files of other names
      }
      struct stat entryStatus {};
      if (::fstatat(::dirfd(folder), name, &entryStatus, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) {
          continue;  // gone since it was listed
        }
        error = errno;  // a folder that can be listed but not searched
        break;
      }
      const std::string child = isRoot ? std::string(name) : relative + "/" + name;
      if (S_ISDIR(entryStatus.st_mode)) {
        if (!(skip_ && IdOf(entryStatus) == *skip_)) {
          subfolders.push_back(child);
        }
      } else if (S_ISREG(entryStatus.st_mode) && flv) {
        files.emplace_back(child, static_cast<std::uint64_t>(entryStatus.st_size));
      }
    }
    ::closedir(folder);
    if (error != 0) {
      unreadable_.push_back({path, ErrorText(error)});
      return;  // one message for the folder; what it holds is left out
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
  while (!path.empty() && path.back() == kPathSeparator) {
    path.pop_back();
  }
  const std::size_t slash = path.rfind(kPathSeparator);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Quoted(const std::string& text) {
  return "'" + text + "'";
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
    const std::size_t nameStart = relative.rfind(kPathSeparator) + 1;  // 0 without a separator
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
  ArchiveJobs& jobs_;
};

ArchiveJob ArchiveJobs::operator[](std::size_t index) const {
  const Entry& entry = entries_[index];
  ArchiveJob job;
  const std::string& root = roots_[entry.root];
  job.input = entry.rootIsFile ? root : Join(root, std::string(Name(entry)));
  job.relative = R(entry);
  job.folder = destination_ + job.relative + kPathSeparator;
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
    struct stat status {};
    const bool isFolder = ::stat(input.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
    const std::string name = BareName(input);
    if (!isFolder && (name.empty() || name == "." || name == "..")) {
      result.usageError = "the input " + Quoted(input) + " does not name a file or a folder";
      return result;
    }
  }

  std::optional<FileId> destination;
  if (struct stat status{}; ::stat(folder.c_str(), &status) == 0) {
    destination = IdOf(status);
  }
  // A destination that is an INPUT folder would leave nothing to find in it.
  for (const std::string& input : inputs) {
    struct stat status {};
    if (destination && ::stat(input.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
        IdOf(status) == *destination) {
      result.usageError = "the destination folder " + Quoted(folder) + " is the input folder " +
                          Quoted(input) +
                          " itself, which would never be searched; choose a folder outside it "
                          "or a new folder inside it";
      return result;
    }
  }

  ArchiveJobsBuilder builder(result.jobs, inputs, folder);
  for (std::uint32_t root = 0; root < inputs.size(); ++root) {
    const std::string& input = inputs[root];
    struct stat status {};
    const bool exists = ::stat(input.c_str(), &status) == 0;
    if (!exists || !S_ISDIR(status.st_mode)) {
      const bool regular = exists && S_ISREG(status.st_mode);
      builder.Add(root, true, BareName(input),
                  regular ? static_cast<std::uint64_t>(status.st_size) : 0);
      continue;
    }
    const std::size_t first = builder.Count();
    const std::size_t unreadableBefore = result.unreadable.size();
    FolderWalk(
        input, destination,
        [&](const std::string& relative, std::uint64_t bytes) {
          builder.Add(root, false, relative, bytes);
        },
        result.unreadable)
        .Run();
    builder.SortFrom(first);
    std::sort(result.unreadable.begin() + static_cast<std::ptrdiff_t>(unreadableBefore),
              result.unreadable.end(),
              [](const UnreadableFolder& a, const UnreadableFolder& b) { return a.path < b.path; });
  }
  builder.Finish();
  result.usageError = builder.FindClash();
  return result;
}

}  // namespace tunelift::cli

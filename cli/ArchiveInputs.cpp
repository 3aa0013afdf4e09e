#include "cli/ArchiveInputs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <unordered_map>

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

struct Found {
  std::string relative;  // with the extension
  std::uint64_t bytes;
};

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

// Walks the folder `root` without following symbolic links below it, and adds the regular files
// named *.flv (any case) to `found`, their paths relative to `root`. The folder `skip` is left out.
class FolderWalk {
 public:
  FolderWalk(std::string root, std::optional<FileId> skip, std::vector<Found>& found,
             std::vector<UnreadableFolder>& unreadable)
      : root_(std::move(root)), skip_(skip), found_(found), unreadable_(unreadable) {}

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
    std::vector<Found> files;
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
        files.push_back({child, static_cast<std::uint64_t>(entryStatus.st_size)});
      }
    }
    ::closedir(folder);
    if (error != 0) {
      unreadable_.push_back({path, ErrorText(error)});
      return;  // one message for the folder; what it holds is left out
    }
    found_.insert(found_.end(), files.begin(), files.end());
    pending.insert(pending.end(), subfolders.begin(), subfolders.end());
  }

  std::string root_;
  std::optional<FileId> skip_;
  std::vector<Found>& found_;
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

// The first pair of jobs that would share a destination folder, and how many more there are.
std::string FindClash(const std::vector<ArchiveJob>& jobs) {
  std::unordered_map<std::string, std::size_t> first;
  std::string message;
  std::size_t more = 0;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    const auto [at, isNew] = first.emplace(jobs[i].relative, i);
    if (isNew) {
      continue;
    }
    if (message.empty()) {
      message = Quoted(jobs[at->second].input) + " and " + Quoted(jobs[i].input) +
                " would both be extracted into " + Quoted(jobs[i].folder);
    } else {
      ++more;
    }
  }
  if (more > 0) {
    message += " (and " + std::to_string(more) + " more such file" + (more == 1 ? "" : "s") + ")";
  }
  return message;
}

}  // namespace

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
  const std::string destinationFolder = WithTrailingSeparator(folder);
  const auto addJob = [&](std::string input, const std::string& relative, std::uint64_t bytes) {
    const std::size_t nameStart = relative.rfind(kPathSeparator) + 1;  // 0 without a separator
    std::string r = relative.substr(0, nameStart) + WithoutExtension(relative.substr(nameStart));
    std::string jobFolder = destinationFolder + r + kPathSeparator;
    result.jobs.push_back({std::move(input), std::move(r), std::move(jobFolder), bytes});
  };
  for (const std::string& input : inputs) {
    struct stat status {};
    const bool exists = ::stat(input.c_str(), &status) == 0;
    if (!exists || !S_ISDIR(status.st_mode)) {
      const bool regular = exists && S_ISREG(status.st_mode);
      addJob(input, BareName(input), regular ? static_cast<std::uint64_t>(status.st_size) : 0);
      continue;
    }
    std::vector<Found> found;
    const std::size_t unreadableBefore = result.unreadable.size();
    FolderWalk(input, destination, found, result.unreadable).Run();
    std::sort(found.begin(), found.end(),
              [](const Found& a, const Found& b) { return a.relative < b.relative; });
    std::sort(result.unreadable.begin() + static_cast<std::ptrdiff_t>(unreadableBefore),
              result.unreadable.end(),
              [](const UnreadableFolder& a, const UnreadableFolder& b) { return a.path < b.path; });
    for (const Found& file : found) {
      addJob(Join(input, file.relative), file.relative, file.bytes);
    }
  }
  result.usageError = FindClash(result.jobs);
  return result;
}

}  // namespace tunelift::cli

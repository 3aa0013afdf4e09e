// The file operations of an archive run alone, as a floor for its time: for every folder of
// outputs in TEMPLATE (a tree that a run wrote), a staging folder is made in DEST, the same files
// are written into it with the same bytes, and it takes its final name; JOBS threads share the
// folders, and one syncfs makes DEST durable at the end. No input is read and nothing is parsed.
//
//   tunelift-tree-floor TEMPLATE DEST JOBS
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct OutputFile {
  std::string name;
  std::string bytes;
};

struct OutputFolder {
  fs::path relative;  // from TEMPLATE
  std::vector<OutputFile> files;
};

std::vector<OutputFolder> ReadTemplate(const fs::path& root) {
  std::vector<OutputFolder> folders;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_directory()) {
      continue;
    }
    OutputFolder folder{fs::relative(entry.path(), root), {}};
    for (const fs::directory_entry& file : fs::directory_iterator(entry.path())) {
      if (file.is_regular_file()) {
        std::ifstream in(file.path(), std::ios::binary);
        folder.files.push_back(
            {file.path().filename().string(), std::string(std::istreambuf_iterator<char>(in), {})});
      }
    }
    if (!folder.files.empty()) {
      folders.push_back(std::move(folder));
    }
  }
  return folders;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    return false;
  }
  const bool whole = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  return ::close(fd) == 0 && whole;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: tunelift-tree-floor TEMPLATE DEST JOBS\n", stderr);
    return 2;
  }
  const std::vector<OutputFolder> folders = ReadTemplate(argv[1]);
  const fs::path dest = argv[2];
  const int jobs = std::max(1, std::atoi(argv[3]));
  fs::create_directories(dest);

  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex parentsMutex;
  std::set<fs::path> parents;  // made already
  const auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < folders.size();) {
      const OutputFolder& folder = folders[i];
      const fs::path final = dest / folder.relative;
      {
        const std::lock_guard lock(parentsMutex);
        if (parents.insert(final.parent_path()).second) {
          fs::create_directories(final.parent_path());
        }
      }
      std::string stagingName = ".";
      stagingName += final.filename().string();
      stagingName += ".tunelift-part";
      const fs::path staging = final.parent_path() / stagingName;
      bool ok = ::mkdir(staging.c_str(), 0777) == 0;
      for (const OutputFile& file : folder.files) {
        ok = ok && WriteFile((staging / file.name).string(), file.bytes);
      }
      ok = ok && ::rename(staging.c_str(), final.c_str()) == 0;
      if (!ok) {
        failed = true;
      }
    }
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < jobs; ++i) {
    threads.emplace_back(work);
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  const int fd = ::open(dest.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || ::syncfs(fd) != 0 || failed) {
    std::perror("tunelift-tree-floor");
    return 1;
  }
  ::close(fd);
  return 0;
}

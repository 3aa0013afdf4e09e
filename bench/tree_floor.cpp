// The file operations of an archive run alone, as a floor for its time: every FLV file of
// INPUTS is read whole, and for each a staging folder is made in DEST, the files of SAMPLE (one
// folder of outputs that a run wrote) are written into it with the same bytes, and it takes the
// file's name without ".flv"; JOBS threads share the files, and one syncfs makes DEST durable at
// the end. Nothing is parsed and no output is computed.
//
//   tunelift-tree-floor INPUTS SAMPLE DEST JOBS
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

// The files of one folder of outputs.
std::vector<OutputFile> ReadSample(const fs::path& folder) {
  std::vector<OutputFile> files;
  for (const fs::directory_entry& file : fs::directory_iterator(folder)) {
    if (file.is_regular_file()) {
      std::ifstream in(file.path(), std::ios::binary);
      files.push_back(
          {file.path().filename().string(), std::string(std::istreambuf_iterator<char>(in), {})});
    }
  }
  return files;
}

// The FLV files under `root`, from it.
std::vector<fs::path> FindInputs(const fs::path& root) {
  std::vector<fs::path> inputs;
  const std::size_t prefix = root.string().size() + 1;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    if (entry.path().extension() == ".flv" && entry.is_regular_file()) {
      inputs.push_back(entry.path().string().substr(prefix));
    }
  }
  return inputs;
}

bool ReadWhole(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  char block[65536];
  ssize_t got;
  while ((got = ::read(fd, block, sizeof block)) > 0) {
  }
  return ::close(fd) == 0 && got == 0;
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
  if (argc != 5) {
    std::fputs("usage: tunelift-tree-floor INPUTS SAMPLE DEST JOBS\n", stderr);
    return 2;
  }
  const fs::path root = argv[1];
  const std::vector<OutputFile> sample = ReadSample(argv[2]);
  const fs::path dest = argv[3];
  const int jobs = std::max(1, std::atoi(argv[4]));
  const std::vector<fs::path> inputs = FindInputs(root);
  fs::create_directories(dest);

  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex parentsMutex;
  std::set<fs::path> parents;  // made already
  const auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < inputs.size();) {
      const fs::path final = dest / fs::path(inputs[i]).replace_extension();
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
      bool ok = ReadWhole(root / inputs[i]) && ::mkdir(staging.c_str(), 0777) == 0;
      for (const OutputFile& file : sample) {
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

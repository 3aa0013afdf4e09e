/*
 * POSIX versions of the workspace helpers. The temporary folder comes from mkdtemp and is removed
 * recursively. The process runner spawns a program with its three standard streams on pipes and
 * pumps them with poll on the calling thread. The sparse file writer checks that the file system
 * really kept holes.
 */
#include "tests/support/Workspace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

// The current environment passed on to posix_spawnp.
extern char** environ;

namespace tunelift::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tunelift-test-XXXXXX").string();
  // mkdtemp fills in the X's in place, so pattern becomes the made folder's path; on failure the
  // test is only marked failed.
  if (::mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed";
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Make read-only folders of a test removable again first.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& input,
                         const std::vector<std::string>& environment,
                         const std::function<void(int pid)>& during) {
  ProcessResult result;
  int inPipe[2], outPipe[2], errPipe[2];
  // O_CLOEXEC keeps every pipe end out of the child; the dup2 copies on 0, 1 and 2 lose the flag,
  // so only they are inherited.
  if (::pipe2(inPipe, O_CLOEXEC) != 0 || ::pipe2(outPipe, O_CLOEXEC) != 0 ||
      ::pipe2(errPipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe failed";
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);

  // These pointers point into the caller's strings, which outlive the spawn.
  std::vector<char*> args;
  for (const std::string& a : argv) {
    args.push_back(const_cast<char*>(a.c_str()));
  }
  args.push_back(nullptr);
  std::vector<std::string> envStrings;
  for (char** e = environ; *e != nullptr; ++e) {
    envStrings.emplace_back(*e);
  }
  // The added entries follow the inherited ones.
  envStrings.insert(envStrings.end(), environment.begin(), environment.end());
  std::vector<char*> env;
  for (std::string& e : envStrings) {
    env.push_back(e.data());
  }
  env.push_back(nullptr);

  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
  // The parent must then close the child's ends: while it holds the write ends of stdout and
  // stderr, its reads never see end of file.
  posix_spawn_file_actions_destroy(&actions);
  ::close(inPipe[0]);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  if (spawned != 0) {
    ::close(inPipe[1]);
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    ADD_FAILURE() << "cannot start " << argv[0];
    return result;
  }
  std::thread watcher;
  if (during) {
    watcher = std::thread(during, static_cast<int>(pid));
  }
  std::size_t written = 0;
  // With no input, stdin is closed at once, so the child reads end of file straight away.
  if (input.empty()) {
    ::close(inPipe[1]);
    inPipe[1] = -1;
  }
  pollfd fds[3] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}, {inPipe[1], POLLOUT, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  while (open > 0) {
    // Once stdin's write end is closed, fds[2] is left out of the poll.
    const nfds_t count = inPipe[1] >= 0 ? 3 : 2;
    if (::poll(fds, count, -1) < 0) {
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // POLLHUP counts as readable, so a closed pipe reads 0 and is closed; a read error closes it
      // too. The loop ends when both outputs are closed.
      if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP))) {
        char buffer[65536];
        const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
        if (got <= 0) {
          ::close(fds[i].fd);
          fds[i].fd = -1;
          --open;
        } else {
          sinks[i]->append(buffer, static_cast<std::size_t>(got));
        }
      }
    }
    if (inPipe[1] >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      // Writes whatever the pipe takes and advances `written` by it. A failed or zero write stops
      // the feeding and closes stdin.
      const ssize_t put = ::write(inPipe[1], input.data() + written, input.size() - written);
      written += put > 0 ? static_cast<std::size_t>(put) : 0;
      if (put <= 0 || written == input.size()) {
        ::close(inPipe[1]);
        inPipe[1] = -1;
        fds[2].fd = -1;
      }
    }
  }
  // The process is not reaped before the watcher is done, so its id stays its own.
  if (watcher.joinable()) {
    watcher.join();
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.signalled = WIFSIGNALED(status);
  // Killed by signal 9, for example, the process gives status 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

bool WriteSparseFile(
    const std::string& path, std::uint64_t size,
    const std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>>& pieces) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    return false;
  }
  // ftruncate sets the full size as a hole. Each piece then goes to its offset with pwrite, and
  // any failure sticks in `written`.
  bool written = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
  for (const auto& [offset, bytes] : pieces) {
    written = written && ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) ==
                             static_cast<ssize_t>(bytes.size());
  }
  struct stat info {};
  constexpr std::int64_t kMostAllocated = std::int64_t{64} << 20;
  // st_blocks counts 512-byte units, so the file counts as sparse when under 64 MiB is allocated
  // and its size is exact.
  const bool sparse = ::fstat(fd, &info) == 0 && info.st_blocks * 512 < kMostAllocated &&
                      static_cast<std::uint64_t>(info.st_size) == size;
  ::close(fd);
  return written && sparse;
}

}  // namespace tunelift::testing

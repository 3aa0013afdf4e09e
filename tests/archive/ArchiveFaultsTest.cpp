// Smaller faults of archive mode, each a case: refusals, file names that would steer a terminal or
// lose bytes in JSON, the progress line on a narrow terminal, JSON lines behind a slow file,
// folders that jobs make and remove at once, and the memory of a long list of files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "cli/ArchiveFolders.h"
#include "cli/ArchiveInputs.h"
#include "tests/archive/ArchiveTrees.h"

namespace tunelift::testing {
namespace {

namespace fs = std::filesystem;

// A name as LosslessName writes it, read back: "\\" is a backslash, "\xHH" the byte HH.
std::string FromLossless(const std::string& text) {
  std::string name;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
      name += '\\';
      ++i;
    } else if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
      name += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      name += text[i];
    }
  }
  return name;
}

// Control bytes other than the line feed, and DEL.
bool HasControlBytes(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\n') || byte == 0x7F;
  });
}

TEST(ArchiveFaults, SmallerFaultsTable) {
  TempDir dir;
  const std::string tree = dir / "tree";
  Put(tree + "/a.flv", MakeFlv(5, 1));
  // Names that would forge a line, clear the screen, or are not UTF-8.
  const std::string forging = "x\nError: forged.flv";
  const std::string clearing = "y\x1B[2J\x7F\xC2\x9B.flv";
  const std::vector<std::string> invalid = {"a\xFF.flv", "a\xFE.flv", "a\\xFF.flv"};
  struct Case {
    const char* name;
    std::function<std::vector<std::string>()> arguments;
    int status;
    std::function<void(const ProcessResult&)> check;
  };
  const std::vector<Case> cases = {
      {"-o equal to an INPUT folder is a usage error",
       [&] {
         return std::vector<std::string>{"-o", tree, tree};
       },
       2,
       [&](const ProcessResult& result) {
         EXPECT_EQ(result.err, "tunelift-extract: the destination folder '" + tree +
                                   "' is the input folder '" + tree +
                                   "' itself, which would never be searched; choose a folder "
                                   "outside it or a new folder inside it\n"
                                   "Try 'tunelift-extract --help'.\n");
         EXPECT_EQ(Files(tree).size(), 1u);
       }},
      {"an archive without FLV files says so",
       [&] {
         fs::create_directories(dir / "empty/sub");
         Put(dir / "empty/notes.txt", {1});
         return std::vector<std::string>{"-o", dir / "nothing", dir / "empty"};
       },
       0,
       [&](const ProcessResult& result) {
         EXPECT_EQ(result.err, "note: no FLV file was found in the inputs\n");
         EXPECT_FALSE(fs::exists(dir / "nothing"));
       }},
      {"file names reach standard error escaped",
       [&] {
         Put(dir / ("names/" + forging), {'n', 'o'});
         Put(dir / ("names/" + clearing), {'n', 'o'});
         return std::vector<std::string>{"-q", "-j", "1", "-o", dir / "o1", dir / "names"};
       },
       1,
       [&](const ProcessResult& result) {
         EXPECT_FALSE(HasControlBytes(result.err)) << result.err;
         const std::string names = dir / "names/";
         const std::string opening =
             ": Error: There was a problem opening the FLV file. Process aborted.\n";
         EXPECT_EQ(result.err, names + "x\\x0AError: forged.flv" + opening + names +
                                   "y\\x1B[2J\\x7F\\xC2\\x9B.flv" + opening);
       }},
      {"a single run escapes them in its messages",
       [&] {
         Put(dir / "good.flv", MakeFlv(3, 5));
         Put(dir / ("q" + clearing + "/audio.mp3"), {1});
         return std::vector<std::string>{"-n", dir / "good.flv", dir / ("q" + clearing)};
       },
       0,
       [&](const ProcessResult& result) {
         EXPECT_FALSE(HasControlBytes(result.err)) << result.err;
         EXPECT_NE(result.err.find("archivo audio " + dir.path() +
                                   "/qy\\x1B[2J\\x7F\\xC2\\x9B.flv/audio.mp3."),
                   std::string::npos)
             << result.err;
       }},
      {"and in the reason an input cannot be opened",
       [&] { return std::vector<std::string>{dir / ("missing" + forging)}; }, 1,
       [&](const ProcessResult& result) {
         EXPECT_EQ(result.err, "tunelift-extract: " + dir.path() +
                                   "/missingx\\x0AError: forged.flv: No such file or directory\n"
                                   "Error: There was a problem opening the FLV file. Process "
                                   "aborted.\n");
       }},
      {"JSON input keeps names that are not UTF-8",
       [&] {
         for (const std::string& name : invalid) {
           Put(dir / ("bytes/" + name), MakeFlv(3, 2));
         }
         return std::vector<std::string>{"--json", "-q", "-o", dir / "o2", dir / "bytes"};
       },
       0,
       [&](const ProcessResult& result) {
         std::set<std::string> inputs;
         for (const Json& line : JsonLines(result.out)) {
           const std::string input = line["input"].get<std::string>();
           inputs.insert(input);
           EXPECT_TRUE(fs::exists(FromLossless(input))) << input;
         }
         EXPECT_EQ(inputs,
                   (std::set<std::string>{dir / "bytes/a\\\\xFF.flv", dir / "bytes/a\\xFE.flv",
                                          dir / "bytes/a\\xFF.flv"}));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult result = Extract(c.arguments());
    EXPECT_EQ(result.status, c.status) << result.err;
    c.check(result);
  }
}

// What a terminal shows of `text`: carriage returns, line feeds and "erase to the end of the
// line" as a terminal takes them; the lines that stay on the screen.
std::vector<std::string> Screen(const std::string& text) {
  std::vector<std::string> lines(1);
  std::size_t column = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::string& line = lines.back();
    if (text.compare(i, 3, "\x1B[K") == 0) {
      line.resize(std::min(line.size(), column));
      i += 2;
    } else if (text[i] == '\r') {
      column = 0;
    } else if (text[i] == '\n') {
      lines.emplace_back();
      column = 0;
    } else {
      if (column < line.size()) {
        line[column] = text[i];
      } else {
        line += text[i];
      }
      ++column;
    }
  }
  return lines;
}

// Runs `argv` with standard output and error on a terminal `columns` wide; what it wrote there.
std::string RunOnTerminal(const std::vector<std::string>& argv, unsigned short columns) {
  winsize size{};
  size.ws_row = 24;
  size.ws_col = columns;
  int terminal = -1;
  const pid_t child = ::forkpty(&terminal, nullptr, nullptr, &size);
  if (child == 0) {
    std::vector<char*> args;
    for (const std::string& arg : argv) {
      args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  std::string out;
  char buffer[4096];
  for (ssize_t got; (got = ::read(terminal, buffer, sizeof buffer)) > 0;) {
    out.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(terminal);
  ::waitpid(child, nullptr, 0);
  return out;
}

TEST(ArchiveFaults, TheProgressLineFitsTheTerminalAndLeavesJsonLinesWhole) {
  TempDir dir;
  for (int i = 0; i < 30; ++i) {
    Put(dir / ("tree/" + std::to_string(i) + ".flv"),
        MakeFlv(50 + i, static_cast<std::uint8_t>(i)));
  }
  const std::string shown =
      RunOnTerminal({TUNELIFT_EXTRACT, "--json", "-j", "2", "-o", dir / "out", dir / "tree"}, 40);
  std::size_t json = 0;
  for (const std::string& line : Screen(shown)) {
    if (!line.empty() && line.front() == '{') {
      ++json;
      EXPECT_EQ(ParseJson(line)["status"], 0) << line;  // whole, on a line of its own
    } else if (!line.empty()) {
      EXPECT_NE(line.find("/30 files, "), std::string::npos) << line;
      EXPECT_LT(line.size(), 40u) << line;  // the progress line, one column short of the width
    }
  }
  EXPECT_EQ(json, 30u) << shown;
}

// A slow first file (a FIFO that nobody writes yet) holds the JSON lines of the others back: at
// most 1024 of them wait, then the jobs wait too; given its input, everything comes out in order.
// The others are no FLV files: each says so on standard error as it runs (which counts them), and
// leaves nothing behind.
TEST(ArchiveFaults, JsonLinesBehindASlowFileAreBounded) {
  TempDir dir;
  for (int i = 0; i < 1100; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "tree/%04d.flv", i);
    Put(dir / name, {'n', 'o'});
  }
  const std::string fifo = dir / "slow.flv";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string err = dir / "err";
  const auto linesIn = [](const std::string& path) {
    std::ifstream in(path);
    return static_cast<std::size_t>(std::count(std::istreambuf_iterator<char>(in), {}, '\n'));
  };
  std::size_t done = 0;
  const ProcessResult result =
      RunProcess({"bash", "-c", "exec \"$0\" \"$@\" 2>\"$ERR\"", TUNELIFT_EXTRACT, "--json", "-q",
                  "-j", "2", "-o", dir / "out", fifo, dir / "tree"},
                 {}, {"ERR=" + err}, [&](int) {
                   // Wait until the jobs stop finishing files.
                   for (std::size_t before = SIZE_MAX; done != before;) {
                     before = done;
                     std::this_thread::sleep_for(std::chrono::milliseconds(1000));
                     done = linesIn(err);
                   }
                   const Bytes flv = MakeFlv(4, 9);
                   std::ofstream(fifo, std::ios::binary)
                       .write(reinterpret_cast<const char*>(flv.data()),
                              static_cast<std::streamsize>(flv.size()));
                 });
  EXPECT_EQ(result.status, 1);
  // The files of the first 1024 lines, the FIFO's among them, and one that a job took before it
  // saw the queue full.
  EXPECT_GT(done, 1000u);
  EXPECT_LE(done, 1024u + 2u);
  EXPECT_EQ(linesIn(err), 1100u);
  const std::vector<Json> lines = JsonLines(result.out);
  ASSERT_EQ(lines.size(), 1101u);
  EXPECT_EQ(lines[0]["input"], fifo);
  EXPECT_EQ(lines[0]["status"], 0);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "tree/%04zu.flv", i - 1);
    ASSERT_EQ(lines[i]["input"], dir / name);
  }
}

// Jobs that make folders while others remove theirs (a file that gave no output): nobody's
// folder goes from under it. First the functions at full speed from threads, then whole runs.
TEST(ArchiveFaults, FoldersAreMadeAndRemovedWithoutRaces) {
  TempDir dir;
  const std::string base = dir / "out";
  std::atomic<int> failures{0};
  // Each job makes its folder, works in it, and removes it when it made it.
  const auto job = [&](const std::string& folder) {
    for (int i = 0; i < 3000; ++i) {
      const cli::MadeFolders made = cli::MakeFolders(folder);
      // The folder is there and takes a file, whatever the others do.
      const std::string file = folder + "/f";
      const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      if (made.error != 0 || fd < 0) {
        ++failures;
      } else {
        ::close(fd);
        ::unlink(file.c_str());
      }
      cli::RemoveMadeFolder(folder, made.made);
    }
  };
  // The folders of the jobs for a.flv, a/b.flv, a/b/c.flv and a/e.flv.
  std::thread a(job, base + "/a");
  std::thread b(job, base + "/a/b");
  std::thread c(job, base + "/a/b/c");
  job(base + "/a/e");
  a.join();
  b.join();
  c.join();
  EXPECT_EQ(failures, 0);

  // A file that is no FLV file beside a folder of the same name: its job removes the folder it
  // made while the next job makes its own inside it.
  for (int i = 0; i < 100; ++i) {
    Put(dir / ("tree/d" + std::to_string(i) + ".flv"), {'n', 'o'});
    Put(dir / ("tree/d" + std::to_string(i) + "/x.flv"), MakeFlv(2, 4));
  }
  for (int round = 0; round < 2; ++round) {
    fs::remove_all(dir / "runs");
    const ProcessResult result =
        Extract({"--json", "-q", "-j", "4", "-o", dir / "runs", dir / "tree"});
    EXPECT_EQ(result.status, 1) << result.err;
    for (const Json& line : JsonLines(result.out)) {
      const bool flv = line["input"].get<std::string>().ends_with("/x.flv");
      EXPECT_EQ(line["status"], flv ? 0 : 1) << line;
    }
    EXPECT_EQ(Files(dir / "runs").size(), 100u);
  }
}

// The list of a hundred thousand files with long paths stays far below 64 MiB.
TEST(ArchiveFaults, TheListOfAHundredThousandFilesIsSmall) {
  TempDir dir;
  const std::string folder(60, 'f');
  const std::string tree = dir / "tree";
  for (int d = 0; d < 100; ++d) {
    // Hard links of one file in each folder: cheap to make, and far below the limit of links.
    const std::string sub = tree + "/" + std::to_string(d) + folder + "/" + folder;
    const std::string first = sub + "/0" + std::string(60, 'n') + ".flv";
    Put(first, {1});
    for (int i = 1; i < 1000; ++i) {
      const std::string name = sub + "/" + std::to_string(i) + std::string(60, 'n') + ".flv";
      ASSERT_EQ(::link(first.c_str(), name.c_str()), 0);
    }
  }
  const std::size_t before = mallinfo2().uordblks;
  const cli::ArchiveInputs found = cli::FindArchiveInputs({tree}, dir / "out");
  const std::size_t held = mallinfo2().uordblks - before;
  ASSERT_EQ(found.jobs.size(), 100000u);
  EXPECT_LT(held, std::size_t{32} << 20) << held;
}

}  // namespace
}  // namespace tunelift::testing

// Archive mode end to end: a generated tree of FLV files run at once, compared with single-file
// runs of the same files; JSON Lines; an interrupted run and its rerun; files that fail in their
// own ways while the others go on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/archive/ArchiveTrees.h"

namespace tunelift::testing {
namespace {

namespace fs = std::filesystem;

// Whether process `pid` (a child) ends within `limit`; it is left to be waited for.
bool EndsWithin(int pid, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

class ArchiveRunTest : public ::testing::Test {
 protected:
  ArchiveRunTest() {
    Put(tree() + "/top.flv", MakeFlv(30, 1));
    Put(tree() + "/2009/a/clip.FLV", MakeFlv(25, 2));
    Put(tree() + "/2009/b/clip.flv", MakeFlv(40, 3));
    Put(tree() + "/2010/x.Flv", MakeFlv(12, 4));
    Put(tree() + "/2010/notes.txt", {'n'});
  }
  std::string tree() const { return dir / "tree"; }

  TempDir dir;
};

TEST_F(ArchiveRunTest, EveryFileAsASingleRunWouldGiveItWithJsonLines) {
  const ProcessResult archive =
      Extract(With(kSections, {"--json", "-q", "-j", "3", "-o", dir / "out", tree()}));
  ASSERT_EQ(archive.status, 0) << archive.err;
  EXPECT_EQ(archive.err, "");

  const std::vector<std::pair<std::string, std::string>> files = {
      {"2009/a/clip.FLV", "2009/a/clip"},
      {"2009/b/clip.flv", "2009/b/clip"},
      {"2010/x.Flv", "2010/x"},
      {"top.flv", "top"},
  };
  const std::vector<Json> lines = JsonLines(archive.out);
  ASSERT_EQ(lines.size(), files.size()) << archive.out;
  std::map<std::string, Bytes> expected;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto& [input, r] = files[i];
    SCOPED_TRACE(input);
    const std::string single = dir / ("single/" + r);
    fs::create_directories(single);
    const ProcessResult alone = Extract(With(kSections, {"--json", tree() + "/" + input, single}));
    ASSERT_EQ(alone.status, 0) << alone.err;
    Json aloneJson = ParseJson(alone.out);
    aloneJson["input"] = tree() + "/" + input;  // as found in the tree
    // The same files, in the file's own folder of the archive.
    for (Json& output : aloneJson["outputs"]) {
      const std::string path = output.get<std::string>();
      ASSERT_EQ(path.rfind(single + "/", 0), 0u) << path;
      output = dir / ("out/" + r + path.substr(single.size()));
    }
    aloneJson["kept"] = false;       // archive mode's own key: made by this run
    EXPECT_EQ(lines[i], aloneJson);  // in the stable order of the files, every key the same
    for (const auto& [name, bytes] : Files(single)) {
      expected[r + "/" + name] = bytes;
    }
  }
  EXPECT_EQ(Files(dir / "out"), expected);
  EXPECT_EQ(Manifests(dir / "out"),
            (std::vector<std::string>{"2009/a/clip/.tunelift.json", "2009/b/clip/.tunelift.json",
                                      "2010/x/.tunelift.json", "top/.tunelift.json"}));
}

TEST_F(ArchiveRunTest, AnInterruptedRunLeavesNoPartialFileAndARerunFinishesIt) {
  // A FIFO as the first INPUT keeps one run waiting while the others finish; then the signal.
  const std::string fifo = dir / "slow.flv";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const Bytes slow = MakeFlv(50, 9);
  const std::vector<std::string> command =
      With(kSections, {"--json", "-q", "-j", "2", "-o", dir / "out", fifo, tree()});
  bool stopped = false;
  const ProcessResult interrupted = Extract(command, [&](int pid) {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, slow.data(), slow.size() / 2), static_cast<ssize_t>(slow.size() / 2));
    for (int i = 0; i < 1000 && !fs::exists(dir / "out/top/timestamps.txt"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::kill(pid, SIGINT);
    // The FIFO stays open: the run must not wait for the rest of its input.
    stopped = EndsWithin(pid, std::chrono::seconds(20));
    ::close(fd);
  });
  EXPECT_TRUE(stopped) << "the run still waited for its FIFO long after the signal";
  EXPECT_EQ(interrupted.status, 130) << interrupted.err;
  const std::vector<Json> lines = JsonLines(interrupted.out);
  ASSERT_EQ(lines.size(), 5u) << interrupted.out;
  EXPECT_EQ(lines[0]["input"], fifo);
  EXPECT_EQ(lines[0]["status"], 130);
  EXPECT_EQ(lines[0]["outputs"], Json::array());  // nothing of it keeps its name
  // The message keeps its words; a note says what archive mode did with the tags read.
  EXPECT_EQ(lines[0]["messages"].back()["text"],
            "The extraction was interrupted.\r\nThe extracted files hold only the tags read "
            "before the interruption.");
  ASSERT_EQ(lines[0]["notes"].size(), 1u);
  EXPECT_EQ(lines[0]["notes"][0]["id"], "nothing-kept");
  EXPECT_NE(interrupted.err.find(fifo + ": note: nothing of this file was kept"), std::string::npos)
      << interrupted.err;
  // The interrupted file left nothing, not even a temporary file; the others are whole.
  const std::map<std::string, Bytes> afterSignal = Files(dir / "out");
  for (const auto& [path, bytes] : afterSignal) {
    EXPECT_NE(path.rfind("slow/", 0), 0u) << path;
    EXPECT_EQ(fs::path(path).filename().string().front() == '.', false) << path;
  }

  // The same command again, the FIFO given whole this time: what is there is kept, the rest made.
  const ProcessResult rerun = Extract(command, [&](int) {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, slow.data(), slow.size()), static_cast<ssize_t>(slow.size()));
    ::close(fd);
  });
  EXPECT_EQ(rerun.status, 0) << rerun.err;
  EXPECT_EQ(Files(dir / "out").size(), 15u);
  // The files done before were proven by their manifests and not run again.
  const std::vector<Json> again = JsonLines(rerun.out);
  ASSERT_EQ(again.size(), 5u);
  EXPECT_EQ(again[0]["kept"], false);
  for (std::size_t i = 1; i < again.size(); ++i) {
    EXPECT_EQ(again[i]["kept"], true) << again[i];
    EXPECT_EQ(again[i]["status"], lines[i]["status"]);
  }
  // A run from nothing gives the same files.
  fs::rename(dir / "out", dir / "rerun");
  const ProcessResult clean = Extract(command, [&](int) {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, slow.data(), slow.size()), static_cast<ssize_t>(slow.size()));
    ::close(fd);
  });
  ASSERT_EQ(clean.status, 0) << clean.err;
  EXPECT_EQ(Files(dir / "rerun"), Files(dir / "out"));
}

// A signal goes to one thread of the process; every job that waits for more of a pipe stops at
// once all the same. Two FIFOs, two jobs, each with half of its file read.
TEST_F(ArchiveRunTest, ASignalStopsEveryJobThatWaitsForAPipe) {
  const std::vector<std::string> fifos = {dir / "one.flv", dir / "two.flv"};
  for (const std::string& fifo : fifos) {
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  }
  const Bytes flv = MakeFlv(50, 9);
  bool stopped = false;
  const ProcessResult result =
      Extract(With(kSections, {"--json", "-q", "-j", "2", "-o", dir / "out", fifos[0], fifos[1]}),
              [&](int pid) {
                std::vector<int> fds;
                for (const std::string& fifo : fifos) {
                  fds.push_back(::open(fifo.c_str(), O_WRONLY | O_CLOEXEC));
                  ASSERT_GE(fds.back(), 0);
                  ASSERT_EQ(::write(fds.back(), flv.data(), flv.size() / 2),
                            static_cast<ssize_t>(flv.size() / 2));
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(300));  // both read and wait
                ::kill(pid, SIGINT);
                stopped = EndsWithin(pid, std::chrono::seconds(20));
                for (const int fd : fds) {
                  ::close(fd);
                }
              });
  EXPECT_TRUE(stopped) << "a job still waited for its FIFO long after the signal";
  EXPECT_EQ(result.status, 130) << result.err;
  const std::vector<Json> lines = JsonLines(result.out);
  ASSERT_EQ(lines.size(), 2u) << result.out;
  for (const Json& line : lines) {
    EXPECT_EQ(line["status"], 130) << line;
    EXPECT_EQ(line["notes"][0]["id"], "nothing-kept") << line;
  }
  EXPECT_EQ(Files(dir / "out"), (std::map<std::string, Bytes>{}));
  EXPECT_EQ(Temporaries(dir / "out"), std::vector<std::string>{});
}

TEST_F(ArchiveRunTest, EachFileGetsItsOwnStatusAndTheOthersGoOn) {
  Put(tree() + "/2010/not-an-flv.flv", {'n', 'o', 't'});
  Put(tree() + "/2010/empty.flv", {});
  // An output that exists is kept without -y, and a file that is the destination folder.
  Put(dir / "out/top/audio.mp3", {1, 2, 3});
  const ProcessResult result =
      Extract(With(kSections, {"--json", "-q", "-o", dir / "out", tree()}));
  EXPECT_EQ(result.status, 1) << result.err;
  std::map<std::string, int> statuses;
  std::map<std::string, Json> kept;
  for (const Json& line : JsonLines(result.out)) {
    statuses[line["input"].get<std::string>()] = line["status"].get<int>();
    kept[line["input"].get<std::string>()] = line["kept"];
  }
  EXPECT_EQ(statuses[tree() + "/2010/not-an-flv.flv"], 1);
  // The existing output is kept without a question on standard error: one note says so.
  EXPECT_EQ(kept[tree() + "/top.flv"], "unverified");
  EXPECT_EQ(kept[tree() + "/2009/b/clip.flv"], false);
  EXPECT_EQ(result.err.find("Existe un problema"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find(tree() +
                            "/top.flv: note: existing outputs kept as they are, with no manifest "
                            "that proves them whole: audio.mp3 (-y makes them again)\n"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(statuses[tree() + "/2010/empty.flv"], 1);
  EXPECT_EQ(statuses[tree() + "/top.flv"], 0);
  EXPECT_EQ(statuses[tree() + "/2009/b/clip.flv"], 0);
  EXPECT_EQ(ReadFileBytes(dir / "out/top/audio.mp3"), (Bytes{1, 2, 3}));
  EXPECT_TRUE(fs::exists(dir / "out/top/video.avi"));
  EXPECT_FALSE(fs::exists(dir / "out/2010/empty"));  // no folder for a file without outputs
  EXPECT_NE(result.err.find(tree() + "/2010/empty.flv: Error: There was a problem opening the "
                                     "FLV file. Process aborted.\n"),
            std::string::npos)
      << result.err;

  // The destination is a file: every output fails, the input stays as it was.
  Put(dir / "plain", {7});
  const ProcessResult intoFile =
      Extract(With(kSections, {"-q", "-o", dir / "plain", tree() + "/top.flv"}));
  EXPECT_EQ(intoFile.status, 3) << intoFile.err;
  EXPECT_EQ(ReadFileBytes(dir / "plain"), Bytes{7});
}

TEST_F(ArchiveRunTest, RefusalsBeforeAnythingRuns) {
  // Two files that would go into one folder; the destination inside the tree is not walked.
  Put(tree() + "/2010/x.flv", MakeFlv(3, 5));  // as 2010/x.Flv: into 2010/x/ as well
  const ProcessResult clash = Extract({"-o", tree() + "/out", tree()});
  EXPECT_EQ(clash.status, 2);
  EXPECT_NE(clash.err.find("2010/x/"), std::string::npos) << clash.err;
  EXPECT_FALSE(fs::exists(tree() + "/out"));
  fs::remove(tree() + "/2010/x.flv");

  const ProcessResult inside = Extract({"-q", "-o", tree() + "/out", tree()});
  EXPECT_EQ(inside.status, 0) << inside.err;
  const ProcessResult again = Extract({"-q", "-o", tree() + "/out", tree()});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_FALSE(fs::exists(tree() + "/out/out"));

  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"-o", dir / "o"},
                                             {"-o", dir / "o", "-"},
                                             {"-j", "0", "-o", dir / "o", tree()},
                                             {"-j", "2", tree() + "/top.flv"},
                                             {"--no-audio", "-o", dir / "o", tree()}}) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    EXPECT_EQ(Extract(arguments).status, 2);
  }
  EXPECT_FALSE(fs::exists(dir / "o"));
}

TEST_F(ArchiveRunTest, ADiskThatFillsUpStopsOneOutputAndLeavesNoPartFile) {
  if (!fs::exists("/usr/bin/prlimit") && !fs::exists("/bin/prlimit")) {
    GTEST_SKIP() << "prlimit is not installed";
  }
  // Room for every output but the video of a larger file (300 frames of 300 to 1000 bytes).
  Put(tree() + "/2011/big.flv", MakeFlv(300, 7));
  const ProcessResult result = RunProcess({"prlimit", "--fsize=100000", TUNELIFT_EXTRACT, "--video",
                                           "--json", "-q", "-j", "1", "-o", dir / "out", tree()});
  EXPECT_EQ(result.status, 3) << result.err;
  std::map<std::string, int> statuses;
  for (const Json& line : JsonLines(result.out)) {
    statuses[line["input"].get<std::string>()] = line["status"].get<int>();
  }
  EXPECT_EQ(statuses[tree() + "/2011/big.flv"], 3);
  for (const Json& line : JsonLines(result.out)) {
    if (line["input"] == tree() + "/2011/big.flv") {
      EXPECT_EQ(line["outputs"], Json::array({dir / "out/2011/big/audio.mp3"}));
    }
  }
  EXPECT_EQ(statuses[tree() + "/2010/x.Flv"], 0);
  EXPECT_EQ(statuses[tree() + "/top.flv"], 0);
  EXPECT_FALSE(fs::exists(dir / "out/2011/big/video.avi"));
  EXPECT_TRUE(fs::exists(dir / "out/2011/big/audio.mp3"));
  EXPECT_TRUE(fs::exists(dir / "out/top/video.avi"));
  for (const auto& [path, bytes] : Files(dir / "out")) {
    EXPECT_NE(fs::path(path).filename().string().front(), '.') << path;
  }
}

// Many small files at once: under the thread sanitizer (the tsan preset) every run of its own.
TEST_F(ArchiveRunTest, ManyFilesFourAtATime) {
  for (int i = 0; i < 16; ++i) {
    Put(tree() + "/many/" + std::to_string(i) + ".flv",
        MakeFlv(8 + i, static_cast<std::uint8_t>(20 + i)));
  }
  const ProcessResult four =
      Extract(With(kSections, {"--json", "-q", "-j", "4", "-o", dir / "four", tree()}));
  const ProcessResult one =
      Extract(With(kSections, {"--json", "-q", "-j", "1", "-o", dir / "one", tree()}));
  EXPECT_EQ(four.status, 0) << four.err;
  EXPECT_EQ(four.err, "");
  // The same lines, each naming its outputs in its own destination.
  std::string fourAsOne = four.out;
  for (std::size_t at = 0; (at = fourAsOne.find(dir / "four/", at)) != std::string::npos;) {
    fourAsOne.replace(at, (dir / "four/").size(), dir / "one/");
  }
  EXPECT_EQ(fourAsOne, one.out);
  EXPECT_EQ(Files(dir / "four"), Files(dir / "one"));
  EXPECT_EQ(JsonLines(four.out).size(), 20u);
}

}  // namespace
}  // namespace tunelift::testing

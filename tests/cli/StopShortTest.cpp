// tunelift-extract when a run cannot go to the end as planned: a read that fails, a signal, a
// pipe or standard input as the input, an output that is a FIFO, closed or full standard
// streams, and memory on millions of tags.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/FlvBuilder.h"
#include "tests/support/Json.h"
#include "tests/support/Workspace.h"
#include "tests/video/VideoFiles.h"

namespace tunelift::testing {
namespace {

const std::string kInterrupted =
    "Warning: The extraction was interrupted.\nThe extracted files hold only the tags read "
    "before the interruption.\n";

ProcessResult Extract(std::vector<std::string> arguments, const std::string& input = {},
                      const std::vector<std::string>& environment = {},
                      const std::function<void(int)>& during = {}) {
  arguments.insert(arguments.begin(), TUNELIFT_EXTRACT);
  return RunProcess(arguments, input, environment, during);
}

// Audio, H.263 video and a script tag.
Bytes SmallAvFlv(int frames) {
  FlvBuilder flv;
  flv.Script(0, Counting(30));
  for (int i = 0; i < frames; ++i) {
    flv.Video(i * 40, H263Body(FrameByte(i % 8 == 0 ? 1 : 2, 2), 3, 0, 0, 500 + 7 * i));
    flv.Audio(i * 40 + 5, Concat({0x2F}, Counting(200, static_cast<std::uint8_t>(i))));
  }
  return flv.bytes();
}

// Whether `json` shows the display of a run that stopped short somewhere between `from` and `to`
// bytes of an input of `size` bytes (`size` 0: a pipe, whose percentage stays 0): the kilobyte
// figure and the percentage read, not "Extraccion Finalizada" and 100.
bool ShowsAStopBetween(const std::string& json, std::size_t from, std::size_t to,
                       std::size_t size) {
  const std::string text = JsonValue(json, "progressText");
  const std::string progress = JsonValue(json, "progress");
  for (std::size_t at = from; at <= to; ++at) {
    const auto kilobytes = static_cast<long>(std::nearbyint(static_cast<double>(at) / 1024));
    const long percent =
        size == 0 ? 0
                  : static_cast<long>(
                        std::nearbyint(static_cast<double>(at) * 100 / static_cast<double>(size)));
    if (text == "\" Procesando... " + std::to_string(kilobytes) + "KB\"" &&
        progress == std::to_string(percent)) {
      return true;
    }
  }
  ADD_FAILURE() << "progressText " << text << ", progress " << progress;
  return false;
}

// Where each tag of `flv` ends, its size field included.
std::vector<std::size_t> TagEnds(const Bytes& flv) {
  std::vector<std::size_t> ends;
  for (std::size_t at = 13; at + 11 <= flv.size();) {
    at += 11 + (std::size_t{flv[at + 1]} << 16 | std::size_t{flv[at + 2]} << 8 | flv[at + 3]) + 4;
    ends.push_back(at);
  }
  return ends;
}

// Waits up to ten seconds for `path` to exist.
bool AppearsSoon(const std::string& path) {
  for (int i = 0; i < 1000; ++i) {
    if (std::filesystem::exists(path)) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::vector<std::string> OutputNames() {
  return {"audio.mp3", "video.avi", "timestamps.txt"};
}

TEST(StopShortTest, AReadThatFailsExitsFourWithTheFilesOfTheTagsRead) {
  TempDir dir;
  const Bytes flv = SmallAvFlv(60);
  WriteFileBytes(dir / "in.flv", flv);
  const std::size_t failAt = flv.size() / 2;
  ASSERT_TRUE(std::filesystem::create_directory(dir / "out"));
  std::string failing = "TUNELIFT_FAIL_READS=";
  failing.append(std::to_string(failAt)).append(":").append(dir / "in.flv");
  const ProcessResult result = Extract(
      {"--video", "--timestamps", "--json", "-q", dir / "in.flv", dir / "out"}, {},
      {"LD_PRELOAD=" TUNELIFT_FAILING_READ_SHIM, failing, "ASAN_OPTIONS=verify_asan_link_order=0"});
  EXPECT_EQ(result.status, 4) << result.err;
  EXPECT_EQ(result.err, "Error: The FLV file " + dir / "in.flv" +
                            " could not be read to its end.\nThe extracted files hold only the "
                            "tags read before the failure.\n");
  EXPECT_EQ(JsonValue(result.out, "status"), "4");
  // The display shows how far the run came, not a finished run: from the end of the last tag
  // read whole to the failure.
  std::size_t lastWhole = 13;
  for (const std::size_t end : TagEnds(flv)) {
    if (end - 4 <= failAt) {
      lastWhole = end - 4;
    }
  }
  EXPECT_TRUE(ShowsAStopBetween(result.out, lastWhole, failAt, flv.size()));
  const Bytes avi = ReadFileBytes(dir / "out/video.avi");
  ExpectConsistentAvi(avi);
  const ProcessResult probe =
      RunProcess({"ffprobe", "-v", "error", "-count_packets", "-show_entries",
                  "stream=nb_read_packets", "-of", "csv=p=0", dir / "out/video.avi"});
  EXPECT_EQ(probe.status, 0);
  EXPECT_EQ(probe.err, "");
  EXPECT_EQ(std::stoul(probe.out), Le32(avi, 0x30));
  EXPECT_LT(Le32(avi, 0x30), 60u);
  EXPECT_EQ(ReadFileBytes(dir / "in.flv"), flv);  // the input is never changed
}

TEST(StopShortTest, ASignalStopsTheRunAndTheFilesAreFinished) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "pipe.flv").c_str(), 0600), 0);
  const Bytes flv = SmallAvFlv(40);
  const std::size_t half = flv.size() / 2;
  const ProcessResult result = Extract(
      {"--video", "--timestamps", "--json", dir / "pipe.flv", dir.path()}, {}, {}, [&](int pid) {
        // Half the file, then the signal while the program waits for the rest.
        const int fd = ::open((dir / "pipe.flv").c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, flv.data(), half), static_cast<ssize_t>(half));
        EXPECT_TRUE(AppearsSoon(dir / "video.avi"));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ::kill(pid, SIGINT);
        siginfo_t info{};
        ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
        ::close(fd);
      });
  EXPECT_EQ(result.status, 130) << result.err;
  EXPECT_FALSE(result.signalled);
  EXPECT_EQ(result.err, kInterrupted);
  EXPECT_EQ(JsonValue(result.out, "status"), "130");
  // A pipe: the percentage stays 0, and the figure is of the bytes read before the signal.
  EXPECT_TRUE(ShowsAStopBetween(result.out, 13, half, 0));
  const Bytes avi = ReadFileBytes(dir / "video.avi");
  ExpectConsistentAvi(avi);
  EXPECT_GT(Le32(avi, 0x30), 0u);
  EXPECT_LT(Le32(avi, 0x30), 40u);
  const Bytes timeBytes = ReadFileBytes(dir / "timestamps.txt");
  const std::string times(timeBytes.begin(), timeBytes.end());
  EXPECT_EQ(static_cast<std::uint32_t>(std::count(times.begin(), times.end(), '\n')) - 1,
            Le32(avi, 0x30));
}

TEST(StopShortTest, ASignalStopsARunOverALargeFile) {
  TempDir dir;
  // A header and a script tag, then 6 GiB of zeros: tags of an unknown type, read but skipped.
  const Bytes head = FlvBuilder(5).Script(0, Counting(20)).bytes();
  const std::uint64_t size = std::uint64_t{6} << 30;
  if (!WriteSparseFile(dir / "big.flv", size, {{0, head}})) {
    GTEST_SKIP() << "the file system cannot hold a sparse file of 6 GiB here";
  }
  const ProcessResult result =
      Extract({"--timestamps", "--json", "-q", dir / "big.flv", dir.path()}, {}, {}, [&](int pid) {
        EXPECT_TRUE(AppearsSoon(dir / "timestamps.txt"));
        ::kill(pid, SIGTERM);
      });
  EXPECT_EQ(result.status, 143) << result.err;
  EXPECT_EQ(result.err, kInterrupted);
  EXPECT_EQ(JsonValue(result.out, "tagScript"), "\"1\"");
  EXPECT_EQ(ReadFileBytes(dir / "timestamps.txt"),
            (Bytes{'#', ' ', 't', 'i', 'm', 'e', 'c', 'o', 'd', 'e',  ' ',
                   'f', 'o', 'r', 'm', 'a', 't', ' ', 'v', '2', '\r', '\n'}));
}

TEST(StopShortTest, PipesAndStandardInputAreReadToTheirEnd) {
  TempDir dir;
  const Bytes flv = SmallAvFlv(30);
  WriteFileBytes(dir / "in.flv", flv);
  for (const char* folder : {"file", "stdin", "fifo"}) {
    ASSERT_TRUE(std::filesystem::create_directory(dir / folder));
  }
  const std::vector<std::string> sections = {"--video", "--timestamps", "--json", "-q"};
  auto arguments = [&](const std::string& input, const std::string& folder) {
    std::vector<std::string> all = sections;
    all.push_back(input);
    all.push_back(folder);
    return all;
  };
  const ProcessResult file = Extract(arguments(dir / "in.flv", dir / "file"));
  ASSERT_EQ(file.status, 0) << file.err;

  const std::string bytes(flv.begin(), flv.end());
  const ProcessResult standardInput = Extract(arguments("-", dir / "stdin"), bytes);
  EXPECT_EQ(standardInput.status, 0) << standardInput.err;
  EXPECT_EQ(JsonValue(standardInput.out, "input"), "\"-\"");

  ASSERT_EQ(::mkfifo((dir / "pipe.flv").c_str(), 0600), 0);
  const ProcessResult fifo = Extract(arguments(dir / "pipe.flv", dir / "fifo"), {}, {}, [&](int) {
    const int fd = ::open((dir / "pipe.flv").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::write(fd, flv.data(), flv.size()), static_cast<ssize_t>(flv.size()));
    ::close(fd);
  });
  EXPECT_EQ(fifo.status, 0) << fifo.err;

  for (const ProcessResult* piped : {&standardInput, &fifo}) {
    for (const char* key : {"tagTotal", "videoFrames", "progressText", "progress", "messages"}) {
      EXPECT_EQ(JsonValue(piped->out, key), JsonValue(file.out, key)) << key;
    }
  }
  for (const std::string& name : OutputNames()) {
    EXPECT_EQ(ReadFileBytes(dir / "stdin/" + name), ReadFileBytes(dir / "file/" + name)) << name;
    EXPECT_EQ(ReadFileBytes(dir / "fifo/" + name), ReadFileBytes(dir / "file/" + name)) << name;
  }
  // Standard input needs a folder.
  const ProcessResult noFolder = Extract({"-"}, bytes);
  EXPECT_EQ(noFolder.status, 2);
  EXPECT_EQ(noFolder.err.rfind("tunelift-extract: FOLDER is needed", 0), 0u) << noFolder.err;
}

TEST(StopShortTest, AnOutputThatIsAFifoNeverBlocks) {
  TempDir dir;
  WriteFileBytes(dir / "in.flv", SmallAvFlv(3));
  ASSERT_EQ(::mkfifo((dir / "audio.mp3").c_str(), 0600), 0);
  const ProcessResult yes = Extract({"-y", "-q", dir / "in.flv"});
  EXPECT_EQ(yes.status, 3);
  EXPECT_NE(yes.err.find("can not be created or opened in Write mode"), std::string::npos)
      << yes.err;
  const ProcessResult no = Extract({"-n", "-q", dir / "in.flv"});
  EXPECT_EQ(no.status, 0) << no.err;
  struct stat info {};
  ASSERT_EQ(::stat((dir / "audio.mp3").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST(StopShortTest, ClosedAndFullStandardStreams) {
  TempDir dir;
  WriteFileBytes(dir / "in.flv", SmallAvFlv(3));
  WriteFileBytes(dir / "audio.mp3", {7});  // a question, whose text goes to standard error
  // Closed: the program's own messages never end up in an output file.
  const ProcessResult closed =
      RunProcess({"sh", "-c", "exec \"$0\" \"$@\" <&- >&- 2>&-", TUNELIFT_EXTRACT, "--timestamps",
                  "--json", dir / "in.flv"});
  EXPECT_EQ(closed.status, 0);
  EXPECT_EQ(ReadFileBytes(dir / "audio.mp3"), Bytes{7});
  const Bytes times = ReadFileBytes(dir / "timestamps.txt");
  EXPECT_EQ(std::string(times.begin(), times.end()), "# timecode format v2\r\n0\r\n40\r\n80\r\n");
  // Full: the JSON or a message that cannot be written makes the status 3.
  std::filesystem::remove(dir / "timestamps.txt");
  for (const char* redirect : {">/dev/full", "2>/dev/full"}) {
    SCOPED_TRACE(redirect);
    const ProcessResult full =
        RunProcess({"sh", "-c", std::string("exec \"$0\" \"$@\" ") + redirect, TUNELIFT_EXTRACT,
                    "-n", "--json", dir / "in.flv"});
    EXPECT_EQ(full.status, 3) << full.err;
  }
}

}  // namespace
}  // namespace tunelift::testing

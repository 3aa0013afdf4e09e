// Archive mode when a syncfs fails (a write-back error on a failing disk): the files whose bytes,
// names or manifests that sync was to make durable get status 3 with the write-failure message of
// each of their outputs, keep no output and no manifest, and the next run makes them again; the
// other files are as if nothing had happened.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/archive/ArchiveTrees.h"

namespace tunelift::testing {
namespace {

namespace fs = std::filesystem;

std::size_t LinesIn(const std::string& path) {
  std::ifstream in(path);
  return static_cast<std::size_t>(std::count(std::istreambuf_iterator<char>(in), {}, '\n'));
}

// Writes `bytes` into the FIFO `fifo` (waiting for its reader) and closes it.
void Feed(const std::string& fifo, const Bytes& bytes) {
  const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

// Two batches, one file at a time: a.flv alone (the next input is a FIFO that is given its bytes
// only when a.flv's three syncs are done), then the FIFO's file, c.flv and d.flv together. So
// the run makes six syncfs calls: the bytes, the names and the manifests of the first batch, then
// those of the second. Each call fails in turn. The folders of a and c are there before the run:
// their manifests are written after the sync of the names. Those of the FIFO's file and d are
// new: d's manifest takes its name with the outputs (and the FIFO's file has none: a pipe has no
// size or time to prove), so the sync of the manifests concerns neither.
TEST(FailingSync, TheFilesOfTheFailedSyncAreDoneAgainAndNoOthers) {
  TempDir dir;
  const std::string tree = dir / "tree";
  Put(tree + "/a.flv", MakeFlv(20, 1));
  Put(tree + "/c.flv", MakeFlv(25, 3));
  Put(tree + "/d.flv", MakeFlv(15, 4));
  const std::string fifo = dir / "slow.flv";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const Bytes slow = MakeFlv(30, 2);
  Put(dir / "copy/slow.flv", slow);
  const std::string out = dir / "out";
  const std::vector<std::string> command =
      With(kSections, {"--json", "-q", "-j", "1", "-o", out, tree + "/a.flv", fifo, tree + "/c.flv",
                       tree + "/d.flv"});
  // A clean run of the same files, the FIFO's from a file.
  const ProcessResult clean =
      Extract(With(kSections, {"-q", "-j", "1", "-o", dir / "clean", tree + "/a.flv",
                               dir / "copy/slow.flv", tree + "/c.flv", tree + "/d.flv"}));
  ASSERT_EQ(clean.status, 0) << clean.err;
  const std::map<std::string, Bytes> reference = Files(dir / "clean");
  const std::vector<std::string> names = {"a", "slow", "c", "d"};
  const std::vector<std::string> outputs = {"audio.mp3", "video.avi", "timestamps.txt"};
  const std::vector<std::string> words = {"audio", "video", "timestamp"};

  for (int failing = 1; failing <= 6; ++failing) {
    SCOPED_TRACE("syncfs call " + std::to_string(failing) + " fails");
    const auto concerns = [failing, &names](std::size_t file) {
      const bool existing = names[file] == "a" || names[file] == "c";
      return (failing <= 3) == (file == 0) && (failing % 3 != 0 || existing);
    };
    fs::remove_all(out);
    fs::create_directories(out + "/a");
    fs::create_directories(out + "/c");
    const std::string log = dir / ("sync-" + std::to_string(failing) + ".log");
    const ProcessResult run =
        RunProcess(With({TUNELIFT_EXTRACT}, command), {},
                   {"LD_PRELOAD=" TUNELIFT_FAILING_SYNC_SHIM,
                    "TUNELIFT_FAIL_SYNCFS=" + std::to_string(failing), "TUNELIFT_SYNCFS_LOG=" + log,
                    "ASAN_OPTIONS=verify_asan_link_order=0"},
                   [&](int) {
                     for (int i = 0; i < 3000 && LinesIn(log) < 3; ++i) {
                       std::this_thread::sleep_for(std::chrono::milliseconds(10));
                     }
                     Feed(fifo, slow);
                   });
    ASSERT_EQ(LinesIn(log), 6u) << "the run did not make the two batches this test expects";
    EXPECT_EQ(run.status, 3) << run.err;
    const std::vector<Json> lines = JsonLines(run.out);
    ASSERT_EQ(lines.size(), names.size()) << run.out;
    const std::vector<std::string> manifests = Manifests(out);
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::string& name = names[i];
      SCOPED_TRACE(name);
      const bool failed = concerns(i);
      const Json& line = lines[i];
      const std::string folder = out + "/" + name + "/";
      const bool manifest = std::find(manifests.begin(), manifests.end(),
                                      name + "/.tunelift.json") != manifests.end();
      if (failed) {
        // Nothing of it claims durability: no output, no manifest, a message for each output.
        EXPECT_EQ(line["status"], 3);
        EXPECT_EQ(line["outputs"], Json::array());
        EXPECT_FALSE(manifest);
        for (std::size_t o = 0; o < outputs.size(); ++o) {
          EXPECT_FALSE(fs::exists(folder + outputs[o])) << outputs[o];
          const std::string text = "The " + words[o] + " file " + folder + outputs[o] +
                                   " could not be written completely.\r\nThe application will "
                                   "switch to Dummy mode for the " +
                                   words[o] + " section.";
          EXPECT_NE(line["messages"].dump().find(Json(text).dump()), std::string::npos)
              << line["messages"];
        }
      } else {
        EXPECT_EQ(line["status"], 0) << line;
        EXPECT_EQ(line["outputs"].size(), 3u);
        EXPECT_EQ(manifest, name != "slow");  // a pipe has no size or time to prove
        for (const std::string& output : outputs) {
          EXPECT_EQ(ReadFileBytes(folder + output), reference.at(name + "/" + output)) << output;
        }
      }
    }
    EXPECT_EQ(Temporaries(out), std::vector<std::string>{});

    // The same command again: the files of the failed sync are done again, the others are
    // proven (the FIFO's outputs are there, and no manifest can prove them).
    const ProcessResult rerun = Extract(command, [&](int) { Feed(fifo, slow); });
    EXPECT_EQ(rerun.status, 0) << rerun.err;
    const std::vector<Json> again = JsonLines(rerun.out);
    ASSERT_EQ(again.size(), names.size()) << rerun.out;
    for (std::size_t i = 0; i < names.size(); ++i) {
      SCOPED_TRACE(names[i]);
      const bool failed = concerns(i);
      const Json kept = failed ? Json(false) : names[i] == "slow" ? Json("unverified") : Json(true);
      EXPECT_EQ(again[i]["kept"], kept);
    }
    EXPECT_EQ(Files(out), reference);
    EXPECT_EQ(Manifests(out).size(), 3u);
  }
}

// A file whose audio.mp3 a manifest proves gets --video as well; the sync of the names, or of the
// manifest, fails. video.avi is taken back; the proof of audio.mp3 stays, written again when the
// manifest that held both could not be made durable. So the next run makes video.avi alone.
TEST(FailingSync, AFailedSyncKeepsTheProofOfWhatWasMadeBefore) {
  TempDir dir;
  Put(dir / "tree/a.flv", MakeFlv(20, 1));
  const std::string out = dir / "out";
  const std::vector<std::string> both = {"--audio", "--video", "--json",    "-q",
                                         "-o",      out,       dir / "tree"};
  for (const int failing : {2, 3}) {
    SCOPED_TRACE("syncfs call " + std::to_string(failing) + " fails");
    fs::remove_all(out);
    ASSERT_EQ(Extract({"-q", "-o", out, dir / "tree"}).status, 0);
    const Bytes audio = ReadFileBytes(out + "/a/audio.mp3");
    const ProcessResult run = RunProcess(With({TUNELIFT_EXTRACT}, both), {},
                                         {"LD_PRELOAD=" TUNELIFT_FAILING_SYNC_SHIM,
                                          "TUNELIFT_FAIL_SYNCFS=" + std::to_string(failing),
                                          "ASAN_OPTIONS=verify_asan_link_order=0"});
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_FALSE(fs::exists(out + "/a/video.avi"));
    EXPECT_EQ(ReadFileBytes(out + "/a/audio.mp3"), audio);
    const Json manifest = ParseJson([&] {
      const Bytes text = ReadFileBytes(out + "/a/.tunelift.json");
      return std::string(text.begin(), text.end());
    }());
    EXPECT_EQ(manifest["outputs"],
              Json::array({{{"name", "audio.mp3"}, {"size", audio.size()}, {"allCodecs", false}}}));
    EXPECT_EQ(manifest["complete"], false);

    const std::vector<Json> again = JsonLines(Extract(both).out);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0]["status"], 0);
    EXPECT_EQ(again[0]["kept"], false);  // audio.mp3 proven and kept, video.avi made
    EXPECT_EQ(again[0]["notes"], Json::array());
    EXPECT_EQ(ReadFileBytes(out + "/a/audio.mp3"), audio);
    EXPECT_TRUE(fs::exists(out + "/a/video.avi"));
    EXPECT_EQ(JsonLines(Extract(both).out)[0]["kept"], true);
  }
}

}  // namespace
}  // namespace tunelift::testing

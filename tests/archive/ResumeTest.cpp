// Archive mode run again on its own destination folder: what the manifests prove is not done
// again (and its input not read), what they do not prove is kept or redone as the flags say; one
// run per folder; a run killed at any moment leaves nothing that a rerun does not clean up.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <thread>

#include "cli/ArchiveRun.h"
#include "cli/Options.h"
#include "tests/archive/ArchiveTrees.h"

namespace tunelift::testing {
namespace {

namespace fs = std::filesystem;

void CopyTree(const std::string& from, const std::string& to) {
  fs::remove_all(to);
  fs::copy(from, to, fs::copy_options::recursive);
}

// `base` with the files of `over` put over it.
std::map<std::string, Bytes> Overlaid(std::map<std::string, Bytes> base,
                                      const std::map<std::string, Bytes>& over) {
  for (const auto& [path, bytes] : over) {
    base[path] = bytes;
  }
  return base;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class Resume : public ::testing::Test {
 protected:
  Resume() {
    Put(tree() + "/a.flv", MakeFlv(20, 1));
    Put(tree() + "/sub/b.flv", MakeFlv(25, 2));
  }
  std::string tree() const { return dir / "tree"; }
  // A clean run of the tree as it is now into `out`.
  std::map<std::string, Bytes> Reference(const std::vector<std::string>& options = kSections) {
    const std::string out = dir / "reference";
    fs::remove_all(out);
    const ProcessResult clean = Extract(With(options, {"-q", "-o", out, tree()}));
    EXPECT_EQ(clean.status, 0) << clean.err;
    return Files(out);
  }

  TempDir dir;
};

// What was done before is changed in one way, then the same archive runs again with each flag.
TEST_F(Resume, TrustsOnlyWhatTheManifestProves) {
  const std::string once = dir / "once";
  const std::string manifestA = once + "/a/.tunelift.json";
  struct Case {
    const char* name;
    std::vector<std::string> firstOptions;  // of the first run; the rerun has all three
    std::function<void()> change;
    Json keptWithout;        // "kept" of a.flv on a rerun without -y (-n alike)
    std::string unverified;  // the outputs that its note names then
  };
  const std::string all = "timestamps.txt, video.avi, audio.mp3";
  const std::vector<Case> cases = {
      {"nothing changed", kSections, [] {}, true, ""},
      {"the input changed", kSections, [&] { Put(tree() + "/a.flv", MakeFlv(21, 7)); },
       "unverified", all},
      // Each output is proven by itself: a section added keeps the others proven.
      {"a section was added", {"--audio", "--video"}, [] {}, false, ""},
      {"an option of the outputs' own changed", With(kSections, {"--all-codecs"}), [] {},
       "unverified", all},
      {"another version", kSections,
       [&] {
         std::string text = ReadText(manifestA);
         const std::size_t at = text.find("\"version\":\"");
         ASSERT_NE(at, std::string::npos) << text;
         text.insert(at + 11, "0.");
         std::ofstream(manifestA, std::ios::binary | std::ios::trunc) << text;
       },
       "unverified", all},
      {"an output was deleted", kSections, [&] { fs::remove(once + "/a/video.avi"); }, false, ""},
      {"an output was shortened", kSections,
       [&] { fs::resize_file(once + "/a/video.avi", fs::file_size(once + "/a/video.avi") - 1); },
       "unverified", "video.avi"},
      {"the manifest is missing", kSections, [&] { fs::remove(manifestA); }, "unverified", all},
      {"the manifest was cut short", kSections,
       [&] { fs::resize_file(manifestA, fs::file_size(manifestA) / 2); }, "unverified", all},
  };
  const Bytes original = ReadFileBytes(tree() + "/a.flv");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Put(tree() + "/a.flv", original);
    fs::remove_all(once);
    const ProcessResult first = Extract(With(c.firstOptions, {"-q", "-o", once, tree()}));
    ASSERT_EQ(first.status, 0) << first.err;
    c.change();
    const std::map<std::string, Bytes> before = Files(once);
    const std::map<std::string, Bytes> reference = Reference();

    for (const char* flag : {"", "-y", "-n"}) {
      SCOPED_TRACE(flag);
      const std::string out = dir / "again";
      CopyTree(once, out);
      // One file at a time, so that their notes come in order.
      std::vector<std::string> arguments =
          With(kSections, {"--json", "-q", "-j", "1", "-o", out, tree()});
      if (*flag != '\0') {
        arguments.insert(arguments.begin(), flag);
      }
      const ProcessResult again = Extract(arguments);
      EXPECT_EQ(again.status, 0) << again.err;
      const std::vector<Json> lines = JsonLines(again.out);
      ASSERT_EQ(lines.size(), 2u) << again.out;
      const bool yes = std::string(flag) == "-y";
      const Json kept = yes && c.keptWithout != true ? Json(false) : c.keptWithout;
      EXPECT_EQ(lines[0]["kept"], kept) << lines[0];
      EXPECT_EQ(lines[0]["status"], 0);
      // sub/b.flv was not touched, except by the options.
      const bool sameOptions = c.firstOptions == kSections;
      EXPECT_EQ(lines[1]["kept"], sameOptions ? Json(true) : kept);
      // Without -y an output that is there stays as it is and a missing one is made; with -y
      // everything that is not proven is made again.
      EXPECT_EQ(Files(out), kept == true || yes ? reference : Overlaid(reference, before));
      // Proven or made by this run: a manifest says so, of each output by itself. Kept
      // unverified: none, and one note.
      std::set<std::string> proven;
      if (fs::exists(out + "/a/.tunelift.json")) {
        const Json manifest = ParseJson(ReadText(out + "/a/.tunelift.json"));
        for (const Json& output : manifest["outputs"]) {
          proven.insert(output["name"].get<std::string>());
        }
      }
      std::set<std::string> unproven;
      for (const std::string name : {"audio.mp3", "video.avi", "timestamps.txt"}) {
        if (kept == "unverified" && c.unverified.find(name) != std::string::npos) {
          unproven.insert(name);
        } else {
          EXPECT_TRUE(proven.contains(name)) << name;
        }
      }
      for (const std::string& name : unproven) {
        EXPECT_FALSE(proven.contains(name)) << name;
      }
      // The same command once more: every whole output is proven now, except those kept
      // unverified (which only -y makes again).
      const std::vector<Json> third = JsonLines(Extract(arguments).out);
      ASSERT_EQ(third.size(), 2u);
      EXPECT_EQ(third[0]["kept"], kept == "unverified" ? Json("unverified") : Json(true));
      if (kept == "unverified") {
        const std::string note =
            "existing outputs kept as they are, with no manifest that "
            "proves them whole: " +
            c.unverified + " (-y makes them again)";
        EXPECT_EQ(lines[0]["notes"], Json::array({{{"id", "kept-unverified"}, {"text", note}}}));
        std::string err = tree() + "/a.flv: note: " + note + "\n";
        if (!sameOptions) {
          err += tree() + "/sub/b.flv: note: " + note + "\n";
        }
        EXPECT_EQ(again.err, err);
      } else {
        EXPECT_EQ(again.err, "");
      }
    }
  }
}

// A proven file is replayed with the status and the messages it had, and the next rerun, after
// one that made a missing output, proves the file again.
TEST_F(Resume, AReplayedLineKeepsItsStatusAndMessages) {
  // Audio that is not MP3: the refusal (status 3) and its message stay with the file.
  Put(tree() + "/sub/b.flv", FlvBuilder().Audio(0, {0x52, 1, 2}).Audio(30, {0x52, 3}).bytes());
  const std::string out = dir / "out";
  const std::vector<std::string> command = With(kSections, {"--json", "-q", "-o", out, tree()});
  const ProcessResult first = Extract(command);
  ASSERT_EQ(first.status, 3) << first.err;
  const ProcessResult again = Extract(command);
  ASSERT_EQ(again.status, first.status);
  const std::vector<Json> before = JsonLines(first.out);
  const std::vector<Json> after = JsonLines(again.out);
  ASSERT_EQ(after.size(), 2u);
  for (std::size_t i = 0; i < after.size(); ++i) {
    Json replayed = after[i];
    EXPECT_EQ(replayed["kept"], true);
    replayed["kept"] = false;
    EXPECT_EQ(replayed, before[i]);
  }
  EXPECT_EQ(again.err, "");  // nothing asked, nothing printed
  EXPECT_FALSE(after[1]["messages"].empty());

  fs::remove(out + "/a/audio.mp3");
  EXPECT_EQ(JsonLines(Extract(command).out)[0]["kept"], false);
  EXPECT_EQ(JsonLines(Extract(command).out)[0]["kept"], true);
}

// Counts what the runs read through the file system.
class CountingFiles final : public platform::FileSystem {
 public:
  platform::FileHandle OpenForReading(const std::string& path, int* error) override {
    ++opened;
    return base_.OpenForReading(path, error);
  }
  platform::FileHandle Create(const std::string& path, platform::CreateMode mode,
                              int* error) override {
    return base_.Create(path, mode, error);
  }
  platform::FileHandle CreateTemporary(const std::string& folder, int* error) override {
    return base_.CreateTemporary(folder, error);
  }
  platform::FileHandle CreateUnique(const std::string& pattern, std::string* path,
                                    int* error) override {
    return base_.CreateUnique(pattern, path, error);
  }
  platform::PathKind Kind(const std::string& path) override { return base_.Kind(path); }
  bool Rename(const std::string& from, const std::string& to, bool replace, int* error) override {
    return base_.Rename(from, to, replace, error);
  }
  bool Remove(const std::string& path) override { return base_.Remove(path); }
  std::int64_t Read(platform::FileHandle handle, std::uint8_t* data, std::size_t size) override {
    const std::int64_t got = base_.Read(handle, data, size);
    bytesRead += got > 0 ? static_cast<std::uint64_t>(got) : 0;
    return got;
  }
  std::size_t Write(platform::FileHandle handle, const std::uint8_t* data,
                    std::size_t size) override {
    return base_.Write(handle, data, size);
  }
  bool Seek(platform::FileHandle handle, std::int64_t offset) override {
    return base_.Seek(handle, offset);
  }
  std::int64_t Size(platform::FileHandle handle) override { return base_.Size(handle); }
  bool Close(platform::FileHandle handle) override { return base_.Close(handle); }
  bool IsSameFile(const std::string& path, platform::FileHandle handle) override {
    return base_.IsSameFile(path, handle);
  }

  std::atomic<int> opened{0};
  std::atomic<std::uint64_t> bytesRead{0};

 private:
  platform::FileSystem& base_ = platform::SystemFiles();
};

TEST_F(Resume, ARunOfWhatIsProvenReadsNoInput) {
  const cli::ParseResult parsed =
      cli::ParseOptions(With(kSections, {"-q", "-o", dir / "out", tree()}));
  ASSERT_EQ(parsed.error, "");
  CountingFiles first;
  EXPECT_EQ(cli::RunArchive(parsed.options, first), 0);
  EXPECT_EQ(first.opened, 2);
  EXPECT_EQ(first.bytesRead,
            fs::file_size(tree() + "/a.flv") + fs::file_size(tree() + "/sub/b.flv"));

  CountingFiles second;
  EXPECT_EQ(cli::RunArchive(parsed.options, second), 0);
  EXPECT_EQ(second.opened, 0);
  EXPECT_EQ(second.bytesRead, 0u);
}

TEST_F(Resume, OneRunPerFolder) {
  const std::string fifo = dir / "slow.flv";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string out = dir / "out";
  for (const bool folderThere : {false, true}) {
    SCOPED_TRACE(folderThere ? "the folder was there" : "a new folder");
    fs::remove_all(out);
    if (folderThere) {
      fs::create_directories(out);
    }
    ProcessResult second;
    const ProcessResult first = Extract({"-q", "-o", out, fifo, tree()}, [&](int) {
      // The first run waits for its input, holding the folder.
      for (int i = 0; i < 1000 && !fs::exists(out + "/.tunelift.lock"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      second = Extract({"-q", "-o", out, tree()});
      const Bytes flv = MakeFlv(10, 3);
      std::ofstream(fifo, std::ios::binary)
          .write(reinterpret_cast<const char*>(flv.data()),
                 static_cast<std::streamsize>(flv.size()));
    });
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(second.status, 2);
    EXPECT_EQ(second.err, "tunelift-extract: another run is writing into the folder '" + out +
                              "' (it holds .tunelift.lock); wait until it ends, or choose another "
                              "folder\n");
    EXPECT_EQ(Files(out).size(), 3u);  // slow/audio.mp3, a/audio.mp3, sub/b/audio.mp3
  }
  // Once the first has ended, the folder is free.
  EXPECT_EQ(Extract({"-q", "-o", out, tree()}).status, 0);
}

// SIGKILL at random moments (a crash, the OOM killer): what has a final name is whole, and the
// same command again removes what the killed run left and gives the tree of a clean run.
TEST_F(Resume, AKilledRunLeavesNothingThatARerunDoesNotMend) {
  for (int i = 0; i < 6; ++i) {
    Put(tree() + "/big/" + std::to_string(i) + ".flv",
        MakeFlv(4000 + 500 * i, static_cast<std::uint8_t>(40 + i)));
  }
  const std::vector<std::string> command =
      With(kSections, {"-q", "-j", "2", "-o", dir / "out", tree()});
  const std::map<std::string, Bytes> clean = Reference();
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(Extract(command).status, 0);
  const auto cleanRun = std::chrono::steady_clock::now() - start;

  std::mt19937 random(20);
  bool sawTemporaries = false;
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    const int percent = std::uniform_int_distribution<int>(5, 95)(random);
    ProcessResult killed;
    // A run that ends before its kill (the machine was slow when it was timed) is tried again
    // with the kill sooner.
    for (auto runTime = std::chrono::duration_cast<std::chrono::microseconds>(cleanRun);
         !killed.signalled && runTime.count() > 1000; runTime /= 2) {
      fs::remove_all(dir / "out");
      killed = Extract(command, [&](int pid) {
        std::this_thread::sleep_for(runTime * percent / 100);
        ::kill(pid, SIGKILL);
      });
    }
    ASSERT_TRUE(killed.signalled);
    for (const auto& [path, bytes] : Files(dir / "out")) {
      if (fs::path(path).filename().string().front() != '.') {
        EXPECT_EQ(bytes, clean.at(path)) << path;  // whole, or not there
      }
    }
    const bool temporaries = !Temporaries(dir / "out").empty();
    sawTemporaries = sawTemporaries || temporaries;
    const ProcessResult rerun = Extract(command);
    EXPECT_EQ(rerun.status, 0) << rerun.err;
    EXPECT_EQ(rerun.err.find("note: removed ") != std::string::npos, temporaries) << rerun.err;
    EXPECT_EQ(Temporaries(dir / "out"), std::vector<std::string>{});
    EXPECT_EQ(Files(dir / "out"), clean);
    EXPECT_EQ(Manifests(dir / "out").size(), 8u);
  }
  // Not a requirement of the program, but of the test: some kill met a run at work.
  EXPECT_TRUE(sawTemporaries);
}

}  // namespace
}  // namespace tunelift::testing

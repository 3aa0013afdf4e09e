// Archive mode through a power cut, on an ext4 file system in an image file mounted through a
// loop device. The cut is ext4's own shutdown without flushing its journal (the ioctl behind
// xfstests' "godown"): from that moment no write reaches the image, and what the image holds is
// what a machine that lost power would find. The image is then mounted again (the journal is
// replayed) and looked at. Needs root and loop devices; skipped with a message elsewhere.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/types.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "tests/archive/ArchiveTrees.h"

namespace tunelift::testing {
namespace {

namespace fs = std::filesystem;

// ext4's shutdown ioctl and its flag "do not write the journal out" (linux/ext4.h).
constexpr unsigned long kShutdown = _IOR('X', 125, __u32);
constexpr __u32 kShutdownNoLogFlush = 2;

// An ext4 file system in a file, mounted while the object lives. The journal commits every
// second (instead of five), so that renames reach the disk long before data that nobody synced
// (written back after about 30 s), as the review saw them.
class Ext4Image {
 public:
  Ext4Image(std::string image, std::string mountPoint)
      : image_(std::move(image)), mountPoint_(std::move(mountPoint)) {
    fs::create_directories(mountPoint_);
    const ProcessResult made = RunProcess({"mkfs.ext4", "-q", "-F", image_, "64M"});
    if (made.status != 0) {
      error_ = "mkfs.ext4 failed: " + made.err;
      return;
    }
    Mount();
  }
  ~Ext4Image() { Unmount(); }

  const std::string& Error() const { return error_; }
  void Mount() {
    const ProcessResult mounted = RunProcess({"mount", "-o", "loop,commit=1", image_, mountPoint_});
    mounted_ = mounted.status == 0;
    if (!mounted_) {
      error_ = "mount -o loop failed: " + mounted.err;
    }
  }
  void Unmount() {
    if (mounted_ && RunProcess({"umount", mountPoint_}).status != 0) {
      RunProcess({"umount", "-l", mountPoint_});
    }
    mounted_ = false;
  }
  // The power cut: nothing more reaches the image.
  bool CutPower() const {
    const int fd = ::open(mountPoint_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    __u32 flags = kShutdownNoLogFlush;
    const bool cut = fd >= 0 && ::ioctl(fd, kShutdown, &flags) == 0;
    if (fd >= 0) {
      ::close(fd);
    }
    return cut;
  }
  // Makes what was done so far durable, as a machine that stayed on for a while would.
  void Settle() const {
    const int fd = ::open(mountPoint_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      ::syncfs(fd);
      ::close(fd);
    }
  }
  // Power back: the file system is mounted again and its journal replayed.
  void Restart() {
    Unmount();
    Mount();
  }

 private:
  std::string image_;
  std::string mountPoint_;
  std::string error_;
  bool mounted_ = false;
};

// What a folder holds, for the message of a failure.
std::string Listing(const std::string& folder) {
  std::string text;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    text += entry.path().string();
    if (entry.is_regular_file()) {
      text += " ";
      text += std::to_string(fs::file_size(entry.path()));
    }
    text += "\n";
  }
  return text;
}

class PowerCut : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) {
      GTEST_SKIP() << "the power-cut test mounts a file system image, which needs root";
    }
    image_ = std::make_unique<Ext4Image>(dir / "ext4.img", mnt());
    if (!image_->Error().empty()) {
      GTEST_SKIP() << "the power-cut test needs a loop device: " << image_->Error();
    }
    for (int i = 0; i < 40; ++i) {
      Put(tree() + "/" + std::to_string(i / 10) + "/" + std::to_string(i) + ".flv",
          MakeFlv(20 + 40 * (i % 7), static_cast<std::uint8_t>(i + 1)));
    }
    const ProcessResult clean = Extract(With(kSections, {"-q", "-o", dir / "clean", tree()}));
    ASSERT_EQ(clean.status, 0) << clean.err;
    clean_ = Files(dir / "clean");
  }

  std::string tree() const { return dir / "tree"; }
  std::string mnt() const { return dir / "mnt"; }
  std::string out() const { return mnt() + "/out"; }
  std::vector<std::string> Command() const {
    return With(kSections, {"-q", "-j", "2", "-o", out(), tree()});
  }

  // What survived: every output under its final name is whole, and every manifest proves
  // outputs that are there, whole. Returns how many manifests there are.
  std::size_t CheckSurvivors() {
    std::size_t manifests = 0;
    for (const auto& [path, bytes] : Files(out())) {
      if (fs::path(path).filename().string().front() != '.') {
        EXPECT_EQ(bytes, clean_.at(path)) << path << " is not whole";
      }
    }
    for (const std::string& manifest : Manifests(out())) {
      ++manifests;
      const Bytes text = ReadFileBytes(out() + "/" + manifest);
      const Json parsed = ParseJson(std::string(text.begin(), text.end()));
      const std::string folder = fs::path(manifest).parent_path().string();
      for (const Json& output : parsed["outputs"]) {
        const std::string path = folder + "/" + output["name"].get<std::string>();
        EXPECT_TRUE(fs::exists(out() + "/" + path))
            << manifest << " proves a missing " << path << "\n"
            << Listing(out() + "/" + fs::path(folder).parent_path().string());
        EXPECT_EQ(ReadFileBytes(out() + "/" + path), clean_.at(path)) << path;
      }
    }
    return manifests;
  }

  TempDir dir;
  std::unique_ptr<Ext4Image> image_;
  std::map<std::string, Bytes> clean_;
};

TEST_F(PowerCut, AfterTheRunEndsEverythingIsThere) {
  const ProcessResult run = Extract(Command());
  ASSERT_EQ(run.status, 0) << run.err;
  // Long enough for the journal to take the renames, far too short for the data to follow.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  ASSERT_TRUE(image_->CutPower());
  image_->Restart();
  EXPECT_EQ(CheckSurvivors(), 40u);
  EXPECT_EQ(Files(out()), clean_);
}

TEST_F(PowerCut, InTheMiddleOfARunWhatHasANameIsWholeAndARerunFinishes) {
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(Extract(Command()).status, 0);
  const auto runTime = std::chrono::steady_clock::now() - start;
  std::mt19937 random(7);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    fs::remove_all(out());
    image_->Settle();  // the removal is no part of what the cut may leave half done
    const auto delay = std::chrono::duration_cast<std::chrono::microseconds>(runTime) *
                       std::uniform_int_distribution<int>(10, 90)(random) / 100;
    Extract(Command(), [&](int) {
      std::this_thread::sleep_for(delay);
      EXPECT_TRUE(image_->CutPower());
    });
    image_->Restart();
    CheckSurvivors();
    const ProcessResult rerun = Extract(Command());
    EXPECT_EQ(rerun.status, 0) << rerun.err;
    EXPECT_EQ(Files(out()), clean_);
    EXPECT_EQ(Temporaries(out()), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace tunelift::testing

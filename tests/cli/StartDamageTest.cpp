// Random damage at the start of a file, where the script tag and the first frames lie: 1 to 3
// edits in the first 2 KB of an ffmpeg-made H.263 + MP3 clip (10 s: 250 video and 384 audio
// frames), each a deletion, an insertion of random bytes, zeros, random bytes over, or one
// flipped bit, of up to 300 bytes, at offsets from 9 on (the header's data offset is left
// alone). The frames of each stream are counted with `ffprobe -count_packets` in ffmpeg's own
// copy of the damaged file and in tunelift-extract's outputs. A run never exits 0 with fewer
// frames than ffmpeg reads, and at least 95 % of the runs are within 3 frames of ffmpeg or
// above, in both streams.
//
// The damages come from a fixed seed: case k is the same whatever the number of cases run. The
// test runs the first TUNELIFT_START_DAMAGES of them (8 unless set; bench/start-damage.sh runs
// the 100 of the figure) and prints one line per case.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/FlvBuilder.h"
#include "tests/support/Json.h"
#include "tests/support/Workspace.h"

namespace tunelift::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kSeed = 25;
constexpr std::size_t kFirstOffset = 9;
constexpr std::size_t kDamagedBytes = 2048;
constexpr std::size_t kLongestEdit = 300;

struct Damage {
  Bytes flv;
  std::string edits;  // what was done, for the table
};

// The damages of the first `count` cases of the seed, applied to `clean`.
std::vector<Damage> StartDamages(const Bytes& clean, std::size_t count) {
  std::mt19937 random(kSeed);
  // Raw draws and a remainder: the same numbers with every standard library.
  const auto below = [&random](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  std::vector<Damage> damages;
  for (std::size_t k = 0; k < count; ++k) {
    Damage damage{clean, ""};
    Bytes& f = damage.flv;
    const std::size_t edits = 1 + below(3);
    for (std::size_t e = 0; e < edits; ++e) {
      const std::size_t at = kFirstOffset + below(kDamagedBytes - kFirstOffset);
      const std::size_t kind = below(5);
      const std::size_t length = 1 + below(kLongestEdit);
      const std::size_t fits = std::min(length, f.size() - at);
      const auto where = f.begin() + static_cast<std::ptrdiff_t>(at);
      std::string what;
      switch (kind) {
        case 0:
          f.erase(where, where + static_cast<std::ptrdiff_t>(fits));
          what = "deleted " + std::to_string(fits);
          break;
        case 1: {
          Bytes more(length);
          for (std::uint8_t& b : more) {
            b = static_cast<std::uint8_t>(random());
          }
          f.insert(where, more.begin(), more.end());
          what = "inserted " + std::to_string(length);
          break;
        }
        case 2:
          std::fill(where, where + static_cast<std::ptrdiff_t>(fits), 0);
          what = "zeros " + std::to_string(fits);
          break;
        case 3:
          for (std::size_t i = 0; i < fits; ++i) {
            f[at + i] = static_cast<std::uint8_t>(random());
          }
          what = "random " + std::to_string(fits);
          break;
        default: {
          const std::size_t bit = below(8);
          f[at] ^= static_cast<std::uint8_t>(1u << bit);
          what = "bit " + std::to_string(bit);
          break;
        }
      }
      damage.edits += (damage.edits.empty() ? "" : ", ") + what + " at " + std::to_string(at);
    }
    damages.push_back(std::move(damage));
  }
  return damages;
}

// The packets of the one stream of `file` as ffprobe reads them; 0 when there is no file.
int CountPackets(const std::string& file) {
  if (!fs::exists(file)) {
    return 0;
  }
  const ProcessResult probe =
      RunProcess({"ffprobe", "-v", "error", "-count_packets", "-show_entries",
                  "stream=nb_read_packets", "-of", "csv=p=0", file});
  return probe.status == 0 && !probe.out.empty() ? std::atoi(probe.out.c_str()) : 0;
}

struct Outcome {
  int status = -1;
  int ffmpegVideo = 0, ffmpegAudio = 0;
  int video = 0, audio = 0;
  bool Within() const { return video >= ffmpegVideo - 3 && audio >= ffmpegAudio - 3; }
  bool SilentLoss() const { return status == 0 && (video < ffmpegVideo || audio < ffmpegAudio); }
};

Outcome RunCase(const std::string& folder, const Bytes& flv) {
  fs::create_directories(folder + "/out");
  const std::string input = folder + "/damaged.flv";
  WriteFileBytes(input, flv);
  Outcome outcome;
  // ffmpeg's copy of each stream (one stream at a time when its reader finds only one).
  const std::string avi = folder + "/ffmpeg.avi";
  const std::string mp3 = folder + "/ffmpeg.mp3";
  const std::vector<std::string> ffmpeg = {"ffmpeg", "-v", "quiet", "-nostdin", "-y", "-i", input};
  std::vector<std::string> both = ffmpeg;
  both.insert(both.end(), {"-map", "0:v", "-c", "copy", avi, "-map", "0:a", "-c", "copy", mp3});
  if (RunProcess(both).status != 0) {
    for (const auto& [map, file] : {std::pair{"0:v", avi}, std::pair{"0:a", mp3}}) {
      std::vector<std::string> one = ffmpeg;
      one.insert(one.end(), {"-map", map, "-c", "copy", file});
      if (RunProcess(one).status != 0) {
        fs::remove(file);
      }
    }
  }
  outcome.ffmpegVideo = CountPackets(avi);
  outcome.ffmpegAudio = CountPackets(mp3);
  const ProcessResult run =
      RunProcess({TUNELIFT_EXTRACT, "--audio", "--video", "-q", "-y", input, folder + "/out"});
  outcome.status = run.status;
  outcome.video = CountPackets(folder + "/out/video.avi");
  outcome.audio = CountPackets(folder + "/out/audio.mp3");
  return outcome;
}

std::size_t CasesToRun() {
  const char* asked = std::getenv("TUNELIFT_START_DAMAGES");
  const long count = asked != nullptr ? std::atol(asked) : 0;
  return count > 0 ? static_cast<std::size_t>(count) : 8;
}

TEST(StartDamage, NeverASilentLossAndWithinThreeFramesOfFfmpeg) {
  TempDir dir;
  Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25:duration=10", "-f", "lavfi", "-i",
          "sine=frequency=440:sample_rate=44100:duration=10", "-c:v", "flv1", "-c:a", "libmp3lame",
          dir / "clip.flv"});
  const Bytes clean = ReadFileBytes(dir / "clip.flv");
  const Outcome intact = RunCase(dir / "intact", clean);
  ASSERT_EQ(intact.status, 0);
  ASSERT_EQ(intact.video, 250);
  ASSERT_EQ(intact.audio, intact.ffmpegAudio);
  ASSERT_EQ(intact.video, intact.ffmpegVideo);

  const std::vector<Damage> damages = StartDamages(clean, CasesToRun());
  std::vector<Outcome> outcomes(damages.size());
  std::atomic<std::size_t> next{0};
  const auto worker = [&] {
    for (std::size_t k; (k = next++) < damages.size();) {
      outcomes[k] = RunCase(dir / ("case" + std::to_string(k)), damages[k].flv);
      fs::remove_all(dir / ("case" + std::to_string(k)));
    }
  };
  std::thread second(worker);
  worker();
  second.join();

  std::size_t within = 0;
  std::size_t silent = 0;
  std::printf("case  status  video (ffmpeg)  audio (ffmpeg)  edits\n");
  for (std::size_t k = 0; k < damages.size(); ++k) {
    const Outcome& o = outcomes[k];
    within += o.Within();
    silent += o.SilentLoss();
    std::printf("%4zu  %6d  %5d (%4d)     %5d (%4d)     %s%s\n", k, o.status, o.video,
                o.ffmpegVideo, o.audio, o.ffmpegAudio, damages[k].edits.c_str(),
                o.SilentLoss() ? "  [exit 0 with fewer frames]"
                : o.Within()   ? ""
                               : "  [more than 3 frames fewer]");
    EXPECT_FALSE(o.SilentLoss()) << "case " << k << ": " << damages[k].edits;
  }
  std::printf("within 3 frames of ffmpeg or above: %zu of %zu; exit 0 with fewer frames: %zu\n",
              within, damages.size(), silent);
  // At least 95 %: of 8 cases all, of 100 cases 95.
  EXPECT_GE(within * 100, damages.size() * 95);
}

}  // namespace
}  // namespace tunelift::testing

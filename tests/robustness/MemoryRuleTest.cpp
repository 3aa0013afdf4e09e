// The memory rule: tunelift-extract stays under 64 MiB whatever the input. Each test measures
// the program's peak with GNU time, which forks the program itself (a process started from this
// one would count this one's memory until it runs the program). A program of its own, built and
// run in the release build: under the address sanitizer, its own memory would be measured.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/codecs/CodecFiles.h"
#include "tests/support/FlvBuilder.h"
#include "tests/support/Json.h"
#include "tests/support/Workspace.h"
#include "tests/video/VideoFiles.h"

namespace tunelift::testing {
namespace {

namespace fs = std::filesystem;

// The tags of an H.264 + AAC FLV from ffmpeg (two B-frames, a key frame every 10 frames).
class MemoryRule : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    const std::string flv = *dir_ / "source.flv";
    Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=1.6", "-f", "lavfi", "-i",
            "sine=duration=1.6", "-c:v", "libx264", "-bf", "2", "-g", "10", "-c:a", "aac", flv});
    tags_ = new std::vector<FlvTag>(ReadFlvTags(ReadFileBytes(flv)));
  }
  static void TearDownTestSuite() {
    delete tags_;
    delete dir_;
  }

  static bool IsHeader(const FlvTag& tag) { return tag.body.size() > 1 && tag.body[1] == 0; }

  TempDir dir;
  static TempDir* dir_;
  static std::vector<FlvTag>* tags_;
};

TempDir* MemoryRule::dir_ = nullptr;
std::vector<FlvTag>* MemoryRule::tags_ = nullptr;

TEST_F(MemoryRule, ALongH264StreamStopsAtTheFrameLimit) {
  // 450,000 tiny inter frames after the first key frame: past the 400,000 frames that the MP4
  // index may hold in memory.
  FlvTag header, key, inter;
  for (const FlvTag& tag : *tags_) {
    if (tag.type == 9 && IsHeader(tag)) {
      header = tag;
    } else if (tag.type == 9 && key.body.empty() && tag.body[0] >> 4 == 1) {
      key = tag;
    } else if (tag.type == 9 && tag.body.size() > 5 && tag.body[0] >> 4 == 2 &&
               (inter.body.empty() || tag.body.size() < inter.body.size())) {
      inter = tag;
    }
  }
  FlvBuilder flv(1);
  flv.Video(0, header.body).Video(0, key.body);
  for (int i = 1; i <= 450'000; ++i) {
    flv.Video(i * 40, inter.body);
  }
  const std::string folder = dir / "long";
  fs::create_directories(folder);
  WriteFileBytes(folder + ".flv", flv.bytes());
  const ProcessResult result =
      RunProcess({"/usr/bin/time", "-f", "peak %M", TUNELIFT_EXTRACT, "--all-codecs", "--video",
                  "--no-audio", "-q", "--json", folder + ".flv", folder});
  EXPECT_EQ(result.status, 3);
  EXPECT_NE(result.err.find("has reached the frame limit of the MP4 writer"), std::string::npos)
      << result.err;
  EXPECT_EQ(JsonValue(result.out, "videoFrames"), "\"1 K, 399999 I\"");
  ExpectValidMp4(folder + "/video.mp4", 400'000);
  const std::size_t peak = result.err.rfind("peak ");
  ASSERT_NE(peak, std::string::npos);
  EXPECT_LT(std::stol(result.err.substr(peak + 5)), 64 * 1024) << "KiB";
}

// Frames of 16 MiB, the largest a tag holds: the muxer on its own thread writes each from where
// it lies instead of a copy, so the run stays within the memory rule, from a file and from a
// pipe alike.
TEST_F(MemoryRule, FramesOf16MiB) {
  FlvTag header;
  for (const FlvTag& tag : *tags_) {
    if (tag.type == 9 && IsHeader(tag)) {
      header = tag;
    }
  }
  // One NAL unit behind its 4-byte length fills each tag body.
  constexpr std::size_t kBody = 0xFFFFFF;
  constexpr std::uint32_t kNal = kBody - 5 - 4;
  FlvBuilder flv(1);
  flv.Video(0, header.body);
  for (int i = 0; i < 4; ++i) {
    Bytes body = {static_cast<std::uint8_t>(i == 0 ? 0x17 : 0x27),
                  1,
                  0,
                  0,
                  0,
                  kNal >> 24,
                  kNal >> 16 & 0xFF,
                  kNal >> 8 & 0xFF,
                  kNal & 0xFF,
                  static_cast<std::uint8_t>(i == 0 ? 0x65 : 0x41)};
    body.resize(kBody, static_cast<std::uint8_t>(i));
    flv.Video(i * 40, body);
  }
  const std::string input = dir / "large.flv";
  WriteFileBytes(input, flv.bytes());
  for (const bool pipe : {false, true}) {
    SCOPED_TRACE(pipe ? "pipe" : "file");
    const std::string folder = dir / (pipe ? "from-pipe" : "from-file");
    fs::create_directories(folder);
    const std::string command =
        "/usr/bin/time -f 'peak %M' '" + std::string(TUNELIFT_EXTRACT) +
        "' --all-codecs --video --no-audio -q --json " +
        (pipe ? "- '" + folder + "' < '" + input + "'" : "'" + input + "' '" + folder + "'");
    const ProcessResult result = RunProcess({"sh", "-c", command});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(JsonValue(result.out, "videoFrames"), "\"1 K, 3 I\"");
    EXPECT_EQ(fs::file_size(folder + "/video.mp4") / kBody, 4u);
    const std::size_t peak = result.err.rfind("peak ");
    ASSERT_NE(peak, std::string::npos) << result.err;
    EXPECT_LT(std::stol(result.err.substr(peak + 5)), 64 * 1024) << "KiB";
  }
}

TEST_F(MemoryRule, MillionsOfTinyVideoTags) {
  // Five million one-byte H.263 tags (an 80 MB file): every one is a frame with its index entry.
  constexpr int kTags = 5'000'000;
  {
    Bytes flv = FlvBuilder(1).Video(0, H263Body(FrameByte(1, 2), 3, 0, 0, 12)).bytes();
    const Bytes tag = FlvBuilder(1).Video(40, {FrameByte(2, 2)}).bytes();
    const Bytes body(tag.begin() + 13, tag.end());
    flv.reserve(flv.size() + kTags * body.size());
    for (int i = 1; i < kTags; ++i) {
      flv.insert(flv.end(), body.begin(), body.end());
    }
    WriteFileBytes(dir / "tiny.flv", flv);
  }
  // GNU time forks the program itself, so the figure is the program's alone (a process started
  // from this one would count this one's memory until it runs the program).
  const ProcessResult result =
      RunProcess({"/usr/bin/time", "-f", "peak %M", TUNELIFT_EXTRACT, "--video", "--no-audio",
                  "--json", "-q", dir / "tiny.flv", dir.path()});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(JsonValue(result.out, "tagVideo"), Json(std::to_string(kTags)).dump());
  const std::size_t peak = result.err.rfind("peak ");
  ASSERT_NE(peak, std::string::npos) << result.err;
  EXPECT_LT(std::stol(result.err.substr(peak + 5)), 64 * 1024) << "KiB";
  const Bytes avi = ReadFileBytes(dir / "video.avi");
  EXPECT_EQ(Le32(avi, 0x30), static_cast<std::uint32_t>(kTags));
  ExpectConsistentAvi(avi);
}

// AAC frames before the stream's configuration are kept back within 1 MiB, their places
// counted: two million tiny frames keep the run small, and the latest of them are written.
TEST_F(MemoryRule, AacFramesBeforeTheConfiguration) {
  constexpr int kFrames = 2'000'000;
  {
    FlvBuilder builder(4);
    const Bytes tag = FlvBuilder(4).Audio(0, {0xAF, 0x01, 0x21}).bytes();
    const Bytes body(tag.begin() + 13, tag.end());
    Bytes flv = builder.bytes();
    flv.reserve(flv.size() + kFrames * body.size() + 100);
    for (int i = 0; i < kFrames; ++i) {
      flv.insert(flv.end(), body.begin(), body.end());
    }
    const Bytes tail =
        FlvBuilder(4).Audio(0, {0xAF, 0x00, 0x12, 0x10}).Audio(23, {0xAF, 0x01, 0x21}).bytes();
    flv.insert(flv.end(), tail.begin() + 13, tail.end());
    WriteFileBytes(dir / "early.flv", flv);
  }
  const ProcessResult result =
      RunProcess({"/usr/bin/time", "-f", "peak %M", TUNELIFT_EXTRACT, "--all-codecs", "--json",
                  "-q", dir / "early.flv", dir.path()});
  EXPECT_EQ(result.status, 0) << result.err;
  // Each frame counts its byte and 16 of its place: 61,680 of them fit in 1 MiB.
  constexpr int kKept = (1 << 20) / 17;
  const Json notes = ParseJson(result.out)["notes"];
  ASSERT_EQ(notes.size(), 1u) << result.out;
  EXPECT_EQ(notes[0]["id"], "frames-before-configuration");
  EXPECT_EQ(notes[0]["text"].get<std::string>().substr(0, 8),
            std::to_string(kFrames - kKept) + " ");
  EXPECT_EQ(fs::file_size(dir / "audio.aac"), static_cast<std::uintmax_t>(8 * (kKept + 1)));
  const std::size_t peak = result.err.rfind("peak ");
  ASSERT_NE(peak, std::string::npos) << result.err;
  EXPECT_LT(std::stol(result.err.substr(peak + 5)), 64 * 1024) << "KiB";
}

// The look-ahead through standard input keeps to the memory rule: the first three tags of 16 MiB
// read before the first can be judged, and a stretch where every position looks like a huge tag.
TEST_F(MemoryRule, TheLookAheadOfAStream) {
  const Bytes big = Concat({0x2F}, Counting(0xFFFFFF - 1));
  FlvBuilder three;
  // The first two tags' size fields are wrong; the third's shows that the file keeps them.
  three.SizeFields(BackPointers::kZero).Audio(0, big).Audio(1, big);
  three.SizeFields(BackPointers::kKept).Audio(2, big).Audio(3, {0x2F, 1}).Audio(4, {0x2F, 2});
  FlvBuilder plausible;
  plausible.Audio(0, {0x2F, 1}).Audio(1, {0x2F, 2});
  Bytes stretch(std::size_t{32} << 20);
  for (std::size_t i = 0; i < stretch.size(); ++i) {
    stretch[i] = i % 18 < 8 ? (i % 18 == 0 ? 8 : 0xFF) : 0;
  }
  plausible.Raw(stretch).Audio(2, {0x2F, 3}).Audio(3, {0x2F, 4});
  const struct {
    const char* name;
    Bytes flv;
    std::int64_t places;
  } cases[] = {{"three tags of 16 MiB", three.bytes(), 1},
               {"plausible headers", plausible.bytes(), 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult result = RunProcess(
        {"/usr/bin/time", "-f", "peak %M", TUNELIFT_EXTRACT, "--json", "-q", "-", dir.path()},
        std::string(c.flv.begin(), c.flv.end()));
    EXPECT_EQ(result.status, 5) << result.err;
    EXPECT_EQ(ParseJson(result.out)["damage"]["places"], c.places);
    const std::size_t peak = result.err.rfind("peak ");
    ASSERT_NE(peak, std::string::npos) << result.err;
    EXPECT_LT(std::stol(result.err.substr(peak + 5)), 64 * 1024) << "KiB";
    fs::remove(dir / "audio.mp3");
  }
}

}  // namespace
}  // namespace tunelift::testing

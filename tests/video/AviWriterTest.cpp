// video.avi as the whole engine writes it from hand-built FLV files held in memory.
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/EngineFixture.h"
#include "tests/video/VideoFiles.h"
#include "writers/SectionOutput.h"
#include "writers/modAVIWriter.h"

namespace tunelift::testing {
namespace {

constexpr std::uint32_t kAviLimit = 0xFFFFFFFFu;

Bytes Tail(const Bytes& body, std::size_t leading) {
  return body.size() <= leading ? Bytes{} : Bytes(body.begin() + leading, body.end());
}

class AviTest : public EngineTest {
 protected:
  AviTest() { view.Tick(CheckBox::kVideo); }
};

TEST_F(AviTest, SingleKeyFrameFileIsByteExact) {
  // H.263 key frame, picture size code 5 (320x240), 100 body bytes: a payload of 99.
  const Bytes body = H263Body(FrameByte(1, 2), 5, 0, 0, 100);
  EXPECT_EQ(Run(FlvBuilder(1).Video(0, body)), StartOutcome::kCompleted);

  const Bytes expected = Concat(Hex(R"(
      52494646 5C010000 41564920 4C495354  C0000000 6864726C 61766968 38000000
      00000000 00000000 00000000 10000000  01000000 00000000 01000000 00000000
      40010000 F0000000 00000000 00000000  00000000 00000000 4C495354 74000000
      7374726C 73747268 38000000 76696473  464C5631 00000000 00000000 00000000
      01000000 19000000 00000000 01000000  00000000 FFFFFFFF 00000000 00000000
      4001F000 73747266 28000000 28000000  40010000 F0000000 01001800 464C5631
      00080700 00000000 00000000 00000000  00000000 4C495354 70000000 6D6F7669
      30306463 63000000)"),
                                Concat(Tail(body, 1), Hex(R"(00
      69647831 10000000 30306463 10000000 04000000 63000000)")));
  const Bytes& avi = Output("video.avi");
  ASSERT_EQ(avi.size(), 356u);
  EXPECT_EQ(avi, expected);
  // The layout helper that the other tests use agrees with the hand-written file.
  EXPECT_EQ(AviFile({"FLV1", 320, 240, 1, 25, {{16, Tail(body, 1)}}}), expected);
  EXPECT_EQ(view.Caption(Label::kVideoFormat), "320x240");
  EXPECT_EQ(view.Caption(Label::kVideoFrames), "1 K, 0 I, 0 DI");
  EXPECT_EQ(files.OpenHandleCount(), 0);
}

TEST_F(AviTest, OddPayloadsArePaddedAndEveryFrameTypeIsWritten) {
  // Frame types 1 to 4, payloads 99, 4, 1 and 0 bytes; then type 5, a command frame, which is
  // no frame at all.
  const std::vector<Bytes> bodies = {H263Body(FrameByte(1, 2), 3, 0, 0, 100),
                                     Concat({FrameByte(2, 2)}, Counting(4, 1)),
                                     Concat({FrameByte(3, 2)}, {0x55}),
                                     {FrameByte(4, 2)}};
  FlvBuilder flv(1);
  AviStream stream{"FLV1", 176, 144, 1000, 33333, {}};  // 4 tags over 120 ms: 33.333 fps
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    flv.Video(static_cast<std::int32_t>(40 * i), bodies[i]);
    stream.frames.push_back({i == 0 ? 16u : 0u, Tail(bodies[i], 1)});
  }
  flv.Video(160, Concat({FrameByte(5, 2)}, {7, 8, 9}));
  EXPECT_EQ(Run(flv), StartOutcome::kCompleted);

  const Bytes& avi = Output("video.avi");
  EXPECT_EQ(avi, AviFile(stream));
  ExpectConsistentAvi(avi);
  // The index offsets count the pad bytes of the chunks before.
  const std::size_t index = 0xDC + Le32(avi, 0xD8) + 8;
  const std::uint32_t offsets[] = {4, 4 + 8 + 100, 112 + 8 + 4, 124 + 8 + 2};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(Le32(avi, index + 16 * i + 8), offsets[i]) << "entry " << i;
    EXPECT_EQ(Le32(avi, index + 16 * i + 4), i == 0 ? 16u : 0u) << "entry " << i;
  }
  // Type 4 is written but not counted.
  EXPECT_EQ(view.Caption(Label::kVideoFrames), "1 K, 1 I, 1 DI");
}

struct CodecCase {
  const char* name;
  Bytes body;
  std::size_t leading;  // body bytes left out of the payload
  std::uint32_t width;
  std::uint32_t height;
  friend void PrintTo(const CodecCase& c, std::ostream* out) { *out << c.name; }
};

class AviCodecTest : public AviTest, public ::testing::WithParamInterface<CodecCase> {};

TEST_P(AviCodecTest, PayloadLeavesOutTheLeadingBytes) {
  const CodecCase& c = GetParam();
  EXPECT_EQ(Run(FlvBuilder(1).Video(0, c.body)), StartOutcome::kCompleted);
  const Bytes payload = Tail(c.body, c.leading);
  EXPECT_EQ(Output("video.avi"), AviFile({"FLV4", c.width, c.height, 1, 25, {{16, payload}}}));
}

INSTANTIATE_TEST_SUITE_P(
    Vp6, AviCodecTest,
    ::testing::Values(CodecCase{"Vp6", Vp6Body(FrameByte(1, 4), 0x00, 40, 23, 5), 2, 640, 368},
                      CodecCase{"Vp6Alpha", Vp6Body(FrameByte(1, 5), 0x48, 20, 15, 5), 5, 320, 240},
                      // Only the two leading bytes: the chunk is "00dc", 0 and nothing else.
                      CodecCase{"Vp6TwoByteBody", {FrameByte(1, 4), 0x00}, 2, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AviHeaderTemplate, DeclaresFlv1AndFsv1OnlyForExactlyThose) {
  const std::pair<std::string, std::string> cases[] = {
      {"FLV1", "FLV1"},  {"FLV4", "FLV4"}, {"", "FLV4"},     {"flv1", "FLV4"},
      {"FLV1 ", "FLV4"}, {"FSV1", "FSV1"}, {"fsv1", "FLV4"}, {"FSV2", "FLV4"}};
  for (const auto& [held, declared] : cases) {
    const auto header = modAVIWriter::HeaderTemplate(held);
    const Bytes bytes(header.begin(), header.end());
    EXPECT_EQ(FourCC(bytes, 0x70), declared) << '"' << held << '"';
    EXPECT_EQ(FourCC(bytes, 0xBC), declared) << '"' << held << '"';
  }
}

struct SizeCase {
  int width;
  int height;
  const char* rcFrame;  // bytes at 0xA0
  std::uint32_t sizeImage;
};

TEST_F(AviTest, FrameSizeFieldsKeepTheirWidths) {
  const SizeCase cases[] = {
      {320, 240, "4001 F000", 320 * 240 * 6},
      // 16 bits at 0xA0 take the width's low 16 bits as they are.
      {0x8123, 0x10, "2381 1000", 0x8123 * 0x10 * 6},
      // The largest biSizeImage that fits in 32 bits, and the first that does not.
      {65535, 10922, "FFFF AA2A", 4294639620u},
      {65535, 10923, "FFFF AB2A", 0},
      {65535, 65535, "FFFF FFFF", 0},
  };
  int number = 0;
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const std::string folder = "/size" + std::to_string(++number) + "/";
    files.AddFolder(folder);
    view.folder = folder;
    const Bytes body = H263Body(FrameByte(1, 2), 1, c.width, c.height, 12);
    EXPECT_EQ(Run(FlvBuilder(1).Video(0, body)), StartOutcome::kCompleted);
    const Bytes& avi = files.Contents(folder + "video.avi");
    EXPECT_EQ(Bytes(avi.begin() + 0xA0, avi.begin() + 0xA4), Hex(c.rcFrame));
    EXPECT_EQ(Le32(avi, 0xC0), c.sizeImage);
    EXPECT_EQ(avi, AviFile({"FLV1",
                            static_cast<std::uint32_t>(c.width),
                            static_cast<std::uint32_t>(c.height),
                            1,
                            25,
                            {{16, Tail(body, 1)}}}));
  }
}

// The 4 GiB limit without 4 GiB: after the first frame the count of movi bytes jumps to just
// below the limit, as if the frames between had been written.
struct LimitCase {
  const char* name;
  std::uint32_t moviAfterFirstFrame;
  int framesWritten;
  friend void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.name; }
};

class AviLimitTest : public AviTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(AviLimitTest, StopsBeforeTheFileWouldPassFourGiB) {
  const LimitCase& c = GetParam();
  bool jumped = false;
  view.onPump = [&] {
    auto* avi = dynamic_cast<modAVIWriter::Writer*>(run.video.writer.get());
    if (!jumped && avi != nullptr && avi->AVIFrameCount == 1) {
      avi->AVIMoviSize = c.moviAfterFirstFrame;
      jumped = true;
    }
  };
  view.Tick(CheckBox::kTimeStamps);
  // Payloads 99, 9, 0, 1: the second frame makes the file exactly 4 GiB - 1 bytes long when it
  // comes at movi size limit - 282.
  FlvBuilder flv(1);
  flv.Video(0, H263Body(FrameByte(1, 2), 3, 0, 0, 100))
      .Video(40, Concat({FrameByte(2, 2)}, Counting(9)))
      .Video(80, {FrameByte(2, 2)})
      .Video(120, {FrameByte(1, 2), 0x42});
  EXPECT_EQ(Run(flv), StartOutcome::kOutputFailed);

  const std::string warning =
      "The video file /out/video.avi has reached the size limit of the AVI format.\r\n"
      "The remaining video frames are not extracted.";
  ASSERT_EQ(view.messages.size(), 1u);
  EXPECT_EQ(view.messages[0],
            (Message{warning, "Warning", MessageIcon::kExclamation, MessageButtons::kOk}));

  const std::uint32_t frames = static_cast<std::uint32_t>(c.framesWritten);
  const std::uint32_t movi = c.moviAfterFirstFrame + (frames == 2 ? 8 + 10 : 0);
  const std::uint32_t indexSize = 8 + 16 * frames;
  const Bytes& avi = Output("video.avi");
  ASSERT_EQ(avi.size(), 224 + 108 + (frames == 2 ? 18 : 0) + indexSize);
  EXPECT_EQ(Le32(avi, 0x04), movi + indexSize + 216);
  EXPECT_LE(std::uint64_t{224} + movi + indexSize, kAviLimit);
  EXPECT_EQ(Le32(avi, 0x30), frames);
  EXPECT_EQ(Le32(avi, 0x8C), frames);
  EXPECT_EQ(Le32(avi, 0xD8), movi + 4);
  const std::size_t index = avi.size() - indexSize;
  EXPECT_EQ(FourCC(avi, index), "idx1");
  EXPECT_EQ(Le32(avi, index + 4), 16 * frames);
  if (frames == 2) {
    EXPECT_EQ(Le32(avi, index + 8 + 16 + 8), c.moviAfterFirstFrame + 4);
    EXPECT_EQ(Le32(avi, index + 8 + 16 + 12), 9u);
  }
  // Frames past the limit are not counted; their timestamps are still written.
  EXPECT_EQ(view.Caption(Label::kVideoFrames), frames == 2 ? "1 K, 1 I, 0 DI" : "1 K, 0 I, 0 DI");
  EXPECT_EQ(OutputText("timestamps.txt"), "# timecode format v2\r\n0\r\n40\r\n80\r\n120\r\n");
  EXPECT_EQ(files.OpenHandleCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Boundary, AviLimitTest,
                         ::testing::Values(LimitCase{"SecondFrameFitsExactly", kAviLimit - 282, 2},
                                           LimitCase{"SecondFrameOneByteOver", kAviLimit - 281, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AviTest, WriteFailureReportsOnceAndClosesTheFile) {
  struct Case {
    const char* name;
    std::uint64_t limit;
    std::size_t bodySize;  // four frames of this size
  };
  // Small frames stay in the write block until the header patch at the end; large ones fill
  // the block during the run.
  const Case cases[] = {{"AtTheHeaderPatch", 300, 100}, {"DuringTheRun", 500000, 400000}};
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = "/fail" + std::to_string(++number) + "/";
    files.AddFolder(folder);
    files.LimitFileSize(folder + "video.avi", c.limit);
    view.folder = folder;
    view.messages.clear();
    FlvBuilder flv(1);
    for (int i = 0; i < 4; ++i) {
      flv.Video(40 * i, Concat({FrameByte(i == 0 ? 1 : 2, 2)}, Counting(c.bodySize - 1)));
    }
    EXPECT_EQ(Run(flv), StartOutcome::kOutputFailed);

    const std::string text = "The video file " + folder +
                             "video.avi could not be written completely.\r\n"
                             "The application will switch to Dummy mode for the video section.";
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0],
              (Message{text, "Error", MessageIcon::kCritical, MessageButtons::kOk}));
    const Bytes& avi = files.Contents(folder + "video.avi");
    EXPECT_EQ(avi.size(), c.limit);
    EXPECT_EQ(FourCC(avi, 0xE0), "00dc");
    EXPECT_EQ(Le32(avi, 0x04), 0u) << "a file that failed is not patched as if whole";
    EXPECT_EQ(files.OpenHandleCount(), 0);
    EXPECT_TRUE(run.policy.Video.Dummy());
  }
}

TEST_F(AviTest, NoVideoTagTouchesNoFile) {
  files.PutFile("/out/video.avi", {1, 2, 3});
  EXPECT_EQ(Run(FlvBuilder().Script(0, Counting(8)).Audio(0, {0x2F, 1})), StartOutcome::kCompleted);
  EXPECT_EQ(Output("video.avi"), (Bytes{1, 2, 3}));
  EXPECT_TRUE(view.messages.empty());
}

}  // namespace
}  // namespace tunelift::testing

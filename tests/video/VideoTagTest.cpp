// The video tag handler: codec and size captions, the refused codecs, frame counting.
#include <string>
#include <vector>

#include "codecs/H263Picture.h"
#include "engine/modFLVReader.h"
#include "tests/support/EngineFixture.h"
#include "tests/video/VideoFiles.h"
#include "writers/SectionOutput.h"

namespace tunelift::testing {
namespace {

const Message kNotSupported{
    "The video format of this FLV file is not supported. Switching to Dummy mode (skip "
    "extracting video)",
    "Warning", MessageIcon::kExclamation, MessageButtons::kOk};

class VideoTagTest : public EngineTest {
 protected:
  VideoTagTest() { view.Tick(CheckBox::kVideo); }
};

// The picture header's size code and size, for every code, sizes at the limits of their fields,
// and headers cut short (the missing bits read as 0, as a short tag always read).
TEST(H263PictureHeader, SizeOfEveryCode) {
  struct Case {
    Bytes body;
    h263::PictureSize expected;
  };
  const Case cases[] = {
      {H263Body(FrameByte(1, 2), 0, 200, 150), {0, 200, 150}},
      {H263Body(FrameByte(1, 2), 0, 255, 1), {0, 255, 1}},
      {H263Body(FrameByte(1, 2), 1, 1920, 1080), {1, 1920, 1080}},
      {H263Body(FrameByte(1, 2), 1, 65535, 256), {1, 65535, 256}},
      {H263Body(FrameByte(1, 2), 2), {2, 352, 288}},
      {H263Body(FrameByte(1, 2), 3), {3, 176, 144}},
      {H263Body(FrameByte(1, 2), 4), {4, 128, 96}},
      {H263Body(FrameByte(1, 2), 5), {5, 320, 240}},
      {H263Body(FrameByte(1, 2), 6), {6, 160, 120}},
      {H263Body(FrameByte(1, 2), 7), {7, 0, 0}},
      // The 16-bit height cut after its seventh bit: the rest reads as 0.
      {H263Body(FrameByte(1, 2), 1, 0x1234, 0x5678, 8), {1, 0x1234, 0x5600}},
      // The size code cut after its first two bits (binary 11 read as 110).
      {H263Body(FrameByte(1, 2), 7, 0, 0, 5), {6, 160, 120}},
      {H263Body(FrameByte(1, 2), 2, 0, 0, 1), {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.body));
    const h263::PictureSize size = h263::ReadPictureSize(std::span(c.body).subspan(1));
    EXPECT_EQ(size.code, c.expected.code);
    EXPECT_EQ(size.width, c.expected.width);
    EXPECT_EQ(size.height, c.expected.height);
  }
}

struct CodecCase {
  int codecId;
  const char* caption;  // empty for the codecs that have none
  bool refused;
  friend void PrintTo(const CodecCase& c, std::ostream* out) { *out << c.codecId; }
};

class VideoCodecTest : public VideoTagTest, public ::testing::WithParamInterface<CodecCase> {};

TEST_P(VideoCodecTest, CaptionAndSection) {
  const CodecCase& c = GetParam();
  if (c.refused) {
    files.PutFile("/out/video.avi", {1, 2, 3});
  }
  const Bytes body = c.codecId == 2 ? H263Body(FrameByte(1, 2), 2)
                                    : Vp6Body(FrameByte(1, c.codecId), 0x00, 20, 15);
  const Bytes inter = Concat({FrameByte(2, c.codecId)}, Counting(12));
  // Video that was asked for and refused is not all that was asked.
  EXPECT_EQ(Run(FlvBuilder(1).Video(0, body).Video(40, inter)),
            c.refused ? StartOutcome::kRefused : StartOutcome::kCompleted);

  EXPECT_EQ(view.Caption(Label::kVideoCodec), c.caption);
  if (c.refused) {
    // The warning once, no size, no frames, and the existing file left alone unasked.
    EXPECT_EQ(view.messages, std::vector<Message>{kNotSupported});
    EXPECT_EQ(view.Caption(Label::kVideoFormat), "0x0");
    EXPECT_EQ(view.Caption(Label::kVideoFrames), "");
    EXPECT_EQ(Output("video.avi"), (Bytes{1, 2, 3}));
  } else {
    EXPECT_TRUE(view.messages.empty());
    const Bytes& avi = Output("video.avi");
    EXPECT_EQ(FourCC(avi, 0x70), c.codecId == 2 ? "FLV1" : "FLV4");
    EXPECT_EQ(Le32(avi, 0x30), 2u);
    ExpectConsistentAvi(avi);
  }
  EXPECT_EQ(view.Caption(Label::kTagVideo), "2");
}

INSTANTIATE_TEST_SUITE_P(
    AllIds, VideoCodecTest,
    ::testing::Values(CodecCase{0, "", true}, CodecCase{1, "", true},
                      CodecCase{2, "Sorenson H.263", false}, CodecCase{3, "Screen Video", true},
                      CodecCase{4, "On2 VP6", false},
                      CodecCase{5, "On2 VP6 with alpha channel", false},
                      CodecCase{6, "Screen Video version 2", true},
                      CodecCase{7, "", true},  // H.264
                      CodecCase{8, "", true}, CodecCase{9, "", true}, CodecCase{10, "", true},
                      CodecCase{11, "", true}, CodecCase{12, "", true}, CodecCase{13, "", true},
                      CodecCase{14, "", true}, CodecCase{15, "", true}),
    [](const auto& info) { return "Codec" + std::to_string(info.param.codecId); });

struct SizeCase {
  const char* name;
  Bytes body;
  const char* format;
  friend void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.name; }
};

class VideoSizeTest : public VideoTagTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(VideoSizeTest, FormatCaption) {
  EXPECT_EQ(Run(FlvBuilder(1).Video(0, GetParam().body)), StartOutcome::kCompleted);
  EXPECT_EQ(view.Caption(Label::kVideoFormat), GetParam().format);
  EXPECT_TRUE(view.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(
    H263AndVp6, VideoSizeTest,
    ::testing::Values(SizeCase{"H263Code0", H263Body(FrameByte(1, 2), 0, 176, 144), "176x144"},
                      SizeCase{"H263Code1", H263Body(FrameByte(1, 2), 1, 0x280, 0x1E0), "640x480"},
                      SizeCase{"H263Code2", H263Body(FrameByte(1, 2), 2), "352x288"},
                      SizeCase{"H263Code3", H263Body(FrameByte(1, 2), 3), "176x144"},
                      SizeCase{"H263Code4", H263Body(FrameByte(1, 2), 4), "128x96"},
                      SizeCase{"H263Code5", H263Body(FrameByte(1, 2), 5), "320x240"},
                      SizeCase{"H263Code6", H263Body(FrameByte(1, 2), 6), "160x120"},
                      SizeCase{"H263Code7", H263Body(FrameByte(1, 2), 7), "0x0"},
                      // The adjustments are added, and the crop part names the decoded size.
                      SizeCase{"Vp6Adjusted", Vp6Body(FrameByte(1, 4), 0x48, 40, 23),
                               "644x376 (crop to 640x368)"},
                      SizeCase{"Vp6Plain", Vp6Body(FrameByte(1, 4), 0x00, 40, 23), "640x368"},
                      SizeCase{"Vp6AlphaAdjusted", Vp6Body(FrameByte(1, 5), 0x10, 20, 15),
                               "321x240 (crop to 320x240)"},
                      SizeCase{"Vp6AlphaPlain", Vp6Body(FrameByte(1, 5), 0x00, 1, 2), "16x32"}),
    [](const auto& info) { return std::string(info.param.name); });

using VideoUntickedTest = EngineTest;

TEST_F(VideoUntickedTest, ShowsNothingAndTouchesNoFile) {
  view.Tick(CheckBox::kTimeStamps);
  files.PutFile("/out/video.avi", {1, 2, 3});
  EXPECT_EQ(Run(FlvBuilder(1)
                    .Video(0, H263Body(FrameByte(1, 2), 2))
                    .Video(40, Concat({FrameByte(2, 2)}, Counting(9)))),
            StartOutcome::kCompleted);
  EXPECT_EQ(view.Caption(Label::kVideoCodec), "");
  EXPECT_EQ(view.Caption(Label::kVideoFormat), "");
  EXPECT_EQ(view.Caption(Label::kVideoFrames), "");
  EXPECT_EQ(run.video.counts.key + run.video.counts.inter, 0);
  EXPECT_EQ(Output("video.avi"), (Bytes{1, 2, 3}));
  EXPECT_TRUE(view.messages.empty());
  EXPECT_EQ(OutputText("timestamps.txt"), "# timecode format v2\r\n0\r\n40\r\n");
}

TEST_F(VideoTagTest, FramesTextFollowsTheCurrentCodec) {
  struct Case {
    std::vector<std::uint8_t> frameBytes;
    const char* text;
  };
  const Case cases[] = {
      {{FrameByte(1, 2), FrameByte(2, 2), FrameByte(2, 2)}, "1 K, 2 I, 0 DI"},
      {{FrameByte(1, 2), FrameByte(3, 2), FrameByte(3, 2), FrameByte(4, 2)}, "1 K, 0 I, 2 DI"},
      // VP6 counts its disposable frames but shows no DI part.
      {{FrameByte(1, 4), FrameByte(2, 4), FrameByte(3, 4)}, "1 K, 1 I"},
      // The DI part goes with the codec id of the last tag, not of the first.
      {{FrameByte(1, 2), FrameByte(2, 4)}, "1 K, 1 I"},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string folder = "/frames" + std::to_string(++run) + "/";
    files.AddFolder(folder);
    view.folder = folder;
    FlvBuilder flv(1);
    for (std::uint8_t b : c.frameBytes) {
      flv.Video(0, Concat({b}, Counting(10)));
    }
    EXPECT_EQ(Run(flv), StartOutcome::kCompleted);
    EXPECT_EQ(view.Caption(Label::kVideoFrames), c.text);
    EXPECT_EQ(Le32(files.Contents(folder + "video.avi"), 0x30), c.frameBytes.size());
  }
}

// The analysis of a short first tag reads zeros past its bytes, never what an earlier tag left
// in the buffer.
TEST_F(VideoTagTest, ShortFirstTagIsAnalysedAsZerosPastItsBytes) {
  struct Case {
    const char* name;
    Bytes earlier;  // the body of a script tag before the video tag
    Bytes body;
    const char* format;
  };
  const Case cases[] = {
      {"Vp6", Counting(20, 1), {FrameByte(1, 4)}, "0x0"},
      {"Vp6 with its adjustment", Counting(20, 1), {FrameByte(1, 4), 0x21}, "2x1 (crop to 0x0)"},
      {"H263", H263Body(FrameByte(0, 0), 5), {FrameByte(1, 2)}, "0x0"},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = "/short" + std::to_string(++number) + "/";
    files.AddFolder(folder);
    view.folder = folder;
    EXPECT_EQ(Run(FlvBuilder(1).Script(0, c.earlier).Video(0, c.body)), StartOutcome::kCompleted);
    EXPECT_EQ(view.Caption(Label::kVideoFormat), c.format);
    // The tag is a frame with an empty payload: no byte of the script tag is copied.
    const Bytes& avi = files.Contents(folder + "video.avi");
    ExpectConsistentAvi(avi);
    EXPECT_EQ(Le32(avi, 0xE4), 0u);
  }
}

// An empty video tag starts nothing; after the start it is an empty frame that is no key frame
// and changes no count or caption.
TEST_F(VideoTagTest, EmptyTagsStartNothingAndBecomeEmptyFrames) {
  view.Tick(CheckBox::kTimeStamps);
  const Bytes key = Vp6Body(FrameByte(1, 4), 0x00, 10, 8, 6);
  const Bytes inter = Vp6Body(FrameByte(2, 4), 0x00, 10, 8, 3);
  FlvBuilder flv(1);
  flv.Script(0, Counting(12, 0x35)).Video(0, {}).Video(40, key).Video(80, {}).Video(120, inter);
  EXPECT_EQ(Run(flv), StartOutcome::kCompleted);
  EXPECT_TRUE(view.messages.empty());
  EXPECT_EQ(view.Caption(Label::kVideoCodec), "On2 VP6");
  EXPECT_EQ(view.Caption(Label::kVideoFormat), "160x128");
  EXPECT_EQ(view.Caption(Label::kVideoFrames), "1 K, 1 I");
  EXPECT_EQ(view.Caption(Label::kTagVideo), "4");
  EXPECT_EQ(OutputText("timestamps.txt"), "# timecode format v2\r\n0\r\n40\r\n80\r\n120\r\n");

  AviStream stream;
  stream.fourCC = "FLV4";
  stream.width = 160;
  stream.height = 128;
  stream.rate = 33333;  // four timestamps, the empty tags' among them, in 120 ms
  stream.scale = 1000;
  stream.frames = {
      {16, Bytes(key.begin() + 2, key.end())}, {0, {}}, {0, Bytes(inter.begin() + 2, inter.end())}};
  EXPECT_EQ(Output("video.avi"), AviFile(stream));
}

// Video info and command frames (frame type 5) carry no picture, whatever their codec id says:
// the outputs, captions and messages are those of the file without them, and only the tag
// counts count them. One before the first frame starts nothing (with codec id 7, it refuses
// nothing either), and one of another codec id is no codec change.
TEST_F(VideoTagTest, CommandFramesAreNoFrames) {
  view.Tick(CheckBox::kTimeStamps);
  const struct {
    const char* name;
    int codec;
    Bytes key, inter;
  } codecs[] = {
      {"Sorenson H.263", 2, H263Body(FrameByte(1, 2), 3), H263Body(FrameByte(2, 2), 3, 0, 0, 9)},
      {"On2 VP6", 4, Vp6Body(FrameByte(1, 4), 0x00, 10, 8, 6), Vp6Body(FrameByte(2, 4), 0, 10, 8)},
      {"On2 VP6 with alpha channel", 5, Vp6Body(FrameByte(1, 5), 0x11, 10, 8, 6),
       Vp6Body(FrameByte(2, 5), 0x11, 10, 8)},
  };
  for (const auto& c : codecs) {
    SCOPED_TRACE(c.name);
    FlvBuilder plain(1);
    FlvBuilder commanded(1);
    commanded.Video(0, {FrameByte(5, 7), 0});  // what an H.264 sequence header would look like
    int commands = 1;
    for (int i = 0; i < 10; ++i) {
      plain.Video(40 * i, i == 0 ? c.key : c.inter);
      commanded.Video(40 * i, i == 0 ? c.key : c.inter);
      if (i % 2 == 1) {
        const int codec = i % 4 == 1 ? c.codec : c.codec == 2 ? 4 : 2;
        commanded.Video(40 * i + 20, {FrameByte(5, codec), static_cast<std::uint8_t>(i % 3)});
        ++commands;
      }
    }
    commanded.Video(400, {FrameByte(5, c.codec)});  // the frame byte alone
    ++commands;
    const auto outputs = [this] {
      std::vector<Bytes> all;
      for (const char* name : {"video.avi", "timestamps.txt"}) {
        all.push_back(Output(name));
        files.Remove(std::string(kFolder) + name);
      }
      return all;
    };
    ASSERT_EQ(Run(plain), StartOutcome::kCompleted);
    const std::vector<Bytes> expected = outputs();
    auto captions = view.captions;
    EXPECT_EQ(Run(commanded), StartOutcome::kCompleted);
    EXPECT_TRUE(view.messages.empty());
    EXPECT_EQ(outputs(), expected);
    captions[static_cast<std::size_t>(Label::kTagTotal)] = std::to_string(10 + commands);
    captions[static_cast<std::size_t>(Label::kTagVideo)] = std::to_string(10 + commands);
    EXPECT_EQ(view.captions, captions);
    EXPECT_EQ(view.Caption(Label::kVideoCodec), c.name);
  }
}

}  // namespace
}  // namespace tunelift::testing

// A codec that changes in the middle: once a section writes, a tag in a codec that its file
// cannot hold is counted and its timestamp kept, but it goes to no output; one warning per
// section, and the run has not given all that was asked.
#include <string>
#include <vector>

#include "tests/engine/Printers.h"
#include "tests/support/EngineFixture.h"
#include "tests/video/VideoFiles.h"

namespace tunelift::testing {
namespace {

// Builds the exact warning text that RecordingView collects, at most one per section whose track
// changes codec; format is "audio" or "video", so a case lists Changed("audio") instead of
// repeating the literal string.
std::string Changed(const std::string& format) {
  return "The " + format +
         " track changes its codec in the middle of the file.\r\nFrames in a codec that this "
         "section cannot hold are not extracted.";
}

// The payloads of the frame chunks of a finished video.avi, in order.
std::vector<Bytes> AviPayloads(const Bytes& avi) {
  std::vector<Bytes> payloads;
  // Chunks start at 224 (0xE0), right after the fixed header; the loop ends at the first chunk
  // that is not "00dc", such as "idx1", or when fewer than 8 bytes remain, so an empty file gives
  // no payloads.
  for (std::size_t at = 224; at + 8 <= avi.size() && FourCC(avi, at) == "00dc";) {
    const std::uint32_t size = Le32(avi, at + 4);
    payloads.emplace_back(avi.begin() + static_cast<std::ptrdiff_t>(at + 8),
                          avi.begin() + static_cast<std::ptrdiff_t>(at + 8 + size));
    // A chunk with an odd size is followed by one pad byte, so a 99-byte payload moves the next
    // chunk 8 + 99 + 1 = 108 bytes on.
    at += 8 + size + (size & 1);
  }
  return payloads;
}

// FrameByte takes the frame type, then the codec id, as these tests use it: type 1 is a key frame
// and 2 an inter frame; codec 2 is H.263, 7 H.264, 4 VP6 and 5 VP6 with alpha.
const Bytes kH263Key = H263Body(FrameByte(1, 2), 3);
const Bytes kH263Inter = {FrameByte(2, 2), 7, 8, 9};
const Bytes kH264 = {FrameByte(2, 7), 1, 0, 0, 0, 5, 6};
const Bytes kVp6 = Vp6Body(FrameByte(2, 4), 0x00, 10, 8);
const Bytes kVp6Alpha = Vp6Body(FrameByte(2, 5), 0x00, 10, 8);

// There is no size check here, so leading must not exceed body.size().
Bytes From(const Bytes& body, std::size_t leading) {
  return Bytes(body.begin() + static_cast<std::ptrdiff_t>(leading), body.end());
}

// One scenario: the FLV to run, whether the audio and video sections are ticked, and what each
// output, caption and message list should hold afterwards.
struct SwitchCase {
  const char* name;
  FlvBuilder flv;
  bool sectionsOn;
  Bytes mp3;                  // audio.mp3, when the audio section writes
  std::vector<Bytes> frames;  // the frame chunks of video.avi, when the video section writes
  // Expected video frames caption, an empty string where the case has no video tag or the video
  // section is off.
  const char* framesText;
  // Expected messages in order; any message at all means the run ends kRefused instead of
  // kCompleted.
  std::vector<std::string> warnings;
};

TEST(CodecChangeTest, TagsInACodecTheFileCannotHoldGoNowhere) {
  // In the VP6 case no warning is expected, because VP6 and VP6 with alpha follow H.263 into the
  // same file, each payload cut after its own leading bytes (1, 2 and 5). In the empty-tags case
  // the empty video tag still yields an empty "00dc" chunk that is not counted, and the empty
  // audio tag adds nothing to audio.mp3.
  const SwitchCase cases[] = {
      {"MP3, then AAC and back",
       FlvBuilder().Audio(0, {0x2F, 1, 2}).Audio(26, {0xAF, 1, 9, 9}).Audio(52, {0x2E, 3}),
       true,
       {1, 2, 3},
       {},
       "",
       {Changed("audio")}},
      {"H.263, then H.264 and back",
       FlvBuilder().Video(0, kH263Key).Video(40, kH264).Video(80, kH263Inter),
       true,
       {},
       {From(kH263Key, 1), {7, 8, 9}},
       "1 K, 1 I, 0 DI",
       {Changed("video")}},
      {"H.263, then VP6 and VP6 with alpha: each with its own leading bytes",
       FlvBuilder().Video(0, kH263Key).Video(40, kVp6).Video(80, kVp6Alpha),
       true,
       {},
       {From(kH263Key, 1), From(kVp6, 2), From(kVp6Alpha, 5)},
       "1 K, 2 I",
       {}},
      {"switches again and again, one warning per section",
       FlvBuilder()
           .Audio(0, {0x2F, 1})
           .Audio(1, {0xAF, 1, 2})
           .Video(0, kH263Key)
           .Audio(2, {0x52, 3})
           .Video(40, kH264)
           .Audio(3, {0x2F, 4})
           .Video(80, {FrameByte(1, 3), 1})
           .Video(120, kH263Inter),
       true,
       {1, 4},
       {From(kH263Key, 1), {7, 8, 9}},
       "1 K, 1 I, 0 DI",
       {Changed("audio"), Changed("video")}},
      {"empty tags have no codec",
       FlvBuilder().Audio(0, {0x2F, 1}).Audio(1, {}).Video(0, kH263Key).Video(40, {}),
       true,
       {1},
       {From(kH263Key, 1), {}},
       "1 K, 0 I, 0 DI",
       {}},
      {"sections that are off",
       FlvBuilder().Audio(0, {0x2F, 1}).Audio(1, {0xAF, 1, 2}).Video(0, kH263Key).Video(40, kH264),
       false,
       {},
       {},
       "",
       {}},
  };
  for (const SwitchCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh in-memory file system and view, so no output or message from one case
    // is seen by the next.
    platform::MemoryFileSystem files;
    files.PutFile("/in/clip.flv", c.flv.bytes());
    RecordingView view;
    view.inputFile = "/in/clip.flv";
    view.folder = "/out/";
    view.Tick(CheckBox::kAudio, c.sectionsOn ? 1 : 0);
    view.Tick(CheckBox::kVideo, c.sectionsOn ? 1 : 0);
    // Timestamps are ticked in every case, so even with both sections off the timestamp file is
    // written and checked below.
    view.Tick(CheckBox::kTimeStamps);
    RunContext run(view, files);
    const StartOutcome outcome = RunStartCommand(run);
    EXPECT_EQ(outcome, c.warnings.empty() ? StartOutcome::kCompleted : StartOutcome::kRefused);
    EXPECT_EQ(view.MessageTexts(), c.warnings);
    EXPECT_EQ(files.Contents("/out/audio.mp3"), c.mp3);
    const Bytes& avi = files.Contents("/out/video.avi");
    EXPECT_EQ(AviPayloads(avi), c.frames);
    // The consistency check runs only when a video.avi was written.
    if (!avi.empty()) {
      ExpectConsistentAvi(avi);
    }
    EXPECT_EQ(view.Caption(Label::kVideoFrames), c.framesText);
    // Every tag is counted, every video tag's time kept.
    std::size_t audio = 0, video = 0;
    std::string times = "# timecode format v2\r\n";
    // Walks the FLV tags directly: 13 skips the 9-byte FLV header and the first 4-byte
    // previous-tag size; each tag header holds its type at offset 0 (8 audio, 9 video) and a
    // 24-bit data size at offsets 1 to 3.
    for (std::size_t at = 13; at + 11 <= c.flv.bytes().size();) {
      const Bytes& b = c.flv.bytes();
      const std::size_t size =
          std::size_t{b[at + 1]} << 16 | std::size_t{b[at + 2]} << 8 | b[at + 3];
      audio += b[at] == 8;
      if (b[at] == 9) {
        ++video;
        // Only the low two timestamp bytes are read, which is enough because every timestamp in
        // these cases is below 65536.
        times += std::to_string(b[at + 5] << 8 | b[at + 6]) + "\r\n";
      }
      // Each tag is 11 header bytes, its data, then the 4-byte previous-tag size: 15 + size.
      at += 15 + size;
    }
    // The tag counts include the tags that went to no output.
    EXPECT_EQ(view.Caption(Label::kTagAudio), std::to_string(audio));
    EXPECT_EQ(view.Caption(Label::kTagVideo), std::to_string(video));
    if (video > 0) {
      const Bytes& stamps = files.Contents("/out/timestamps.txt");
      EXPECT_EQ(std::string(stamps.begin(), stamps.end()), times);
    }
  }
}

// With --all-codecs, audio.aac holds AAC only: the MP3 tag between goes nowhere.
TEST(CodecChangeTest, AudioAacHoldsAacOnly) {
  const Bytes config = {0xAF, 0x00, 0x12, 0x10};  // AAC LC, 44.1 kHz, stereo
  // Runs one FLV with allCodecs on and the sections at their defaults, hands the messages back
  // through the pointer, checks that the codec caption reads AAC either way, and returns the
  // outcome with audio.aac.
  const auto extract = [&](const FlvBuilder& flv, std::vector<std::string>* messages) {
    platform::MemoryFileSystem files;
    files.PutFile("/in/clip.flv", flv.bytes());
    RecordingView view;
    view.inputFile = "/in/clip.flv";
    view.folder = "/out/";
    RunContext run(view, files);
    run.allCodecs = true;
    const StartOutcome outcome = RunStartCommand(run);
    *messages = view.MessageTexts();
    EXPECT_EQ(view.Caption(Label::kAudioCodec), "AAC");
    return std::make_pair(outcome, files.Contents("/out/audio.aac"));
  };
  std::vector<std::string> messages;
  const auto [cleanOutcome, clean] = extract(
      FlvBuilder().Audio(0, config).Audio(23, {0xAF, 1, 0xAA, 0xBB}).Audio(69, {0xAF, 1, 0xCC}),
      &messages);
  EXPECT_EQ(cleanOutcome, StartOutcome::kCompleted);
  // The config tag adds no bytes; each raw AAC frame adds a 7-byte header plus its payload: 7 + 2
  // for 0xAA 0xBB, then 7 + 1 for 0xCC.
  EXPECT_EQ(clean.size(), 7u + 2 + 7 + 1);
  const auto [outcome, aac] = extract(FlvBuilder()
                                          .Audio(0, config)
                                          .Audio(23, {0xAF, 1, 0xAA, 0xBB})
                                          .Audio(46, {0x2F, 1, 0xFF, 0xFB})
                                          .Audio(69, {0xAF, 1, 0xCC}),
                                      &messages);
  EXPECT_EQ(outcome, StartOutcome::kRefused);
  EXPECT_EQ(messages, std::vector<std::string>{Changed("audio")});
  // Equal bytes show that the MP3 tag at 46 added nothing to audio.aac.
  EXPECT_EQ(aac, clean);
}

// With --all-codecs, a Screen Video video.avi ("FSV1", its size from the Screen Video header)
// holds Screen Video only, and an H.263 video.avi holds no Screen Video.
TEST(CodecChangeTest, ScreenVideoAviHoldsScreenVideoOnly) {
  // Block width 64 and image width 0x1A2 (418), block height 32 and image height 0x0F0 (240).
  const Bytes svKey = {FrameByte(1, 3), 0x31, 0xA2, 0x10, 0xF0, 0xAA, 0xBB};
  // Same Screen Video header as svKey, sent as an inter frame with a one-byte picture.
  const Bytes svInter = {FrameByte(2, 3), 0x31, 0xA2, 0x10, 0xF0, 0xCC};
  struct Case {
    const char* name;
    FlvBuilder flv;
    std::string fourCC;
    std::uint32_t width, height;
    std::vector<Bytes> frames;
    const char* format;
  };
  // The first video tag decides the file's codec and size; the later tag in the other codec is
  // dropped, so only the first codec's payloads remain.
  const Case cases[] = {
      {"Screen Video, then H.263 and back",
       FlvBuilder().Video(0, svKey).Video(40, kH263Inter).Video(80, svInter),
       "FSV1",
       418,
       240,
       {From(svKey, 1), From(svInter, 1)},
       "418x240"},
      {"H.263, then Screen Video and back",
       FlvBuilder().Video(0, kH263Key).Video(40, svInter).Video(80, kH263Inter),
       "FLV1",
       176,
       144,
       {From(kH263Key, 1), {7, 8, 9}},
       "176x144"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::MemoryFileSystem files;
    files.PutFile("/in/clip.flv", c.flv.bytes());
    RecordingView view;
    view.inputFile = "/in/clip.flv";
    view.folder = "/out/";
    view.Tick(CheckBox::kAudio, 0);
    view.Tick(CheckBox::kVideo);
    RunContext run(view, files);
    run.allCodecs = true;
    // The run is refused because a tag was dropped, yet video.avi is still finished and
    // consistent.
    EXPECT_EQ(RunStartCommand(run), StartOutcome::kRefused);
    EXPECT_EQ(view.MessageTexts(), std::vector<std::string>{Changed("video")});
    EXPECT_EQ(view.Caption(Label::kVideoFormat), c.format);
    const Bytes& avi = files.Contents("/out/video.avi");
    ExpectConsistentAvi(avi);
    // 0x70 is the stream header's handler code and 0xBC the bitmap header's compression code; 0xB0
    // and 0xB4 hold the bitmap width and height.
    EXPECT_EQ(FourCC(avi, 0x70), c.fourCC);
    EXPECT_EQ(FourCC(avi, 0xBC), c.fourCC);
    EXPECT_EQ(Le32(avi, 0xB0), c.width);
    EXPECT_EQ(Le32(avi, 0xB4), c.height);
    EXPECT_EQ(AviPayloads(avi), c.frames);
  }
}

}  // namespace
}  // namespace tunelift::testing

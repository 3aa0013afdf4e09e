// The audio tag handler: the first audio tag decides the section; every payload goes to
// audio.mp3 unchanged.
#include <string>
#include <vector>

#include "engine/modFLVReader.h"
#include "tests/engine/Printers.h"
#include "tests/support/EngineFixture.h"
#include "writers/SectionOutput.h"

namespace tunelift::testing {
namespace {

// The message a run shows, once, when its first audio tag with a byte is not MP3; its title is
// "Error" but its icon is the information one.
const Message kNotMp3{
    "The audio track is not MP3. This version of the application can only extract MP3 "
    "data.\r\nStrandel is switching audio to Dummy Mode (skips audio extract process).",
    "Error", MessageIcon::kInformation, MessageButtons::kOk};

// Walks all 16 sound formats from the top four bits of the first byte; only format 2 writes
// audio.mp3, and every other one ends the run as refused.
TEST_F(EngineTest, CodecNameOfEveryFormatAndOnlyMp3IsWritten) {
  const char* const kNames[16] = {
      "Uncompressed [RAW]",   "ADPCM",        "MP3",          "Unknown [3]",  "Unknown [4]",
      "Nellymoser 8kHz mono", "Nellymoser",   "Unknown [7]",  "Unknown [8]",  "Unknown [9]",
      "Unknown [10]",         "Unknown [11]", "Unknown [12]", "Unknown [13]", "Unknown [14]",
      "Unknown [15]"};
  for (int format = 0; format < 16; ++format) {
    SCOPED_TRACE(format);
    // A fresh view for each format, so captions and messages from the case before cannot match;
    // the input file must be set again on it.
    view = RecordingView();
    view.inputFile = kInput;
    view.folder = "/out" + std::to_string(format) + "/";
    files.AddFolder(view.folder);
    // The low nibble 0x0E means rate bits 3, the 16-bit size bit and mono, so every format shows
    // "44.100 Hz, 16 Bit, Mono"; format 2, for example, gives 0x2E.
    const auto first = static_cast<std::uint8_t>(format << 4 | 0x0E);
    const bool mp3 = format == 2;
    // Audio that was asked for and refused is not all that was asked.
    EXPECT_EQ(Run(FlvBuilder().Audio(0, {first, 1, 2}).Audio(1, {first, 3})),
              mp3 ? StartOutcome::kCompleted : StartOutcome::kRefused);
    EXPECT_EQ(view.Caption(Label::kAudioCodec), kNames[format]);
    EXPECT_EQ(view.Caption(Label::kAudioFormat), "44.100 Hz, 16 Bit, Mono");
    EXPECT_EQ(run.audio.facts.soundFormat, format);
    EXPECT_EQ(run.policy.Audio.Dummy(), !mp3);
    EXPECT_EQ(view.messages, mp3 ? std::vector<Message>{} : std::vector<Message>{kNotMp3});
    EXPECT_EQ(files.Exists(view.folder + "audio.mp3"), mp3);
    if (mp3) {
      // Each tag loses its first byte and the rest is appended unchanged: {1, 2} then {3}.
      EXPECT_EQ(files.Contents(view.folder + "audio.mp3"), (Bytes{1, 2, 3}));
    }
  }
}

// Low nibble examples: 0x0F is 44.1 kHz, 16 Bit, Stereo; 0x00 is rate bits 0, shown as "5.5 kHz";
// 0x04 is rate bits 1, 11.025; 0x0B is rate bits 2 with 16 bits and stereo.
TEST_F(EngineTest, FormatTextFromRateSizeAndChannels) {
  const struct {
    std::uint8_t first;
    const char* text;
  } cases[] = {
      {0x2F, "44.100 Hz, 16 Bit, Stereo"}, {0x2E, "44.100 Hz, 16 Bit, Mono"},
      {0x2D, "44.100 Hz, 8 Bit, Stereo"},  {0x20, "5.5 kHz, 8 Bit, Mono"},
      {0x24, "11.025 Hz, 8 Bit, Mono"},    {0x2B, "22.050 Hz, 16 Bit, Stereo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    view.Answer({MessageAnswer::kYes});
    view.captionLog.clear();
    EXPECT_EQ(Run(FlvBuilder().Audio(0, {c.first, 1})), StartOutcome::kCompleted);
    // The codec is shown at once; the format with the counts at the end.
    const std::vector<std::pair<Label, std::string>> expected = {
        {Label::kAudioCodec, "MP3"},   {Label::kTagTotal, "1"},
        {Label::kTagVideo, "0"},       {Label::kTagAudio, "1"},
        {Label::kTagScript, "0"},      {Label::kVideoFrames, ""},
        {Label::kAudioFormat, c.text}, {Label::kProgressText, "Extraccion Finalizada"}};
    // Only the entries after the first nine are compared: the eight captions that the tag and the
    // finish set, in this order.
    ASSERT_EQ(view.captionLog.size(), 9 + expected.size());
    EXPECT_EQ(std::vector(view.captionLog.begin() + 9, view.captionLog.end()), expected);
  }
}

TEST_F(EngineTest, NotMp3IsReportedOnceAndLeavesAnExistingFileAlone) {
  files.PutFile("/out/audio.mp3", {0xAA, 0xBB});
  FlvBuilder flv;
  // 0x52 is Nellymoser 8 kHz (format 5, rate bits 0, 16-bit, mono), so the run refuses audio; the
  // MP3 tag after it changes neither the codec shown nor the file that was already there.
  flv.Audio(0, {0x52, 1}).Audio(1, {0x52, 2}).Audio(2, {0x2F, 3}).Audio(3, {0x52, 4});
  EXPECT_EQ(Run(flv), StartOutcome::kRefused);
  EXPECT_EQ(view.messages, std::vector<Message>{kNotMp3});
  EXPECT_EQ(view.Caption(Label::kAudioCodec), "Nellymoser 8kHz mono");
  EXPECT_EQ(view.Caption(Label::kAudioFormat), "5.5 kHz, 16 Bit, Mono");
  EXPECT_EQ(Output("audio.mp3"), (Bytes{0xAA, 0xBB}));
  // All four tags are counted even though none was written.
  EXPECT_EQ(view.Caption(Label::kTagAudio), "4");
}

TEST_F(EngineTest, AudioNotTickedStillShowsCodecButAsksAndWritesNothing) {
  files.PutFile("/out/audio.mp3", {0xAA});
  // Both values leave the audio box unticked; the codec and format are still shown for either
  // codec, with no message and no write.
  for (int value : {0, 2}) {
    SCOPED_TRACE(value);
    view.Tick(CheckBox::kAudio, value);
    view.Tick(CheckBox::kTimeStamps, 2);  // passes the Start command's check, writes nothing
    for (std::uint8_t first : {0x52, 0x2F}) {
      EXPECT_EQ(Run(FlvBuilder().Audio(0, {first, 1})), StartOutcome::kCompleted);
      EXPECT_EQ(view.Caption(Label::kAudioCodec), first == 0x52 ? "Nellymoser 8kHz mono" : "MP3");
      EXPECT_EQ(view.Caption(Label::kAudioFormat),
                first == 0x52 ? "5.5 kHz, 16 Bit, Mono" : "44.100 Hz, 16 Bit, Stereo");
      EXPECT_TRUE(view.messages.empty());
      EXPECT_EQ(Output("audio.mp3"), Bytes{0xAA});
    }
  }
}

// An empty audio tag starts nothing: the first audio tag with a byte is analysed, and no byte
// that an earlier tag left in the buffer is ever read as its sound format.
TEST_F(EngineTest, EmptyAudioTagsStartNothing) {
  // The "mp3" field holds the file's expected contents; an empty one means audio.mp3 must not
  // exist.
  const struct {
    const char* name;
    FlvBuilder flv;
    const char* codec;
    const char* format;
    bool refused;
    Bytes mp3;  // empty: no audio.mp3
  } cases[] = {
      {"empty, then MP3",
       FlvBuilder().Audio(0, {}).Audio(1, {0x2F, 1}),
       "MP3",
       "44.100 Hz, 16 Bit, Stereo",
       false,
       {1}},
      {"a script tag's bytes in the buffer",
       FlvBuilder().Script(0, {0x52, 0x99}).Audio(0, {}).Audio(1, {0x2F, 7, 8}),
       "MP3",
       "44.100 Hz, 16 Bit, Stereo",
       false,
       {7, 8}},
      {"empty, then Nellymoser",
       FlvBuilder().Audio(0, {}).Audio(1, {0x52, 7}),
       "Nellymoser 8kHz mono",
       "5.5 kHz, 16 Bit, Mono",
       true,
       {}},
      {"only empty tags",
       FlvBuilder().Script(0, {0x52}).Audio(0, {}).Audio(1, {}),
       "",
       "",
       false,
       {}},
  };
  // Each case gets its own folder, so an audio.mp3 from an earlier case cannot satisfy the Exists
  // check.
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    view.messages.clear();
    view.folder = "/empty" + std::to_string(++number) + "/";
    files.AddFolder(view.folder);
    EXPECT_EQ(Run(c.flv), c.refused ? StartOutcome::kRefused : StartOutcome::kCompleted);
    EXPECT_EQ(view.Caption(Label::kAudioCodec), c.codec);
    EXPECT_EQ(view.Caption(Label::kAudioFormat), c.format);
    EXPECT_EQ(view.messages, c.refused ? std::vector<Message>{kNotMp3} : std::vector<Message>{});
    EXPECT_EQ(files.Exists(view.folder + "audio.mp3"), !c.mp3.empty());
    EXPECT_EQ(files.Contents(view.folder + "audio.mp3"), c.mp3);
  }
  // The empty tags are counted all the same.
  EXPECT_EQ(view.Caption(Label::kTagAudio), "2");
}

TEST_F(EngineTest, LaterTagsInAnotherCodecAreLeftOutAndShortBodiesAddNothing) {
  FlvBuilder flv;
  // The first tag fixes MP3 (format 2); 0x52, 0x00 and 0xE2 are other formats and are left out;
  // 0x2F alone and the empty tag add no bytes; 0x2E differs only in its channel bit and its byte 6
  // is still written.
  flv.Audio(0, {0x2F, 1, 2})
      .Audio(1, {0x52, 3, 4})
      .Audio(2, {0x00, 5})
      .Audio(3, {0x2F})
      .Audio(4, {})
      .Audio(5, {0x2E, 6})
      .Audio(6, {0xE2, 7});
  // Refused because tags in other codecs were left out, though the MP3 bytes were written.
  EXPECT_EQ(Run(flv), StartOutcome::kRefused);
  // One warning for the section; the tags are counted, their bytes go nowhere.
  EXPECT_EQ(view.MessageTexts(),
            std::vector<std::string>{"The audio track changes its codec in the middle of the "
                                     "file.\r\nFrames in a codec that this section cannot hold "
                                     "are not extracted."});
  EXPECT_EQ(view.Caption(Label::kAudioCodec), "MP3");
  EXPECT_EQ(view.Caption(Label::kAudioFormat), "44.100 Hz, 16 Bit, Stereo");
  EXPECT_EQ(Output("audio.mp3"), (Bytes{1, 2, 6}));
  EXPECT_EQ(view.Caption(Label::kTagAudio), "7");
}

TEST_F(EngineTest, FileWithoutAudioTagsNeverTouchesAudio) {
  files.PutFile("/out/audio.mp3", {0xAA});
  // The script tag's 0x2F is never taken as audio: with no audio tag, the existing file, the
  // captions and the messages stay untouched.
  EXPECT_EQ(Run(FlvBuilder().Script(0, {0x2F}).Video(0, {0x22, 1})), StartOutcome::kCompleted);
  EXPECT_TRUE(view.messages.empty());
  EXPECT_EQ(Output("audio.mp3"), Bytes{0xAA});
  EXPECT_EQ(view.Caption(Label::kAudioCodec), "");
  EXPECT_EQ(view.Caption(Label::kAudioFormat), "");
}

}  // namespace
}  // namespace tunelift::testing

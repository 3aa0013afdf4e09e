// The spine of a run: header checks, the tag walk, the display, the Start command.
#include <string>
#include <vector>

#include "core/FlvFormat.h"
#include "engine/modFLVReader.h"
#include "tests/engine/Printers.h"
#include "tests/support/EngineFixture.h"
#include "writers/SectionOutput.h"
#include "writers/modAVIWriter.h"

namespace tunelift::testing {
namespace {

// Every refused header ends with this message, whether the signature, the length or the version
// was wrong. For a bad signature it is the only message shown.
const Message kOpenFailed{"There was a problem opening the FLV file. Process aborted.", "Error",
                          MessageIcon::kCritical, MessageButtons::kOk};
// Shown before kOpenFailed when the signature matches but the version byte is not 1. The version 2
// and version 0 cases expect both messages, in that order.
const Message kVersionRefused{"The FLV version of this file is not supported. Aborted.", "Error",
                              MessageIcon::kCritical, MessageButtons::kOk};

// The labels that ResetDisplay clears, in its order.
const std::vector<Label> kClearedLabels = {
    Label::kTagTotal,    Label::kTagVideo,   Label::kTagAudio,
    Label::kTagScript,   Label::kVideoCodec, Label::kVideoFormat,
    Label::kVideoFrames, Label::kAudioCodec, Label::kAudioFormat};

// Every caption written to `label`, in order.
std::vector<std::string> Writes(const RecordingView& view, Label label) {
  // Filters the whole caption log rather than reading the last caption, because the tests check
  // repeated and empty writes, such as the empty caption ResetDisplay writes before the closing
  // count.
  std::vector<std::string> texts;
  for (const auto& [written, text] : view.captionLog) {
    if (written == label) {
      texts.push_back(text);
    }
  }
  return texts;
}

// A first VP6 video tag that the video handler accepts (160x128).
Bytes Vp6Frame() {
  // The first byte 0x14 is an FLV video tag header with frame type 1, a keyframe, and codec id 4,
  // VP6. Seven of these produce the "7 K, 0 I" caption in SecondRunStartsFromZeroWithEmptyTexts.
  return {0x14, 0x00, 0, 0, 0, 10, 8, 0xAB};
}

// Each audio body starts with 0x2F, the FLV audio header for MP3 at 44 kHz, 16 bit, stereo, which
// is what the format caption below reads. Only the bytes after that header reach audio.mp3, and
// the script tag still counts towards the total of 3.
TEST_F(EngineTest, AudioRunWritesConcatenatedPayloads) {
  FlvBuilder flv;
  flv.Script(0, Counting(20))
      .Audio(0, Concat({0x2F}, Counting(10, 1)))
      .Audio(26, Concat({0x2F}, {7, 8}));
  EXPECT_EQ(Run(flv), StartOutcome::kCompleted);
  EXPECT_EQ(Output("audio.mp3"), Concat(Counting(10, 1), {7, 8}));
  EXPECT_EQ(view.Caption(Label::kAudioCodec), "MP3");
  EXPECT_EQ(view.Caption(Label::kAudioFormat), "44.100 Hz, 16 Bit, Stereo");
  EXPECT_EQ(view.Caption(Label::kTagTotal), "3");
  EXPECT_EQ(view.Caption(Label::kProgressText), "Extraccion Finalizada");
  EXPECT_EQ(view.progressLog.back(), 100);
  EXPECT_EQ(view.MessageTexts(), std::vector<std::string>{});
  // No file handle, input or output, is still open once Run returns.
  EXPECT_EQ(files.OpenHandleCount(), 0);
}

// One refused input: a trace name, the whole file, and the messages expected, in order.
struct RefusedHeader {
  const char* name;
  Bytes file;
  std::vector<Message> messages;
};

TEST_F(EngineTest, RefusedHeaderEndsTheRunBeforeAnyWriter) {
  // The rest of a header after signature and version: flags 5, a big-endian data offset of 9, then
  // the four zero bytes of the first size field, 13 bytes in all.
  const Bytes tail = {5, 0, 0, 0, 9, 0, 0, 0, 0};
  const RefusedHeader cases[] = {
      {"lower-case signature", Concat({'f', 'l', 'v', 1}, tail), {kOpenFailed}},
      {"other signature", Concat({'F', 'L', 'X', 1}, tail), {kOpenFailed}},
      {"three bytes", {'F', 'L', 'V'}, {kOpenFailed}},
      {"empty", {}, {kOpenFailed}},
      {"version 2", FlvBuilder(5, 2).Audio(0, {0x2F, 1}).bytes(), {kVersionRefused, kOpenFailed}},
      {"version 0", FlvBuilder(5, 0).Audio(0, {0x2F, 1}).bytes(), {kVersionRefused, kOpenFailed}},
  };
  for (const RefusedHeader& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh view pre-filled with ticked flag boxes and captions from an earlier
    // run. This shows which state a refused header still clears: the flag boxes and the codec
    // caption come back empty, as after ResetDisplay, while the progress text and bar are left
    // alone.
    view = RecordingView();
    view.inputFile = kInput;
    view.folder = kFolder;
    view.Tick(CheckBox::kFlagVideo);
    view.Tick(CheckBox::kFlagAudio);
    view.captions[static_cast<std::size_t>(Label::kProgressText)] = "Extraccion Finalizada";
    view.captions[static_cast<std::size_t>(Label::kAudioCodec)] = "MP3";

    // A version refusal also ends as kOpenFailed, so the outcome alone cannot tell the two apart;
    // only the messages do.
    EXPECT_EQ(Run(c.file), StartOutcome::kOpenFailed);
    EXPECT_EQ(view.messages, c.messages);
    EXPECT_EQ(view.CheckValue(CheckBox::kFlagVideo), 0);
    EXPECT_EQ(view.CheckValue(CheckBox::kFlagAudio), 0);
    EXPECT_EQ(view.Caption(Label::kAudioCodec), "");
    // The progress text and the bar keep the previous run's values.
    EXPECT_EQ(view.Caption(Label::kProgressText), "Extraccion Finalizada");
    EXPECT_TRUE(view.progressLog.empty());
    // Only the input path exists afterwards, so no output file was created before the header was
    // refused.
    EXPECT_EQ(files.Paths(), std::vector<std::string>{kInput});
    EXPECT_EQ(files.OpenHandleCount(), 0);
  }
}

TEST_F(EngineTest, MissingInputIsReportedByTheStartCommandOnly) {
  // This path is never put into the fake file system, so opening it fails and the Start command
  // shows kOpenFailed exactly once.
  view.inputFile = "/in/none.flv";
  EXPECT_EQ(RunStartCommand(run), StartOutcome::kOpenFailed);
  EXPECT_EQ(view.messages, std::vector<Message>{kOpenFailed});
}

TEST_F(EngineTest, FlagsByteValueDecidesTheFlagBoxesOnly) {
  const struct {
    std::uint8_t flags;
    int video;
    int audio;
  } cases[] = {{5, 1, 1}, {4, 0, 1}, {1, 1, 0}, {0, 0, 0}, {0x0D, 0, 0}, {0x07, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.flags));
    // Each box starts at the opposite of its expected value, so a passing case proves the run
    // wrote it rather than leaving it.
    view.Tick(CheckBox::kFlagVideo, 1 - c.video);
    view.Tick(CheckBox::kFlagAudio, 1 - c.audio);
    // 0x22 opens an H.263 inter-frame video tag. Both tags count towards the total of 2, whatever
    // the flags byte says.
    EXPECT_EQ(Run(FlvBuilder(c.flags).Video(0, {0x22, 1}).Audio(0, {0x2F, 9, 8})),
              StartOutcome::kCompleted);
    EXPECT_EQ(view.CheckValue(CheckBox::kFlagVideo), c.video);
    EXPECT_EQ(view.CheckValue(CheckBox::kFlagAudio), c.audio);
    EXPECT_EQ(view.Caption(Label::kTagTotal), "2");
    EXPECT_EQ(Output("audio.mp3"), (Bytes{9, 8}));
    view.Answer({MessageAnswer::kYes});  // the next case overwrites audio.mp3
  }
}

TEST_F(EngineTest, DataOffsetSkipsEverythingBeforeIt) {
  // A decoy audio tag right after the header; the data offset points past it.
  FlvBuilder flv;
  flv.Audio(0, {0x2F, 0xBA, 0xD0});
  Bytes bytes = flv.bytes();
  // The decoy file is 13 header bytes, then an 11-byte tag header with a 3-byte body, then a size
  // field. That gives an offset of 27, which in the two-tag file below is the start of the size
  // field before the second tag.
  const auto offset = static_cast<std::uint32_t>(bytes.size() - 4);  // the size field before
  bytes = FlvBuilder().Audio(0, {0x2F, 0xBA, 0xD0}).Audio(5, {0x2F, 1, 2, 3}).bytes();
  // Writes the offset big-endian into header bytes 5 to 8, the FLV data offset field, replacing
  // the builder's own value.
  for (int i = 0; i < 4; ++i) {
    bytes[5 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(offset >> (24 - 8 * i));
  }
  EXPECT_EQ(Run(bytes), StartOutcome::kCompleted);
  EXPECT_EQ(Output("audio.mp3"), (Bytes{1, 2, 3}));
  EXPECT_EQ(view.Caption(Label::kTagAudio), "1");
  // The reader keeps the offset it parsed, so its field equals the value written above.
  EXPECT_EQ(run.reader.DataOffset, offset);

  // The builder's own padding between header and offset is skipped as well.
  view.Answer({MessageAnswer::kYes});
  EXPECT_EQ(Run(FlvBuilder(5, 1, 40).Audio(0, {0x2F, 4})), StartOutcome::kCompleted);
  EXPECT_EQ(Output("audio.mp3"), Bytes{4});
  EXPECT_EQ(view.Caption(Label::kTagTotal), "1");
}

TEST_F(EngineTest, HeaderOnlyFileFinishesWithZeroCounts) {
  view.Tick(CheckBox::kVideo);
  view.Tick(CheckBox::kTimeStamps);
  // Even with video and time stamps ticked, a file with no tags creates no output, since sections
  // are opened on handled tags.
  EXPECT_EQ(Run(FlvBuilder()), StartOutcome::kCompleted);
  for (Label label : {Label::kTagTotal, Label::kTagVideo, Label::kTagAudio, Label::kTagScript}) {
    // Each count label is written twice: empty by ResetDisplay, then 0 by the closing display.
    // There is no mid-run display, because no sixth tag was handled.
    EXPECT_EQ(Writes(view, label), (std::vector<std::string>{"", "0"}));
  }
  EXPECT_EQ(view.Caption(Label::kProgressText), "Extraccion Finalizada");
  EXPECT_EQ(view.progressLog, std::vector<int>{100});
  EXPECT_TRUE(view.messages.empty());
  // No tag was handled, so the window is never pumped.
  EXPECT_EQ(view.pumpCount, 0);
  // No section was started, so no file was created.
  EXPECT_EQ(files.Paths(), std::vector<std::string>{kInput});
}

TEST_F(EngineTest, OtherTagTypesAreReadAndSkipped) {
  FlvBuilder flv;
  // Only types 8, 9 and 18 are handled. Every other type is read past by its declared size and
  // counts nowhere, even at 5000 bytes and even when its body looks like MP3 audio.
  flv.Tag(0x28, 0, Counting(300)).Tag(0, 0, {0x2F, 0xEE});
  flv.Audio(0, {0x2F, 1}).Tag(7, 0, {}).Tag(10, 0, {0x2F, 0xEE}).Tag(17, 0, {1});
  flv.Tag(19, 0, {2}).Tag(255, 0, Counting(5000)).Audio(0, {0x2F, 2}).Tag(0x28, 0, {0x2F, 0xEE});
  view.Tick(CheckBox::kTimeStamps);
  EXPECT_EQ(Run(flv), StartOutcome::kCompleted);
  EXPECT_EQ(Output("audio.mp3"), (Bytes{1, 2}));
  EXPECT_EQ(view.Caption(Label::kTagTotal), "2");
  EXPECT_EQ(view.Caption(Label::kTagAudio), "2");
  EXPECT_EQ(view.Caption(Label::kTagScript), "0");
  // The window is pumped once per handled tag, not once per tag read, so the eight skipped tags
  // add nothing.
  EXPECT_EQ(view.pumpCount, 2);
  EXPECT_EQ(view.progressLog, std::vector<int>{100});
  // The time stamps file opens on the first handled tag, but only video tags write lines, so here
  // it holds just its header.
  EXPECT_EQ(OutputText("timestamps.txt"), "# timecode format v2\r\n");
}

TEST_F(EngineTest, CountsAreShownAfterEverySixthHandledTag) {
  const struct {
    int handled;
    std::vector<std::string> totals;
  } cases[] = {
      {5, {"", "5"}},
      {6, {"", "6", "6"}},
      {12, {"", "6", "12", "12"}},
      {13, {"", "6", "12", "13"}},
  };
  // The totals list every write to the total label: the empty one from ResetDisplay, one after
  // each sixth handled tag, and the closing one. For example, 12 tags give displays at 6 and 12,
  // then the closing 12 again.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.handled);
    view = RecordingView();
    view.inputFile = kInput;
    view.folder = kFolder;
    view.Tick(CheckBox::kAudio, 0);
    view.Tick(CheckBox::kTimeStamps, 2);  // greyed: the run starts, but writes nothing
    FlvBuilder flv;
    for (int i = 0; i < c.handled; ++i) {
      flv.Tag(0x28, i, {1, 2});  // skipped tags do not count towards the display
      // Even indexes add an audio tag and odd ones a script tag, so both handled kinds advance the
      // count the display shows.
      if (i % 2 == 0) {
        flv.Audio(i, {0x2F, 1});
      } else {
        flv.Script(i, {2});
      }
    }
    EXPECT_EQ(Run(flv), StartOutcome::kCompleted);
    EXPECT_EQ(Writes(view, Label::kTagTotal), c.totals);
    // Each display, mid-run or closing, writes one progress value. The progress log therefore has
    // one entry fewer than the totals, which also hold the reset's empty write.
    EXPECT_EQ(view.progressLog.size(), c.totals.size() - 1);
    // pumpCount matches the handled tags exactly, so the interleaved 0x28 tags pump nothing.
    EXPECT_EQ(view.pumpCount, c.handled);
    EXPECT_EQ(files.Paths(), std::vector<std::string>{kInput});
  }
}

TEST_F(EngineTest, DisplayWritesCountsThenTextsThenProgress) {
  FlvBuilder flv;
  for (int i = 0; i < 6; ++i) {
    flv.Script(i, {});
  }
  EXPECT_EQ(Run(flv), StartOutcome::kCompleted);
  std::vector<Label> order;
  // Skips the nine writes made by ResetDisplay and keeps the labels written after them.
  for (std::size_t i = kClearedLabels.size(); i < view.captionLog.size(); ++i) {
    order.push_back(view.captionLog[i].first);
  }
  const std::vector<Label> display = {Label::kTagTotal,    Label::kTagVideo,    Label::kTagAudio,
                                      Label::kTagScript,   Label::kVideoFrames, Label::kAudioFormat,
                                      Label::kProgressText};
  std::vector<Label> twice = display;
  twice.insert(twice.end(), display.begin(), display.end());
  // Six tags give one display after the sixth tag plus the closing display, each writing the same
  // seven labels in this order. With only script tags, nothing else is written in between.
  EXPECT_EQ(order, twice);
  EXPECT_EQ(view.Caption(Label::kTagScript), "6");
}

TEST_F(EngineTest, KilobytesAndPercentRoundHalvesToEven) {
  // Header and first size field are 13 bytes, each tag 15 bytes around its body: after six
  // tags the position is 103 plus their bodies. The seventh tag fills the file to 20480 bytes.
  const struct {
    std::size_t position;
    const char* text;
    int percent;
  } cases[] = {
      {2560, " Procesando... 2KB", 12},  // 2.5 KB, 12.5 %
      {3584, " Procesando... 4KB", 18},  // 3.5 KB, 17.5 %
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    view = RecordingView();
    view.inputFile = kInput;
    view.folder = kFolder;
    FlvBuilder flv;
    // With 13 header bytes and 15 framing bytes per tag, this body puts the position after the
    // sixth tag at 103 plus the body, which is c.position, because the five tags below are empty.
    flv.Script(0, Counting(c.position - 103));
    for (int i = 0; i < 5; ++i) {
      flv.Script(0, {});
    }
    // The seventh tag's 15 framing bytes plus this body bring the file to exactly 20480 bytes,
    // which the ASSERT below checks.
    flv.Script(0, Counting(20480 - c.position - 15));
    ASSERT_EQ(flv.bytes().size(), 20480u);
    EXPECT_EQ(Run(flv), StartOutcome::kCompleted);
    // The sixth tag triggers the only mid-run display. At 2560 bytes, 2.5 KB rounds to 2 and 12.5
    // % to 12. At 3584 bytes, 3.5 KB rounds to 4 and 17.5 % to 18, with each half going to the
    // even neighbour.
    EXPECT_EQ(Writes(view, Label::kProgressText),
              (std::vector<std::string>{c.text, "Extraccion Finalizada"}));
    EXPECT_EQ(view.progressLog, (std::vector<int>{c.percent, 100}));
  }
}

TEST_F(EngineTest, LargerBodiesAfterSmallerOnesPassWhole) {
  // 0x011170 is a body of 70000 bytes, far larger than the 101-byte body read before it, so this
  // checks that a large body following a small one still passes whole.
  const Bytes big = Concat({0x2F}, Counting(0x011170 - 1, 3));
  FlvBuilder flv;
  flv.Audio(0, Concat({0x2F}, Counting(100))).Audio(1, big).Audio(2, {0x2F, 0x77});
  const Bytes& bytes = flv.bytes();
  // The second tag's body size bytes, as the reader sees them.
  const std::size_t second = 13 + 15 + 101;
  ASSERT_EQ((Bytes{bytes[second + 1], bytes[second + 2], bytes[second + 3]}),
            (Bytes{0x01, 0x11, 0x70}));

  EXPECT_EQ(Run(flv), StartOutcome::kCompleted);
  Bytes expected = Counting(100);
  // Each body loses its first byte, the 0x2F audio header, before reaching the output.
  expected.insert(expected.end(), big.begin() + 1, big.end());
  expected.push_back(0x77);
  EXPECT_EQ(Output("audio.mp3"), expected);
}

TEST_F(EngineTest, BodiesUpToSixteenMebibytesPassWhole) {
  // 0xFFFFFF is the largest value a 24-bit size field holds, just under 16 MiB, and it is used
  // both for a skipped tag and for an audio tag.
  const Bytes largest = Concat({0x2F}, Counting(0xFFFFFF - 1, 5));
  FlvBuilder flv;
  flv.Tag(0x28, 0, Counting(0xFFFFFF)).Audio(0, largest).Audio(1, {0x2F, 1, 2});
  EXPECT_EQ(Run(flv), StartOutcome::kCompleted);
  Bytes expected(largest.begin() + 1, largest.end());
  expected.insert(expected.end(), {1, 2});
  EXPECT_EQ(Output("audio.mp3"), expected);
  // The maximum-size skipped tag is read past without counting, so the total is 2.
  EXPECT_EQ(view.Caption(Label::kTagTotal), "2");
}

// A file without back pointers (here: size fields of 0) hands a cut last tag on with the bytes
// that are there; in one that keeps them the cut tag is damage (see DamageTest).
TEST_F(EngineTest, BytesOfEarlierTagsNeverReachAnOutput) {
  const Bytes first = Concat({0x2F}, Counting(100, 1));
  const Bytes firstPayload(first.begin() + 1, first.end());
  // A tag header that declares an audio body of 100 bytes.
  const Bytes header100 = {8, 0, 0, 100, 0, 0, 0, 0, 0, 0, 0};
  const struct {
    const char* name;
    Bytes tail;  // after the first audio tag
    Bytes audio;
    const char* audioTags;
  } cases[] = {
      {"body cut short", Concat(header100, {0x2F, 0xA0, 0xA1, 0xA2}),
       Concat(firstPayload, {0xA0, 0xA1, 0xA2}), "2"},
      {"body cut to its first byte", Concat(header100, {0x2F}), firstPayload, "2"},
      {"body cut to nothing", header100, firstPayload, "2"},
      {"header cut short", {8, 0, 0, 100, 0, 0, 0}, firstPayload, "1"},
      {"ten bytes of garbage", Bytes(10, 8), firstPayload, "1"},
      {"size field cut short",
       {8, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0x2F, 5, 6, 0, 0},
       Concat(firstPayload, {5, 6}),
       "2"},
  };
  // A tag whose 11-byte header is complete counts as audio and hands on the bytes after its first,
  // even when the body is cut. A header cut short, as in the garbage case, ends the walk
  // uncounted. No case repeats bytes of the first tag.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FlvBuilder flv;
    flv.SizeFields(BackPointers::kZero).Audio(0, first);
    flv.Raw(c.tail);
    // Every case after the first finds the audio.mp3 left by the one before, so a Yes is queued
    // for the overwrite question.
    view.Answer({MessageAnswer::kYes});
    EXPECT_EQ(Run(flv), StartOutcome::kCompleted);
    EXPECT_EQ(Output("audio.mp3"), c.audio);
    EXPECT_EQ(view.Caption(Label::kTagAudio), c.audioTags);
    EXPECT_EQ(view.Caption(Label::kProgressText), "Extraccion Finalizada");
  }
}

TEST_F(EngineTest, PercentStaysWithinHundredWhenTheSixthBodyIsCut) {
  FlvBuilder flv;
  flv.SizeFields(BackPointers::kBodySize);  // the cut tag is handed on
  for (int i = 0; i < 5; ++i) {
    flv.Audio(i, {0x2F, static_cast<std::uint8_t>(i)});
  }
  // The size bytes 0x10 0 0 declare 0x100000 bytes, 1 MiB, in a file far shorter than that. The
  // display after this sixth tag still shows 100, not more.
  flv.Raw({8, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x2F, 0xF0});  // declares 1 MiB, holds 2 bytes
  EXPECT_EQ(Run(flv), StartOutcome::kCompleted);
  EXPECT_EQ(view.progressLog, (std::vector<int>{100, 100}));
  // The two bytes present are handed on, minus the 0x2F header, after the five earlier payloads.
  EXPECT_EQ(Output("audio.mp3"), (Bytes{0, 1, 2, 3, 4, 0xF0}));
}

TEST_F(EngineTest, SecondRunStartsFromZeroWithEmptyTexts) {
  view.Tick(CheckBox::kVideo);
  FlvBuilder first;
  for (int i = 0; i < 7; ++i) {
    // Seven audio and seven video tags give the first run displays after the sixth and twelfth
    // tags, plus frame and format captions for the second run to clear.
    first.Audio(i * 40, {0x2F, 1}).Video(i * 40, Vp6Frame());
  }
  EXPECT_EQ(Run(first), StartOutcome::kCompleted);
  EXPECT_EQ(view.Caption(Label::kVideoFrames), "7 K, 0 I");
  EXPECT_EQ(view.Caption(Label::kAudioFormat), "44.100 Hz, 16 Bit, Stereo");

  // Clearing the logs makes captionLog start with the second run's writes.
  view.captionLog.clear();
  view.progressLog.clear();
  FlvBuilder second;
  for (int i = 0; i < 6; ++i) {
    second.Script(i, {});
  }
  EXPECT_EQ(Run(second), StartOutcome::kCompleted);
  // ResetDisplay first, then the display after the sixth tag: counts from 0, texts empty.
  std::vector<std::pair<Label, std::string>> expected;
  for (Label label : kClearedLabels) {
    expected.emplace_back(label, "");
  }
  // After the reset, the six script tags display counts that start from zero and empty frame and
  // format texts, so nothing of the first run's 7 K or sound format survives.
  expected.insert(expected.end(), {{Label::kTagTotal, "6"},
                                   {Label::kTagVideo, "0"},
                                   {Label::kTagAudio, "0"},
                                   {Label::kTagScript, "6"},
                                   {Label::kVideoFrames, ""},
                                   {Label::kAudioFormat, ""}});
  ASSERT_GE(view.captionLog.size(), expected.size());
  EXPECT_EQ(std::vector(view.captionLog.begin(),
                        view.captionLog.begin() + static_cast<std::ptrdiff_t>(expected.size())),
            expected);
}

TEST_F(EngineTest, TimeStampsOpenOnTheFirstHandledTagAfterItsHandler) {
  const struct {
    const char* name;
    std::vector<int> types;
    std::vector<std::string> questions;  // the files asked about, in order
  } cases[] = {
      {"script first", {18, 9, 8}, {"timestamps.txt", "video.avi", "audio.mp3"}},
      {"video first", {9, 18, 8}, {"video.avi", "timestamps.txt", "audio.mp3"}},
      {"audio first", {8, 9}, {"audio.mp3", "timestamps.txt", "video.avi"}},
      {"skipped tag first", {0x28, 9, 8}, {"video.avi", "timestamps.txt", "audio.mp3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    view = RecordingView();
    view.inputFile = kInput;
    view.folder = kFolder;
    view.Tick(CheckBox::kVideo);
    view.Tick(CheckBox::kTimeStamps);
    for (const char* name : {"audio.mp3", "video.avi", "timestamps.txt"}) {
      // Existing output files make each section ask before overwriting. The message naming a path
      // marks when that section opened.
      files.PutFile(std::string(kFolder) + name, {0x55});
    }
    FlvBuilder flv;
    for (int type : c.types) {
      // Type 9 gets a VP6 keyframe the video handler accepts. Every other type gets an MP3 audio
      // body, which the skipped type 0x28 reads past unused.
      flv.Tag(type, 0, type == 9 ? Vp6Frame() : Bytes{0x2F, 1});
    }
    EXPECT_EQ(Run(flv), StartOutcome::kCompleted);
    std::vector<std::string> asked;
    for (const Message& m : view.messages) {
      for (const char* name : {"audio.mp3", "video.avi", "timestamps.txt"}) {
        if (m.text.find(std::string(kFolder) + name) != std::string::npos) {
          asked.emplace_back(name);
        }
      }
    }
    // Time stamps open after the handler of the first handled tag has opened its own file. A first
    // script tag, which opens none, therefore puts timestamps.txt first, and a skipped first tag
    // changes nothing.
    EXPECT_EQ(asked, c.questions);
  }
}

TEST_F(EngineTest, VideoTagsInDummyModeStillFeedTimeStampsAndFrameTimes) {
  // Video is left unticked, so video tags write no video.avi but still add time stamps and frame
  // times.
  view.Tick(CheckBox::kTimeStamps);
  FlvBuilder flv;
  // The last video tag has an empty body and a timestamp of -1. It still gets a line, so empty
  // tags and negative times are recorded as given.
  flv.Video(0, Vp6Frame()).Audio(10, {0x2F, 1}).Video(40, Vp6Frame()).Video(-1, {});
  EXPECT_EQ(Run(flv), StartOutcome::kCompleted);
  EXPECT_FALSE(Exists("video.avi"));
  EXPECT_EQ(OutputText("timestamps.txt"), "# timecode format v2\r\n0\r\n40\r\n-1\r\n");
  // The frame rate estimate saw all three: from the first at 0, none a second later, the last at
  // -1.
  const auto& times = run.reader.FrameTimes;
  EXPECT_EQ(times.Count(), 3);
  EXPECT_EQ(times.First(), 0);
  EXPECT_EQ(times.Before(), 3);
  EXPECT_EQ(times.Reach(), -1);
}

// The checks run in the order input, folder, sections. The first one that fails shows its message
// and stops the command before the display is cleared.
TEST_F(EngineTest, StartCommandChecksInOrder) {
  const struct {
    const char* input;
    const char* folder;
    int audio, video, timeStamps;
    StartOutcome outcome;
    const char* message;
  } cases[] = {
      {"", "", 1, 0, 0, StartOutcome::kNoInputFile, "Please choose a FLV file first!"},
      {"", kFolder, 0, 0, 0, StartOutcome::kNoInputFile, "Please choose a FLV file first!"},
      {kInput, "", 0, 0, 0, StartOutcome::kNoFolder, "Please choose a destination folder first!"},
      {kInput, kFolder, 0, 0, 0, StartOutcome::kNoSection,
       "You must choose at least one of the parts needed to extract."},
      // Any value but 0 counts as chosen here; the run then treats only 1 as ticked.
      {kInput, kFolder, 2, 0, 0, StartOutcome::kCompleted, nullptr},
      {kInput, kFolder, 0, 2, 0, StartOutcome::kCompleted, nullptr},
      {kInput, kFolder, 0, 0, 2, StartOutcome::kCompleted, nullptr},
  };
  // One input file serves every case, while the view is rebuilt per case so that messages and
  // captions do not carry over.
  files.PutFile(kInput,
                FlvBuilder().Script(0, {}).Video(0, Vp6Frame()).Audio(0, {0x2F, 1}).bytes());
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.input << "|" << c.folder << "|" << c.audio << c.video << c.timeStamps);
    view = RecordingView();
    view.inputFile = c.input;
    view.folder = c.folder;
    view.Tick(CheckBox::kAudio, c.audio);
    view.Tick(CheckBox::kVideo, c.video);
    view.Tick(CheckBox::kTimeStamps, c.timeStamps);
    EXPECT_EQ(RunStartCommand(run), c.outcome);
    if (c.message != nullptr) {
      EXPECT_EQ(view.messages, (std::vector<Message>{{c.message, "Error", MessageIcon::kCritical,
                                                      MessageButtons::kOk}}));
      EXPECT_TRUE(view.captionLog.empty());  // the display is not cleared
    } else {
      EXPECT_TRUE(view.messages.empty());
      // The three tags of the shared file give a total of 3 whenever the run completes.
      EXPECT_EQ(view.Caption(Label::kTagTotal), "3");
    }
    // No output file appears even in the completed cases, because a box at 2 passes the check but
    // opens no section.
    EXPECT_EQ(files.Paths(), std::vector<std::string>{kInput});
  }
}

TEST(ResetDisplayTest, ClearsFlagsAndRunLabelsOnly) {
  RecordingView view;
  view.inputFile = "/in/a.flv";
  view.folder = "/out/";
  view.Tick(CheckBox::kVideo);
  view.Tick(CheckBox::kFlagVideo);
  view.Tick(CheckBox::kFlagAudio);
  view.captions.fill("x");
  // ResetDisplay writes each of the nine labels once, in kClearedLabels order, and clears the flag
  // boxes. The progress text, progress bar, kVideo tick, input and folder keep their values.
  ResetDisplay(view);
  std::vector<std::pair<Label, std::string>> expected;
  for (Label label : kClearedLabels) {
    expected.emplace_back(label, "");
  }
  EXPECT_EQ(view.captionLog, expected);
  EXPECT_EQ(view.Caption(Label::kProgressText), "x");
  EXPECT_TRUE(view.progressLog.empty());
  EXPECT_EQ(view.checks, (std::array<int, 5>{1, 1, 0, 0, 0}));
  EXPECT_EQ(view.inputFile, "/in/a.flv");
  EXPECT_EQ(view.folder, "/out/");
}

// A window whose pending input holds a click on Start, handled in the middle of the run.
class ImpatientView : public RecordingView {
 public:
  // Every pump during a run tries the Start command again, as a queued click would, and records
  // the outcome. The run in progress must refuse each attempt.
  void PumpEvents() override {
    RecordingView::PumpEvents();
    outcomes.push_back(RunStartCommand(*run));
  }
  // Must be set to the context running this view before Start, because PumpEvents uses it.
  RunContext* run = nullptr;  // the window's one run context
  std::vector<StartOutcome> outcomes;
};

TEST_F(EngineTest, StartIsRefusedWhileARunIsInProgress) {
  ImpatientView impatient;
  RunContext impatientRun(impatient, files);
  // With a zero interval, the two audio tags lead to two pumps, hence the two kBusy outcomes
  // expected below.
  impatientRun.pumpInterval = std::chrono::milliseconds(0);
  impatient.run = &impatientRun;
  impatient.inputFile = kInput;
  impatient.folder = kFolder;
  files.PutFile(kInput, FlvBuilder().Audio(0, {0x2F, 1}).Audio(1, {0x2F, 2}).bytes());
  EXPECT_EQ(RunStartCommand(impatientRun), StartOutcome::kCompleted);
  EXPECT_EQ(impatient.outcomes,
            (std::vector<StartOutcome>{StartOutcome::kBusy, StartOutcome::kBusy}));
  // A refused nested Start shows no message and leaves the outer run's output intact.
  // runInProgress is back to false once the run returns.
  EXPECT_TRUE(impatient.messages.empty());
  EXPECT_EQ(Output("audio.mp3"), (Bytes{1, 2}));
  EXPECT_FALSE(impatientRun.runInProgress);
}

}  // namespace
}  // namespace tunelift::testing

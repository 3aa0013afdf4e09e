// Damaged files: the tag walk of a file that keeps back pointers hands on exactly its good tags
// and reports the stretches it skipped, from a file and from a pipe alike; files without back
// pointers are walked as they always were. Then whole runs: the kept tags are handled as in a
// clean file, one warning after the finishing sequence, and the progress counts skipped bytes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "engine/TagWalker.h"
#include "platform/MemoryFileSystem.h"
#include "tests/engine/Printers.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/Workspace.h"

namespace tunelift::testing {
namespace {

constexpr std::size_t kFirstTag = 13;  // after the 9-byte header and the first size field

// Six tags of distinct sizes, stamped 0, 10, ... 50: a script tag, then audio and video.
struct Layout {
  Bytes bytes;
  std::vector<std::int64_t> starts;  // where each tag starts
};

Layout Base(BackPointers backPointers = BackPointers::kKept) {
  FlvBuilder flv;
  flv.SizeFields(backPointers);
  Layout layout;
  for (int i = 0; i < 6; ++i) {
    layout.starts.push_back(static_cast<std::int64_t>(flv.bytes().size()));
    const int type = i == 0 ? 18 : i % 2 == 1 ? 8 : 9;
    const std::uint8_t lead = type == 8 ? 0x2F : type == 9 ? 0x22 : 2;
    flv.Tag(type, i * 10,
            Concat({lead}, Counting(30 + 10 * static_cast<std::size_t>(i),
                                    static_cast<std::uint8_t>(0x30 + i))));
  }
  layout.bytes = flv.bytes();
  return layout;
}

// Offsets and lengths are signed, as in the walk's report.
Bytes Erased(Bytes bytes, std::int64_t at, std::int64_t count) {
  bytes.erase(bytes.begin() + at, bytes.begin() + at + count);
  return bytes;
}

Bytes Inserted(Bytes bytes, std::int64_t at, const Bytes& more) {
  bytes.insert(bytes.begin() + at, more.begin(), more.end());
  return bytes;
}

Bytes Overwritten(Bytes bytes, std::int64_t at, const Bytes& with) {
  std::copy(with.begin(), with.end(), bytes.begin() + at);
  return bytes;
}

Bytes Zeroed(Bytes bytes, std::int64_t at, std::int64_t count) {
  return Overwritten(std::move(bytes), at, Bytes(static_cast<std::size_t>(count), 0));
}

Bytes Cut(Bytes bytes, std::int64_t size) {
  bytes.resize(static_cast<std::size_t>(size));
  return bytes;
}

std::int64_t SizeOf(const Bytes& bytes) {
  return static_cast<std::int64_t>(bytes.size());
}

// Bytes that hold no tag header of type 8, 9 or 18: what a garbled copy might insert.
Bytes Junk(std::size_t count) {
  return Counting(count, 0x40);
}

struct Walked {
  std::vector<int> timestamps;  // of the tags handed on
  std::vector<std::int32_t> sizes;
  TagWalker::Step last = TagWalker::Step::kTag;
  WalkReport report;
  std::int64_t position = 0;
};

// Walks `file` as a run does, from its first tag (or from `start`, where a data offset of
// `start` - 4 puts it), as a file or as a pipe.
Walked Walk(const Bytes& file, bool pipe, std::size_t start = kFirstTag) {
  platform::MemoryFileSystem files;
  files.PutFile("/f", file);
  if (pipe) {
    files.MakeStream("/f");
  }
  platform::InputFile input;
  EXPECT_TRUE(input.Open(files, "/f"));
  Bytes lead(start);
  input.Read(lead.data(), lead.size());
  Walked walked;
  TagWalker walker(input, static_cast<std::int64_t>(start),
                   pipe ? -1 : static_cast<std::int64_t>(file.size()), walked.report);
  WalkedTag tag;
  while ((walked.last = walker.Next(tag)) == TagWalker::Step::kTag) {
    walked.timestamps.push_back(tag.Timestamp);
    walked.sizes.push_back(tag.Size);
  }
  walked.position = walker.Position();
  return walked;
}

struct WalkCase {
  const char* name;
  Bytes file;
  std::vector<int> kept;                  // timestamps of the tags handed on
  std::vector<SkippedStretch> stretches;  // skipped, in file order
  bool keeps = true;                      // the file keeps back pointers
  bool endsInsideTag = false;
  std::size_t start = kFirstTag;  // where the walk starts
};

// `bytes` with the size field after the tag that starts at `start` set to `value`.
Bytes WithSizeField(Bytes bytes, std::int64_t start, std::uint32_t value) {
  const std::size_t body = std::size_t{bytes[static_cast<std::size_t>(start) + 1]} << 16 |
                           std::size_t{bytes[static_cast<std::size_t>(start) + 2]} << 8 |
                           bytes[static_cast<std::size_t>(start) + 3];
  return Overwritten(
      std::move(bytes), start + 11 + static_cast<std::int64_t>(body),
      {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
       static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)});
}

TEST(TagWalkerTest, HandsOnTheGoodTagsAndReportsWhatItSkipped) {
  const Layout base = Base();
  const Bytes& b = base.bytes;
  const std::vector<std::int64_t>& s = base.starts;
  const std::int64_t end = SizeOf(b);
  const std::vector<int> all = {0, 10, 20, 30, 40, 50};
  const Bytes fakeHeader = {9, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0};
  const Layout zeros = Base(BackPointers::kZero);
  const Layout bodySizes = Base(BackPointers::kBodySize);
  const Bytes foreign = FlvBuilder().Tag(0x28, 25, Counting(7)).bytes();
  const Bytes foreignTag(foreign.begin() + static_cast<std::ptrdiff_t>(kFirstTag), foreign.end());

  const WalkCase cases[] = {
      {"intact", b, all, {}},
      {"overwritten inside a body only (nothing to see)",
       Overwritten(b, s[2] + 20, Junk(9)),
       all,
       {}},
      {"stream id not 0",
       Overwritten(b, s[2] + 8, {1}),
       {0, 10, 30, 40, 50},
       {{s[2], s[3] - s[2]}}},
      {"a damaged size field only",
       Overwritten(b, s[3] - 1, {0x77}),
       {0, 10, 30, 40, 50},
       {{s[2], s[3] - s[2]}}},
      {"a damaged body size in a header only",
       Overwritten(b, s[3] + 3, {0x01}),
       {0, 10, 20, 40, 50},
       {{s[3], s[4] - s[3]}}},
      {"a zeroed stretch over two headers",
       Zeroed(b, s[2] + 5, s[4] + 3 - (s[2] + 5)),
       {0, 10, 50},
       {{s[2], s[5] - s[2]}}},
      {"deleted bytes", Erased(b, s[2] + 20, 5), {0, 10, 30, 40, 50}, {{s[2], s[3] - 5 - s[2]}}},
      {"inserted bytes inside a body",
       Inserted(b, s[2] + 20, Junk(33)),
       {0, 10, 30, 40, 50},
       {{s[2], s[3] + 33 - s[2]}}},
      {"inserted bytes between tags", Inserted(b, s[3], Junk(37)), all, {{s[3], 37}}},
      {"a misaligned header whose size runs past the end",
       Inserted(b, s[3], fakeHeader),
       all,
       {{s[3], 11}}},
      {"the first tag's size field wrong, the second's right",
       Overwritten(b, s[1] - 1, {0}),
       {10, 20, 30, 40, 50},
       {{s[0], s[1] - s[0]}}},
      // A tag after damage is a resync point only when a good header follows it.
      {"a tag whose next header is damaged",
       Zeroed(Zeroed(b, s[2], 11), s[4], 11),
       {0, 10, 50},
       {{s[2], s[5] - s[2]}}},
      {"several stretches",
       Overwritten(Overwritten(b, s[2] - 2, {0x55}), s[4] + 9, {7}),
       {0, 20, 30, 50},
       {{s[1], s[2] - s[1]}, {s[4], s[5] - s[4]}}},
      {"damage just before the end",
       Overwritten(b, end - 1, {0}),
       {0, 10, 20, 30, 40},
       {{s[5], end - s[5]}}},
      {"cut inside the last body",
       Cut(b, s[5] + 11 + 20),
       {0, 10, 20, 30, 40},
       {{s[5], 31}},
       true,
       true},
      {"cut inside the last size field", Cut(b, end - 2), all, {}, true, true},
      // Fewer bytes than a header at the end: a header cut short, unless all are 0.
      {"cut inside the last header",
       Cut(b, s[5] + 7),
       {0, 10, 20, 30, 40},
       {{s[5], 7}},
       true,
       true},
      {"junk shorter than a header at the end", Concat(b, Junk(10)), all, {{end, 10}}, true, true},
      {"zeros and a byte shorter than a header at the end",
       Concat(b, {0, 0, 0, 1}),
       all,
       {{end, 4}},
       true,
       true},
      {"zero padding at the end", Concat(b, Bytes(5000, 0)), all, {}},
      {"zero padding shorter than a header", Concat(b, Bytes(7, 0)), all, {}},
      {"zeros and then a byte at the end", Concat(b, Concat(Bytes(50, 0), {1})), all, {{end, 51}}},
      {"a good tag of another type",
       Inserted(b, s[3], foreignTag),
       {0, 10, 20, 25, 30, 40, 50},
       {}},
      {"a tag of another type with a wrong size field",
       Inserted(b, s[3], Overwritten(foreignTag, SizeOf(foreignTag) - 1, {0})),
       all,
       {{s[3], SizeOf(foreignTag)}}},
      // Walked as always: stream ids and size fields are not looked at, a cut body is handed on.
      {"back pointers all zero",
       Cut(Overwritten(zeros.bytes, zeros.starts[2] + 8, {1}), SizeOf(zeros.bytes) - 10),
       all,
       {},
       false,
       true},
      {"back pointers that hold the body size",
       Overwritten(bodySizes.bytes, bodySizes.starts[2] + 9, {5}),
       {0, 10, 20, 30, 40, 50},
       {},
       false,
       false},
      {"back pointers all zero, the first tag of another type",
       Overwritten(zeros.bytes, zeros.starts[0], {0x28}),
       all,
       {},
       false},
      {"back pointers that hold the body size, the third tag cut short",
       Cut(bodySizes.bytes, bodySizes.starts[2] + 20),
       {0, 10, 20},
       {},
       false,
       true},
      {"back pointers all zero, the second of two tags cut short",
       Cut(zeros.bytes, zeros.starts[1] + 30),
       {0, 10},
       {},
       false,
       true},
      {"back pointers all zero, cut inside the last header",
       Cut(zeros.bytes, zeros.starts[5] + 7),
       {0, 10, 20, 30, 40},
       {},
       false},
      {"size fields that hold anything but the body size + 11",
       WithSizeField(WithSizeField(WithSizeField(zeros.bytes, zeros.starts[0], 0xFFFFFFFF),
                                   zeros.starts[1], 1),
                     zeros.starts[2], 0x0BADF00D),
       all,
       {},
       false},
      // Damage in the first tags: the file keeps back pointers all the same, and the damage is
      // skipped as anywhere else.
      {"one bit of the first tag's body size",
       Overwritten(b, s[0] + 3, {static_cast<std::uint8_t>(b[s[0] + 3] ^ 0x08)}),
       {10, 20, 30, 40, 50},
       {{s[0], s[1] - s[0]}}},
      {"one bit of the first tag's size field",
       Overwritten(b, s[1] - 2, {static_cast<std::uint8_t>(b[s[1] - 2] ^ 0x01)}),
       {10, 20, 30, 40, 50},
       {{s[0], s[1] - s[0]}}},
      {"a byte deleted inside the first tag",
       Erased(b, s[0] + 20, 1),
       {10, 20, 30, 40, 50},
       {{s[0], s[1] - 1 - s[0]}}},
      {"bytes inserted inside the first tag",
       Inserted(b, s[0] + 20, Junk(3)),
       {10, 20, 30, 40, 50},
       {{s[0], s[1] + 3 - s[0]}}},
      {"zeros over the first tag",
       Zeroed(b, s[0], s[1] - s[0]),
       {10, 20, 30, 40, 50},
       {{s[0], s[1] - s[0]}}},
      {"zeros over the first three tags",
       Zeroed(b, s[0], s[3] - s[0]),
       {30, 40, 50},
       {{s[0], s[3] - s[0]}}},
      {"zeros from inside the first tag over the next two headers",
       Zeroed(b, s[0] + 20, s[2] + 11 - (s[0] + 20)),
       {30, 40, 50},
       {{s[0], s[3] - s[0]}}},
      {"random bytes over the first header",
       Overwritten(b, s[0],
                   Bytes{0xC3, 0x11, 0x5A, 0x07, 0xE9, 0x42, 0x99, 0x10, 0x3C, 0x77, 0xD5}),
       {10, 20, 30, 40, 50},
       {{s[0], s[1] - s[0]}}},
      {"a data offset that points into the first tag",
       b,
       {10, 20, 30, 40, 50},
       {{s[0] + 9, s[1] - s[0] - 9}},
       true,
       false,
       static_cast<std::size_t>(s[0] + 9)},
      // A good tag whose type byte has a reserved bit set is a tag of another type: handed on
      // (a run skips it), no damage.
      {"the first tag's type byte with a reserved bit set", Overwritten(b, s[0], {0x52}), all, {}},
      {"the only tag, cut short", Cut(Cut(b, s[1]), s[0] + 30), {}, {{s[0], 30}}, true, true},
      {"the only tag, its size field cut short", Cut(b, s[1] - 2), {0}, {}, true, true},
  };
  for (const WalkCase& c : cases) {
    for (const bool pipe : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (pipe ? ", from a pipe" : ""));
      const Walked walked = Walk(c.file, pipe, c.start);
      EXPECT_EQ(walked.timestamps, c.kept);
      EXPECT_EQ(walked.last, TagWalker::Step::kEnd);
      EXPECT_EQ(walked.position, static_cast<std::int64_t>(c.file.size()));
      EXPECT_EQ(walked.report.KeepsBackPointers, c.keeps);
      EXPECT_EQ(walked.report.SkippedStretches, c.stretches);
      EXPECT_EQ(walked.report.SkippedPlaces, static_cast<std::int64_t>(c.stretches.size()));
      std::int64_t bytes = 0;
      for (const SkippedStretch& stretch : c.stretches) {
        bytes += stretch.Length;
      }
      EXPECT_EQ(walked.report.SkippedBytes, bytes);
      EXPECT_EQ(walked.report.EndsInsideTag, c.endsInsideTag);
    }
  }
}

TEST(TagWalkerTest, ACutBodyOfAFileWithoutBackPointersIsHandedOnWithTheBytesThere) {
  const Layout zeros = Base(BackPointers::kZero);
  const Walked walked = Walk(Cut(zeros.bytes, zeros.starts[5] + 11 + 20), false);
  ASSERT_EQ(walked.sizes.size(), 6u);
  EXPECT_EQ(walked.sizes.back(), 20);
  EXPECT_TRUE(walked.report.EndsInsideTag);
  EXPECT_FALSE(walked.report.Damaged());
}

// A tag after junk is found again when a good header follows it: here the first of a pair.
TEST(TagWalkerTest, ThePlacesCountOnPastTheListedStretches) {
  FlvBuilder flv;
  for (int i = 0; i < 150; ++i) {
    flv.Audio(2 * i, {0x2F, 1}).Audio(2 * i + 1, {0x2F, 2}).Raw(Junk(3));
  }
  const Walked walked = Walk(flv.bytes(), false);
  EXPECT_EQ(walked.timestamps.size(), 300u);
  // The last three bytes are fewer than a header: a header cut short, damage as well.
  EXPECT_EQ(walked.report.SkippedPlaces, 150);
  EXPECT_EQ(walked.report.SkippedBytes, 450);
  ASSERT_EQ(walked.report.SkippedStretches.size(), WalkReport::kListedStretches);
  EXPECT_EQ(walked.report.SkippedStretches[99],
            (SkippedStretch{kFirstTag + 100 * 2 * 17 + 99 * 3, 3}));
}

// Stretches where every position looks like a header of a huge tag, or like nothing at all:
// each byte is looked at a bounded number of times, so megabytes take moments, not hours.
TEST(TagWalkerTest, HostileStretchesAreScannedInLinearTime) {
  const Layout base = Base();
  constexpr std::size_t kStretch = std::size_t{8} << 20;
  Bytes crafted(kStretch);
  // Eight plausible headers in every 18 bytes, each with a body size near 16 MiB.
  for (std::size_t i = 0; i < kStretch; ++i) {
    crafted[i] = i % 18 < 8 ? (i % 18 == 0 ? 9 : 0xFF) : 0;
  }
  const struct {
    const char* name;
    Bytes stretch;
  } stretches[] = {{"plausible headers everywhere", crafted},
                   {"zeros", Bytes(kStretch, 0)},
                   {"junk", Junk(kStretch)}};
  for (const auto& c : stretches) {
    for (const bool pipe : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (pipe ? ", from a pipe" : ""));
      const auto start = std::chrono::steady_clock::now();
      const Walked walked = Walk(Inserted(base.bytes, base.starts[3], c.stretch), pipe);
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      EXPECT_EQ(walked.timestamps, (std::vector<int>{0, 10, 20, 30, 40, 50}));
      EXPECT_EQ(
          walked.report.SkippedStretches,
          (std::vector<SkippedStretch>{{base.starts[3], static_cast<std::int64_t>(kStretch)}}));
#if !defined(__SANITIZE_ADDRESS__)
      EXPECT_LT(seconds, 10.0);  // a quadratic scan would take days
#endif
      static_cast<void>(seconds);
    }
  }
}

// Audio, VP6 video and script tags; the fourth and the ninth tag garbled (55 bytes each).
struct DamagedFile {
  Bytes damaged;
  Bytes clean;                 // a file of the tags that the walk keeps, nothing else
  std::size_t afterSixth = 0;  // where the sixth kept tag ends in the damaged file
  std::vector<SkippedStretch> stretches;
};

DamagedFile MakeDamagedFile() {
  FlvBuilder damaged;
  FlvBuilder clean;
  DamagedFile file;
  int kept = 0;
  for (int i = 0; i < 12; ++i) {
    const int type = i == 0 ? 18 : i % 2 == 1 ? 8 : 9;
    const auto n = static_cast<std::uint8_t>(i);
    const Bytes body =
        type == 8   ? Concat({0x2F}, Counting(20 + n, n))
        : type == 9 ? Bytes{static_cast<std::uint8_t>(i == 2 ? 0x14 : 0x24), 0, 0, 0, 0, 10, 8, n}
                    : Counting(9);
    if (i == 3 || i == 8) {
      // An audio header that announces 30 bytes, then 44 bytes of junk.
      file.stretches.push_back({static_cast<std::int64_t>(damaged.bytes().size()), 55});
      damaged.Raw(Concat({8, 0, 0, 30, 0, 0, 0, 0, 0, 0, 0}, Junk(44)));
      continue;
    }
    damaged.Tag(type, i * 40, body);
    clean.Tag(type, i * 40, body);
    if (++kept == 6) {
      file.afterSixth = damaged.bytes().size();
    }
  }
  file.damaged = damaged.bytes();
  file.clean = clean.bytes();
  return file;
}

const Message kDamaged{
    "The FLV file /in/clip.flv is damaged.\r\nParts of it that could not be read as tags were "
    "skipped (places: 2, bytes: 110).",
    "Warning", MessageIcon::kExclamation, MessageButtons::kOk};

// Notes, with every message, whether the finishing sequence had run by then: the final display
// shown ("Extraccion Finalizada" and a full bar at the end of the file, how far the run came
// when it stopped short) and every output closed (the input stays open until the Start command
// closes it).
class FinishingView : public RecordingView {
 public:
  explicit FinishingView(const platform::MemoryFileSystem& files) : files_(&files) {}
  MessageAnswer ShowMessage(const Message& message) override {
    const std::string& progress = Caption(Label::kProgressText);
    const bool finalDisplay = (progress == "Extraccion Finalizada" && !progressLog.empty() &&
                               progressLog.back() == 100) ||
                              (progress.rfind(" Procesando... ", 0) == 0 && !progressLog.empty() &&
                               progressLog.back() < 100);
    afterFinishing.push_back(finalDisplay && files_->OpenHandleCount() == 1);
    return RecordingView::ShowMessage(message);
  }
  std::vector<bool> afterFinishing;

 private:
  const platform::MemoryFileSystem* files_;
};

class DamagedRunTest : public EngineTest {
 protected:
  DamagedRunTest() {
    for (RecordingView* v :
         {static_cast<RecordingView*>(&view), static_cast<RecordingView*>(&finishing)}) {
      v->Tick(CheckBox::kVideo);
      v->Tick(CheckBox::kTimeStamps);
    }
    finishing.inputFile = kInput;
    finishing.folder = "/damaged/";
    files.AddFolder("/damaged/");
  }
  std::vector<Bytes> Outputs(const std::string& folder) const {
    std::vector<Bytes> all;
    for (const char* name : {"audio.mp3", "video.avi", "timestamps.txt"}) {
      all.push_back(files.Contents(folder + name));
    }
    return all;
  }

  FinishingView finishing{files};
  RunContext damagedRun{finishing, files};
};

TEST_F(DamagedRunTest, TheKeptTagsAreHandledAsInACleanFileAndOneWarningComesLast) {
  const DamagedFile file = MakeDamagedFile();
  EXPECT_EQ(Run(file.clean), StartOutcome::kCompleted);
  EXPECT_TRUE(view.messages.empty());

  files.PutFile(kInput, file.damaged);
  damagedRun.pumpInterval = std::chrono::milliseconds(0);
  EXPECT_EQ(RunStartCommand(damagedRun), StartOutcome::kDamaged);
  EXPECT_EQ(Outputs("/damaged/"), Outputs(kFolder));
  EXPECT_EQ(finishing.captions, view.captions);
  EXPECT_EQ(finishing.messages, std::vector<Message>{kDamaged});
  EXPECT_EQ(finishing.afterFinishing, std::vector<bool>{true});
  EXPECT_EQ(damagedRun.reader.Walk.SkippedStretches, file.stretches);
  // The skipped bytes count like read ones: the display after the sixth kept tag, and the end.
  EXPECT_EQ(
      finishing.progressLog,
      (std::vector<int>{
          static_cast<int>(DivideHalfEven(file.afterSixth * 100, file.damaged.size())), 100}));
  EXPECT_EQ(damagedRun.reader.ReadPosition, static_cast<std::int64_t>(file.damaged.size()));
}

TEST_F(DamagedRunTest, TheWarningComesBeforeTheBoxOfAReadFailureOrAnInterruption) {
  const DamagedFile file = MakeDamagedFile();
  const Message once{
      "The FLV file /in/clip.flv is damaged.\r\nParts of it that could not be read as tags were "
      "skipped (places: 1, bytes: 55).",
      "Warning", MessageIcon::kExclamation, MessageButtons::kOk};
  files.PutFile(kInput, file.damaged);
  files.FailReadsAt(kInput, static_cast<std::uint64_t>(file.stretches[1].Offset) + 20);
  damagedRun.pumpInterval = std::chrono::milliseconds(0);
  EXPECT_EQ(RunStartCommand(damagedRun), StartOutcome::kReadFailed);
  ASSERT_EQ(finishing.messages.size(), 2u);
  EXPECT_EQ(finishing.messages[0], once);
  EXPECT_EQ(finishing.messages[1].title, "Error");
  EXPECT_EQ(finishing.afterFinishing, (std::vector<bool>{true, true}));

  // Stopped by a signal after the seventh kept tag, past the first stretch only.
  finishing = FinishingView(files);
  finishing.inputFile = kInput;
  finishing.folder = "/stopped/";
  files.AddFolder("/stopped/");
  files.PutFile(kInput, file.damaged);
  std::atomic<int> signal{0};
  int pumps = 0;
  finishing.onPump = [&] {
    if (++pumps == 7) {
      signal = 15;
    }
  };
  damagedRun.interrupt = &signal;
  EXPECT_EQ(RunStartCommand(damagedRun), StartOutcome::kInterrupted);
  ASSERT_EQ(finishing.messages.size(), 2u);
  EXPECT_EQ(finishing.messages[0], once);
  EXPECT_NE(finishing.messages[1].text.find("interrupted"), std::string::npos);
  EXPECT_EQ(finishing.afterFinishing, (std::vector<bool>{true, true}));
}

TEST_F(EngineTest, TheDamageWarningFillsInItsPlaceholdersInOnePass) {
  view.inputFile = "/in/%PLACES% %BYTES%.flv";
  files.PutFile(view.inputFile,
                FlvBuilder().Audio(0, {0x2F, 1}).Raw(Junk(12)).Audio(1, {0x2F, 2}).bytes());
  EXPECT_EQ(RunStartCommand(run), StartOutcome::kDamaged);
  EXPECT_EQ(view.MessageTexts(),
            std::vector<std::string>{"The FLV file /in/%PLACES% %BYTES%.flv is damaged.\r\nParts "
                                     "of it that could not be read as tags were skipped (places: "
                                     "1, bytes: 12)."});
  EXPECT_EQ(Output("audio.mp3"), (Bytes{1, 2}));
}

}  // namespace
}  // namespace tunelift::testing

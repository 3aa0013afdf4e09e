// Runs that stop before the end of their input say so: a read that fails, a file that shrinks,
// an interruption. What they leave behind is a valid file of the tags read. Also inputs without
// a size (pipes), outputs that are no files, counts past 32 bits and an index that outgrows
// memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "core/Rounding.h"
#include "engine/RunContext.h"
#include "engine/StartCommand.h"
#include "platform/Interruption.h"
#include "platform/MemoryFileSystem.h"
#include "tests/support/FlvBuilder.h"
#include "tests/support/RecordingView.h"
#include "tests/video/VideoFiles.h"
#include "writers/SectionOutput.h"

namespace tunelift::testing {
namespace {

constexpr const char* kInput = "/in/clip.flv";
constexpr const char* kFolder = "/out/";
constexpr const char* kNames[] = {"audio.mp3", "video.avi", "timestamps.txt"};

const Message kReadFailure{
    "The FLV file /in/clip.flv could not be read to its end.\r\nThe extracted files hold only "
    "the tags read before the failure.",
    "Error", MessageIcon::kCritical, MessageButtons::kOk};
const Message kInterrupted{
    "The extraction was interrupted.\r\nThe extracted files hold only the tags read before the "
    "interruption.",
    "Warning", MessageIcon::kExclamation, MessageButtons::kOk};

// Audio, H.263 video and script tags of many sizes, one video tag large enough to be read past
// the block.
Bytes MixedFlv() {
  FlvBuilder flv;
  flv.Script(0, Counting(300, 9));
  for (int i = 0; i < 40; ++i) {
    const std::size_t size = i == 17 ? 400000 : 200 + static_cast<std::size_t>(i * 113 % 2900);
    flv.Video(i * 40, H263Body(FrameByte(i % 10 == 0 ? 1 : 2, 2), 3, 0, 0, size));
    flv.Audio(i * 40 + 7, Concat({0x2F}, Counting(300 + static_cast<std::size_t>(i), i)));
  }
  return flv.bytes();
}

// Where each tag's body ends, in file order.
std::vector<std::size_t> BodyEnds(const Bytes& flv) {
  std::vector<std::size_t> ends;
  for (std::size_t at = 13; at + 11 <= flv.size();) {
    const std::size_t size =
        std::size_t{flv[at + 1]} << 16 | std::size_t{flv[at + 2]} << 8 | flv[at + 3];
    ends.push_back(at + 11 + size);
    at += 11 + size + 4;
  }
  return ends;
}

struct Result {
  StartOutcome outcome = StartOutcome::kBusy;
  std::map<std::string, Bytes> outputs;
  std::vector<Message> messages;
  std::array<std::string, kLabelCount> captions;
  std::vector<int> progress;
  int openHandles = -1;
  std::vector<std::string> paths;
};

// One run of all three sections over `flv`, after `prepare` has set up the file system.
template <typename Prepare>
Result Extract(const Bytes& flv, Prepare&& prepare, std::int64_t indexFramesInMemory = 0) {
  platform::MemoryFileSystem files;
  files.AddFolder("/in/");
  files.AddFolder(kFolder);
  files.PutFile(kInput, flv);
  prepare(files);
  RecordingView view;
  view.inputFile = kInput;
  view.folder = kFolder;
  view.Tick(CheckBox::kVideo);
  view.Tick(CheckBox::kTimeStamps);
  Result result;
  {
    RunContext run(view, files);
    run.pumpInterval = std::chrono::milliseconds(0);
    if (indexFramesInMemory > 0) {
      run.writerSettings.IndexFramesInMemory = indexFramesInMemory;
    }
    result.outcome = RunStartCommand(run);
  }
  for (const char* name : kNames) {
    if (files.Exists(kFolder + std::string(name))) {
      result.outputs[name] = files.Contents(kFolder + std::string(name));
    }
  }
  result.messages = view.messages;
  result.captions = view.captions;
  result.progress = view.progressLog;
  result.openHandles = files.OpenHandleCount();
  result.paths = files.Paths();
  return result;
}

Result Extract(const Bytes& flv) {
  return Extract(flv, [](platform::MemoryFileSystem&) {});
}

const std::string& Caption(const Result& result, Label label) {
  return result.captions[static_cast<std::size_t>(label)];
}

// The progress display after `position` bytes of an input of `size` bytes.
std::string ProgressText(std::int64_t position) {
  return " Procesando... " + std::to_string(RoundHalfEven(static_cast<double>(position) / 1024)) +
         "KB";
}
int Percent(std::int64_t position, std::size_t size) {
  return static_cast<int>(
      RoundHalfEven(static_cast<double>(position) * 100 / static_cast<double>(size)));
}

TEST(ReadFailureTest, TheWalkEndsThereTheFilesAreFinishedAndTheRunSaysSo) {
  const Bytes flv = MixedFlv();
  const std::vector<std::size_t> ends = BodyEnds(flv);
  struct Point {
    const char* name;
    std::size_t offset;
  };
  const Point points[] = {
      {"in the first tag header", 16},
      {"in the first body", 200},
      {"at a tag's start", ends[5] + 4},
      {"in a size field", ends[9] + 2},
      {"in the body read past the block", ends[34] - 1000},
      {"just after that body", ends[34]},
      {"past the first block", ends[60] - 3},
      {"in the last body", flv.size() - 40},
  };
  for (const bool shrinks : {false, true}) {
    for (const Point& point : points) {
      SCOPED_TRACE(std::string(point.name) + (shrinks ? ", the file shrank" : ", EIO"));
      const Result failed = Extract(flv, [&](platform::MemoryFileSystem& files) {
        if (shrinks) {
          files.PutFile(kInput, Bytes(flv.begin(), flv.begin() + point.offset));
          files.ClaimSize(kInput, flv.size());
        } else {
          files.FailReadsAt(kInput, point.offset);
        }
      });
      // The same as a whole file that ends after the last body read whole.
      std::size_t whole = 13;
      for (const std::size_t end : ends) {
        if (end <= point.offset) {
          whole = end;
        }
      }
      const Result expected = Extract(Bytes(flv.begin(), flv.begin() + whole));
      EXPECT_EQ(failed.outcome, StartOutcome::kReadFailed);
      EXPECT_EQ(expected.outcome, StartOutcome::kCompleted);
      EXPECT_EQ(failed.outputs, expected.outputs);
      if (const auto avi = failed.outputs.find("video.avi"); avi != failed.outputs.end()) {
        ExpectConsistentAvi(avi->second);
      }
      ASSERT_FALSE(failed.messages.empty());
      EXPECT_EQ(failed.messages, std::vector<Message>{kReadFailure});
      EXPECT_EQ(Caption(failed, Label::kTagTotal), Caption(expected, Label::kTagTotal));
      EXPECT_EQ(Caption(failed, Label::kVideoFrames), Caption(expected, Label::kVideoFrames));
      // The display does not claim a finished run: it shows how far the reading came, between
      // the end of the last tag read whole and the failure.
      const std::string& text = Caption(failed, Label::kProgressText);
      bool figureInRange = false;
      for (std::int64_t at = static_cast<std::int64_t>(whole);
           at <= static_cast<std::int64_t>(point.offset); ++at) {
        figureInRange = figureInRange || text == ProgressText(at);
      }
      EXPECT_TRUE(figureInRange) << text;
      ASSERT_FALSE(failed.progress.empty());
      EXPECT_GE(failed.progress.back(), Percent(static_cast<std::int64_t>(whole), flv.size()));
      EXPECT_LE(failed.progress.back(),
                Percent(static_cast<std::int64_t>(point.offset), flv.size()));
      EXPECT_EQ(failed.openHandles, 0);
    }
  }
}

// A file that ends inside its last tag (a download that stopped) whose size held is damaged,
// not a read failure.
TEST(ReadFailureTest, ACutFileWhoseSizeHeldIsNoFailure) {
  const Bytes flv = MixedFlv();
  const Result cut = Extract(Bytes(flv.begin(), flv.end() - 100));
  EXPECT_EQ(cut.outcome, StartOutcome::kDamaged);
  ASSERT_EQ(cut.messages.size(), 1u);
  EXPECT_EQ(cut.messages[0].title, "Warning");
  EXPECT_NE(cut.messages[0].text.find("is damaged"), std::string::npos);
}

TEST(StreamInputTest, APipeIsReadToItsEndWithThePercentageAtZeroUntilThen) {
  const Bytes flv = MixedFlv();
  const Result file = Extract(flv);
  for (const std::uint32_t dataOffset : {9u, 20u}) {
    SCOPED_TRACE(dataOffset);
    FlvBuilder padded(5, 1, dataOffset);
    const Bytes withOffset = Concat(padded.bytes(), Bytes(flv.begin() + 13, flv.end()));
    const Result piped =
        Extract(withOffset, [](platform::MemoryFileSystem& files) { files.MakeStream(kInput); });
    EXPECT_EQ(piped.outcome, StartOutcome::kCompleted);
    EXPECT_EQ(piped.outputs, file.outputs);
    EXPECT_TRUE(piped.messages.empty());
    ASSERT_FALSE(piped.progress.empty());
    EXPECT_EQ(piped.progress.back(), 100);
    EXPECT_EQ(std::count(piped.progress.begin(), piped.progress.end() - 1, 0),
              static_cast<std::ptrdiff_t>(piped.progress.size() - 1));
    EXPECT_EQ(Caption(piped, Label::kTagTotal), Caption(file, Label::kTagTotal));
  }
  // A pipe that fails in the middle is a read failure as well.
  const Result failed = Extract(flv, [](platform::MemoryFileSystem& files) {
    files.MakeStream(kInput);
    files.FailReadsAt(kInput, 5000);
  });
  EXPECT_EQ(failed.outcome, StartOutcome::kReadFailed);
  ExpectConsistentAvi(failed.outputs.at("video.avi"));
}

TEST(InterruptionTest, TheRunStopsBeforeTheNextTagAndFinishesItsFiles) {
  const Bytes flv = MixedFlv();
  const std::vector<std::size_t> ends = BodyEnds(flv);
  platform::MemoryFileSystem files;
  files.AddFolder("/in/");
  files.AddFolder(kFolder);
  files.PutFile(kInput, flv);
  RecordingView view;
  view.inputFile = kInput;
  view.folder = kFolder;
  view.Tick(CheckBox::kVideo);
  view.Tick(CheckBox::kTimeStamps);
  std::atomic<int> signal{0};
  int pumps = 0;
  view.onPump = [&] {
    if (++pumps == 30) {
      signal = 15;  // as the handler of SIGTERM would
    }
  };
  RunContext run(view, files);
  run.pumpInterval = std::chrono::milliseconds(0);
  run.interrupt = &signal;
  EXPECT_EQ(RunStartCommand(run), StartOutcome::kInterrupted);
  EXPECT_EQ(view.messages, std::vector<Message>{kInterrupted});
  EXPECT_EQ(view.Caption(Label::kTagTotal), "30");
  // The display keeps how far the run came (the 30 tags and the size field after the last), not
  // "Extraccion Finalizada" and a full bar.
  const auto read = static_cast<std::int64_t>(ends[29] + 4);
  EXPECT_EQ(view.Caption(Label::kProgressText), ProgressText(read));
  ASSERT_FALSE(view.progressLog.empty());
  EXPECT_EQ(view.progressLog.back(), Percent(read, flv.size()));
  EXPECT_LT(view.progressLog.back(), 100);
  EXPECT_EQ(files.OpenHandleCount(), 0);
  // Exactly the first 30 tags, finished as a whole file of them would be.
  const Result expected = Extract(Bytes(flv.begin(), flv.begin() + ends[29]));
  for (const char* name : kNames) {
    EXPECT_EQ(files.Contents(kFolder + std::string(name)), expected.outputs.at(name)) << name;
  }
}

// While the handlers are in place a signal is only noted; a second one ends the program at
// once, as the signal would without them.
TEST(InterruptionTest, ASecondSignalEndsTheProgramAtOnce) {
  EXPECT_EXIT(
      {
        const platform::InterruptHandlers handlers;
        std::raise(SIGINT);
        if (platform::InterruptSignal().load() != SIGINT) {
          std::_Exit(1);
        }
        std::raise(SIGINT);
        std::_Exit(0);  // not reached
      },
      ::testing::KilledBySignal(SIGINT), "");
}

// The window's user can ask a run to stop as a signal does; a signal that comes after that is
// still the first one (it becomes the reason), and only a second one ends the program at once.
TEST(InterruptionTest, ASignalAfterTheProgramsOwnRequestIsTheFirst) {
  EXPECT_EXIT(
      {
        const platform::InterruptHandlers handlers;
        if (!platform::RequestInterruption() ||
            platform::InterruptSignal().load() != platform::kInterruptionAsked) {
          std::_Exit(1);
        }
        std::raise(SIGINT);
        if (platform::InterruptSignal().load() != SIGINT || platform::RequestInterruption()) {
          std::_Exit(2);
        }
        std::raise(SIGINT);
        std::_Exit(0);  // not reached
      },
      ::testing::KilledBySignal(SIGINT), "");
}

TEST(SpecialOutputTest, AnOutputThatIsNoFileCannotBeCreated) {
  for (const MessageAnswer answer : {MessageAnswer::kYes, MessageAnswer::kNo}) {
    SCOPED_TRACE(answer == MessageAnswer::kYes ? "yes" : "no");
    platform::MemoryFileSystem files;
    files.PutFile(kInput, FlvBuilder().Audio(0, {0x2F, 1, 2}).bytes());
    files.MakeSpecial("/out/audio.mp3");
    RecordingView view;
    view.inputFile = kInput;
    view.folder = kFolder;
    view.Answer({answer});
    RunContext run(view, files);
    const StartOutcome outcome = RunStartCommand(run);
    ASSERT_FALSE(view.messages.empty());
    EXPECT_EQ(view.messages[0].buttons, MessageButtons::kYesNo);
    if (answer == MessageAnswer::kYes) {
      EXPECT_EQ(outcome, StartOutcome::kOutputFailed);
      ASSERT_EQ(view.messages.size(), 2u);
      EXPECT_EQ(view.messages[1].text,
                MakeMessage(MessageId::kCannotCreate, {{Placeholder::kFormat, "audio"},
                                                       {Placeholder::kFile, "/out/audio.mp3"}})
                    .text);
    } else {
      EXPECT_EQ(outcome, StartOutcome::kCompleted);  // kept, as an existing file is
    }
    EXPECT_TRUE(files.Contents("/out/audio.mp3").empty());
  }
}

TEST(CountTest, CountsGoPastThirtyTwoBits) {
  platform::MemoryFileSystem files;
  FlvBuilder flv;
  for (int i = 0; i < 12; ++i) {
    flv.Video(i * 40, Vp6Body(FrameByte(i == 0 ? 1 : 2, 4), 0, 4, 3));
  }
  files.PutFile(kInput, flv.bytes());
  RecordingView view;
  view.inputFile = kInput;
  view.folder = kFolder;
  view.Tick(CheckBox::kVideo);
  RunContext run(view, files);
  run.pumpInterval = std::chrono::milliseconds(0);
  bool jumped = false;
  view.onPump = [&] {
    if (!jumped) {  // after the first tag, as if 2^31 tags had come before it
      jumped = true;
      run.reader.TagCount += std::int64_t{1} << 31;
      run.reader.VideoTagCount += std::int64_t{1} << 31;
      run.video.counts.inter += std::int64_t{1} << 32;
    }
  };
  EXPECT_EQ(RunStartCommand(run), StartOutcome::kCompleted);
  EXPECT_EQ(view.Caption(Label::kTagTotal), "2147483660");
  EXPECT_EQ(view.Caption(Label::kTagVideo), "2147483660");
  EXPECT_EQ(view.Caption(Label::kVideoFrames), "1 K, 4294967307 I");
}

TEST(IndexSpillTest, AnIndexThatOutgrowsMemoryGivesTheSameFile) {
  const Bytes flv = MixedFlv();
  const Result inMemory = Extract(flv);
  for (const std::int64_t framesInMemory : {1, 7, 40}) {
    SCOPED_TRACE(framesInMemory);
    const Result spilled = Extract(
        flv, [](platform::MemoryFileSystem&) {}, framesInMemory);
    EXPECT_EQ(spilled.outcome, StartOutcome::kCompleted);
    EXPECT_EQ(spilled.outputs, inMemory.outputs);
    EXPECT_TRUE(spilled.messages.empty());
    EXPECT_EQ(spilled.openHandles, 0);
    EXPECT_EQ(spilled.paths, inMemory.paths);  // the file of entries is gone
  }
  // When the entries cannot be kept (no room for the file), the video section reports it once.
  const Result full = Extract(
      flv, [](platform::MemoryFileSystem& files) { files.LimitFileSize("\x01temporary 1", 0); }, 7);
  EXPECT_EQ(full.outcome, StartOutcome::kOutputFailed);
  ASSERT_EQ(full.messages.size(), 1u);
  EXPECT_EQ(full.messages[0].text,
            MakeMessage(MessageId::kWriteFailed,
                        {{Placeholder::kFormat, "video"}, {Placeholder::kFile, "/out/video.avi"}})
                .text);
  EXPECT_EQ(full.outputs.at("audio.mp3"), inMemory.outputs.at("audio.mp3"));
}

}  // namespace
}  // namespace tunelift::testing

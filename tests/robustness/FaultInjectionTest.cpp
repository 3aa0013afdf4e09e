// A device that fills up under each writer: at every byte offset of a small run, and at a dense
// set of offsets of a run large enough to write blocks out during the tag walk. The failure is
// reported once, the section stops where the device refused, the other sections and the run go
// on to the end, and the run is never reported as a success.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/RunContext.h"
#include "engine/StartCommand.h"
#include "platform/BlockFile.h"
#include "platform/MemoryFileSystem.h"
#include "tests/support/FlvBuilder.h"
#include "tests/support/Json.h"
#include "tests/support/RecordingView.h"
#include "tests/support/Workspace.h"
#include "writers/SectionOutput.h"
#include "writers/modAVIWriter.h"

namespace tunelift::testing {
namespace {

constexpr const char* kInput = "/in/clip.flv";
constexpr const char* kFolder = "/out/";
constexpr Section kSections[] = {Section::kAudio, Section::kVideo, Section::kTimeStamps};

std::string PathOf(Section section) {
  return kFolder + std::string(FileName(section));
}

struct RunResult {
  StartOutcome outcome = StartOutcome::kBusy;
  std::map<Section, std::optional<Bytes>> outputs;
  std::vector<Message> messages;
  std::string progressText;
  std::string tagTotal;
  int openHandles = -1;
};

// One run with all three sections ticked; the device refuses bytes of `limited` past `limit`.
RunResult Extract(const Bytes& flv, Section limited, std::optional<std::uint64_t> limit,
                  bool allCodecs = false) {
  platform::MemoryFileSystem files;
  files.AddFolder("/in/");
  files.AddFolder(kFolder);
  files.PutFile(kInput, flv);
  if (limit) {
    files.LimitFileSize(PathOf(limited), *limit);
  }
  RecordingView view;
  view.inputFile = kInput;
  view.folder = kFolder;
  view.Tick(CheckBox::kVideo);
  view.Tick(CheckBox::kTimeStamps);

  RunResult result;
  {
    RunContext run(view, files);
    run.pumpInterval = std::chrono::milliseconds(0);
    run.allCodecs = allCodecs;
    result.outcome = RunStartCommand(run);
  }
  for (Section section : kSections) {
    if (files.Exists(PathOf(section))) {
      result.outputs[section] = files.Contents(PathOf(section));
    }
  }
  result.messages = view.messages;
  result.progressText = view.Caption(Label::kProgressText);
  result.tagTotal = view.Caption(Label::kTagTotal);
  result.openHandles = files.OpenHandleCount();
  return result;
}

Message WriteFailure(Section section) {
  return MakeMessage(MessageId::kWriteFailed, {{Placeholder::kFormat, FormatWord(section)},
                                               {Placeholder::kFile, PathOf(section)}});
}

// A script tag, then audio and H.263 video interleaved, with odd and even payloads.
Bytes SmallRun() {
  FlvBuilder flv;
  flv.Script(0, Counting(30));
  for (int i = 0; i < 6; ++i) {
    const auto n = static_cast<std::size_t>(i);
    flv.Audio(i * 26, Concat({0x2F}, Counting(40 + 7 * n, static_cast<std::uint8_t>(i))));
    flv.Video(i * 40, Concat({static_cast<std::uint8_t>(i == 0 ? 0x12 : 0x22)},
                             Counting(60 + 5 * n, static_cast<std::uint8_t>(100 + i))));
  }
  return flv.bytes();
}

// Outputs past the first write block and past a full one, so that blocks go out while the
// tags are still being read: 1.9 MB of video, 300 kB and 40 times `audioPayload` bytes of
// audio, 90 kB of timestamps.
Bytes LargeRun(std::size_t audioPayload = 40001) {
  FlvBuilder flv;
  for (int i = 0; i < 40; ++i) {
    const auto seed = static_cast<std::uint8_t>(i);
    if (i == 20) {  // pieces that pass the write block by
      flv.Audio(i * 26 - 1, Concat({0x2F}, Counting(300000, seed)));
      flv.Video(i * 40 - 1, Concat({0x22}, Counting(300001, seed)));
    }
    flv.Audio(i * 26, Concat({0x2F}, Counting(audioPayload, seed)));
    flv.Video(i * 40, Concat({static_cast<std::uint8_t>(i == 0 ? 0x12 : 0x22)},
                             Counting(40000, static_cast<std::uint8_t>(seed + 1))));
  }
  for (int i = 0; i < 6500; ++i) {
    flv.Video(1'000'000'000 + i * 40, {0x22, static_cast<std::uint8_t>(i)});
  }
  return flv.bytes();
}

// Checks one run in which the device refused `section` past `limit` bytes, against the run
// without a limit.
void ExpectStoppedAt(const RunResult& run, const RunResult& whole, Section section,
                     std::uint64_t limit, const std::string& fourCC = "FLV1") {
  const Bytes& complete = *whole.outputs.at(section);
  ASSERT_LT(limit, complete.size());
  EXPECT_EQ(run.outcome, StartOutcome::kOutputFailed);
  EXPECT_EQ(run.messages, std::vector<Message>{WriteFailure(section)});
  ASSERT_TRUE(run.outputs.at(section));
  const Bytes& kept = *run.outputs.at(section);
  ASSERT_EQ(kept.size(), limit);
  // The file holds every byte up to where the device refused. The AVI header is patched only
  // in a file that was written completely; the chunks before the refusal are all there.
  const std::size_t header = section == Section::kVideo ? modAVIWriter::kHeaderSize : 0;
  const std::size_t from = std::min<std::size_t>(header, kept.size());
  EXPECT_TRUE(std::equal(kept.begin() + static_cast<std::ptrdiff_t>(from), kept.end(),
                         complete.begin() + static_cast<std::ptrdiff_t>(from)));
  if (section == Section::kVideo) {
    const auto unpatched = modAVIWriter::HeaderTemplate(fourCC);
    EXPECT_TRUE(std::equal(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(from),
                           unpatched.begin()));
  }
  // The other sections and the run went on to the end.
  for (Section other : kSections) {
    if (other != section) {
      EXPECT_TRUE(run.outputs.at(other) == whole.outputs.at(other)) << FileName(other);
    }
  }
  EXPECT_EQ(run.progressText, "Extraccion Finalizada");
  EXPECT_EQ(run.tagTotal, whole.tagTotal);
  EXPECT_EQ(run.openHandles, 0);
}

class FullDeviceTest : public ::testing::TestWithParam<Section> {};

TEST_P(FullDeviceTest, EveryByteOffsetOfASmallRun) {
  const Section section = GetParam();
  const Bytes flv = SmallRun();
  const RunResult whole = Extract(flv, section, std::nullopt);
  ASSERT_EQ(whole.outcome, StartOutcome::kCompleted);
  ASSERT_TRUE(whole.outputs.at(section));
  const std::uint64_t size = whole.outputs.at(section)->size();
  ASSERT_GT(size, 40u);
  for (std::uint64_t limit = 0; limit < size; ++limit) {
    SCOPED_TRACE(limit);
    ExpectStoppedAt(Extract(flv, section, limit), whole, section, limit);
    if (HasFailure()) {
      break;  // one offset tells the story
    }
  }
  // A file that just fits is no failure.
  const RunResult fits = Extract(flv, section, size);
  EXPECT_EQ(fits.outcome, StartOutcome::kCompleted);
  EXPECT_EQ(fits.messages, std::vector<Message>{});
  EXPECT_TRUE(fits.outputs == whole.outputs);
}

TEST_P(FullDeviceTest, DenseOffsetsOfARunThatWritesBlocksOnTheWay) {
  const Section section = GetParam();
  const Bytes flv = LargeRun();
  const RunResult whole = Extract(flv, section, std::nullopt);
  ASSERT_EQ(whole.outcome, StartOutcome::kCompleted);
  const std::uint64_t size = whole.outputs.at(section)->size();
  ASSERT_GT(size, platform::kFirstOutputBlockSize + 1000);
  std::vector<std::uint64_t> limits = {0, 1, 21, 22, 223, 224, 225, size - 1};
  for (const std::uint64_t edge :
       {std::uint64_t{platform::kFirstOutputBlockSize}, std::uint64_t{platform::kBlockSize}}) {
    limits.insert(limits.end(), {edge - 1, edge, edge + 1});
  }
  for (std::uint64_t limit = 4099; limit < size; limit += 150001) {
    limits.push_back(limit);
  }
  for (const std::uint64_t limit : limits) {
    if (limit >= size) {
      continue;
    }
    SCOPED_TRACE(limit);
    ExpectStoppedAt(Extract(flv, section, limit), whole, section, limit);
  }
}

// The Screen Video AVI of --all-codecs ("FSV1") at every byte offset.
TEST(FullDeviceScreenVideoTest, EveryByteOffsetOfTheScreenVideoAvi) {
  FlvBuilder builder;
  for (int i = 0; i < 5; ++i) {
    builder.Audio(i * 100, Concat({0x2F}, Counting(20, static_cast<std::uint8_t>(i))));
    // Frame byte, then block and image sizes (64x48), then the blocks.
    builder.Video(i * 100,
                  Concat({static_cast<std::uint8_t>(i == 0 ? 0x13 : 0x23), 0x30, 0x40, 0x30, 0x30},
                         Counting(30 + 3 * static_cast<std::size_t>(i))));
  }
  const Bytes flv = builder.bytes();
  const RunResult whole = Extract(flv, Section::kVideo, std::nullopt, true);
  ASSERT_EQ(whole.outcome, StartOutcome::kCompleted);
  const std::uint64_t size = whole.outputs.at(Section::kVideo)->size();
  ASSERT_GT(size, 224u + 5 * 8);
  for (std::uint64_t limit = 0; limit < size; ++limit) {
    SCOPED_TRACE(limit);
    ExpectStoppedAt(Extract(flv, Section::kVideo, limit, true), whole, Section::kVideo, limit,
                    "FSV1");
    if (HasFailure()) {
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EachWriter, FullDeviceTest, ::testing::ValuesIn(kSections),
                         [](const auto& info) {
                           switch (info.param) {
                             case Section::kAudio:
                               return std::string("Audio");
                             case Section::kVideo:
                               return std::string("Video");
                             case Section::kTimeStamps:
                               break;
                           }
                           return std::string("TimeStamps");
                         });

// The batch front end under a file size limit: the largest output (the video) is cut, the
// others are complete, and the exit status says that an output failed.
TEST(FullDeviceEndToEndTest, FileSizeLimitEndsTheVideoAndExitsThree) {
  TempDir dir;
  const Bytes flv = LargeRun(5000);
  WriteFileBytes(dir / "in.flv", flv);
  const RunResult whole = Extract(flv, Section::kVideo, std::nullopt);
  constexpr std::uint64_t kLimit = 1000000;  // above audio.mp3, below video.avi
  ASSERT_LT(whole.outputs.at(Section::kAudio)->size(), kLimit);
  ASSERT_GT(whole.outputs.at(Section::kVideo)->size(), kLimit);

  const ProcessResult result =
      RunProcess({"prlimit", "--fsize=" + std::to_string(kLimit), "--", TUNELIFT_EXTRACT, "--video",
                  "--timestamps", "--json", "-q", dir / "in.flv"});
  if (result.status == 127 || result.err.find("prlimit:") == 0) {
    GTEST_SKIP() << "prlimit cannot run here: " << result.err;
  }
  EXPECT_EQ(result.status, 3);
  const std::string path = dir / "video.avi";
  EXPECT_EQ(result.err, "Error: The video file " + path +
                            " could not be written completely.\nThe application will switch to "
                            "Dummy mode for the video section.\n");
  EXPECT_EQ(JsonValue(result.out, "progressText"), "\"Extraccion Finalizada\"");
  const Bytes video = ReadFileBytes(path);
  const Bytes& complete = *whole.outputs.at(Section::kVideo);
  ASSERT_EQ(video.size(), kLimit);
  EXPECT_TRUE(std::equal(video.begin() + 224, video.end(), complete.begin() + 224));
  EXPECT_EQ(ReadFileBytes(dir / "audio.mp3"), *whole.outputs.at(Section::kAudio));
  EXPECT_EQ(ReadFileBytes(dir / "timestamps.txt"), *whole.outputs.at(Section::kTimeStamps));
}

}  // namespace
}  // namespace tunelift::testing

// An input of more than 2 GiB, made sparse: the tag area starts 2.5 GiB into the file, and a
// 16 MiB tag body of zeros (a hole) ends it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/RunContext.h"
#include "engine/StartCommand.h"
#include "tests/engine/Printers.h"
#include "tests/support/FlvBuilder.h"
#include "tests/support/RecordingView.h"
#include "tests/support/Workspace.h"

namespace tunelift::testing {
namespace {

constexpr std::uint64_t kDataOffset = 0xA0000000;  // 2.5 GiB, past every signed 32-bit offset

TEST(LargeFileTest, InputPastTwoGibibytesIsReadToItsEnd) {
  TempDir dir;
  const std::string input = dir / "large.flv";

  // The tags after the data offset: six audio tags, then a skipped tag with a 16 MiB body.
  FlvBuilder tags;
  Bytes payloads;
  for (int i = 0; i < 6; ++i) {
    const Bytes payload =
        Counting(1000 + 100 * static_cast<std::size_t>(i), static_cast<std::uint8_t>(i));
    tags.Audio(i * 26, Concat({0x2F}, payload));
    payloads.insert(payloads.end(), payload.begin(), payload.end());
  }
  const Bytes& built = tags.bytes();
  Bytes area(built.begin() + 9, built.end());  // from the first size field on
  const std::uint64_t afterSixTags = kDataOffset + area.size();
  area.insert(area.end(), {0x28, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0});
  const std::uint64_t size = kDataOffset + area.size() + 0xFFFFFF + 4;

  const Bytes header = {'F', 'L', 'V', 1, 5, 0xA0, 0, 0, 0};
  const Bytes sizeField = {0x01, 0x00, 0x00, 0x0A};  // 0xFFFFFF + 11
  if (!WriteSparseFile(input, size, {{0, header}, {kDataOffset, area}, {size - 4, sizeField}})) {
    GTEST_SKIP() << "the file system cannot hold a sparse file of 2.5 GiB here";
  }

  RecordingView view;
  view.inputFile = input;
  view.folder = dir.path() + "/";
  RunContext run(view, platform::SystemFiles());
  run.pumpInterval = std::chrono::milliseconds(0);
  const StartOutcome outcome = RunStartCommand(run);

  EXPECT_EQ(outcome, StartOutcome::kCompleted);
  EXPECT_EQ(run.reader.FLVFileSize, static_cast<std::int64_t>(size));
  EXPECT_EQ(run.reader.ReadPosition, static_cast<std::int64_t>(size));
  EXPECT_EQ(view.Caption(Label::kTagTotal), "6");
  EXPECT_EQ(view.Caption(Label::kTagAudio), "6");
  const std::string kilobytes = std::to_string(DivideHalfEven(afterSixTags, 1024));
  EXPECT_EQ(kilobytes, "2621447");  // 2.5 GiB and 7600 bytes of tags
  std::vector<std::string> texts;
  for (const auto& [label, text] : view.captionLog) {
    if (label == Label::kProgressText) {
      texts.push_back(text);
    }
  }
  EXPECT_EQ(texts, (std::vector<std::string>{" Procesando... " + kilobytes + "KB",
                                             "Extraccion Finalizada"}));
  const int percent = static_cast<int>(DivideHalfEven(afterSixTags * 100, size));
  EXPECT_EQ(view.progressLog, (std::vector<int>{percent, 100}));
  EXPECT_LT(percent, 100);
  EXPECT_EQ(ReadFileBytes(dir / "audio.mp3"), payloads);
}

}  // namespace
}  // namespace tunelift::testing

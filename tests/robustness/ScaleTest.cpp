// Scale: an input of more than 4 GiB read to its end, and the integer lists of the AVI writer
// at ten million entries.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/RunContext.h"
#include "engine/StartCommand.h"
#include "platform/MemoryFileSystem.h"
#include "tests/support/FlvBuilder.h"
#include "tests/support/RecordingView.h"
#include "tests/support/Workspace.h"
#include "writers/modAVIWriter.h"

namespace tunelift::testing {
namespace {

// The tag area of `flv` from its first size field on.
Bytes TagArea(const FlvBuilder& flv) {
  return Bytes(flv.bytes().begin() + 9, flv.bytes().end());
}

// The tag area starts 256 bytes below 4 GiB (a data offset with its top bit set), so the first
// tag's body crosses 4 GiB; a skipped tag with a 16 MiB body (a hole of the sparse file) lies
// between three audio tags and four more, and the file ends 4 GiB + 16 MiB in.
TEST(ScaleTest, InputPastFourGibibytesIsReadToItsEnd) {
  constexpr std::uint64_t kDataOffset = 0xFFFFFF00;
  TempDir dir;
  const std::string input = dir / "huge.flv";

  Bytes payloads;
  std::vector<std::uint64_t> tagEnds;  // file offset after each audio tag and its size field
  FlvBuilder before;
  FlvBuilder after;
  for (int i = 0; i < 7; ++i) {
    const Bytes payload = Counting(299 + static_cast<std::size_t>(i), static_cast<std::uint8_t>(i));
    (i < 3 ? before : after).Audio(i * 26, Concat({0x2F}, payload));
    payloads.insert(payloads.end(), payload.begin(), payload.end());
  }
  Bytes first = TagArea(before);
  const Bytes gapHeader = {0x28, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0};
  first.insert(first.end(), gapHeader.begin(), gapHeader.end());
  const std::uint64_t gapEnd = kDataOffset + first.size() + 0xFFFFFF;
  Bytes second = TagArea(after);  // starts with the size field of the skipped tag: 0xFFFFFF + 11
  std::copy_n(Bytes{0x01, 0x00, 0x00, 0x0A}.begin(), 4, second.begin());
  const std::uint64_t size = gapEnd + second.size();
  std::uint64_t end = kDataOffset + 4;
  for (int i = 0; i < 3; ++i) {
    end += 15 + 300 + static_cast<std::uint64_t>(i);
    tagEnds.push_back(end);
  }
  end = gapEnd + 4;
  for (int i = 3; i < 7; ++i) {
    end += 15 + 300 + static_cast<std::uint64_t>(i);
    tagEnds.push_back(end);
  }
  ASSERT_EQ(tagEnds.back(), size);
  ASSERT_LT(kDataOffset + 4 + 11, std::uint64_t{1} << 32);
  ASSERT_GT(tagEnds[0], std::uint64_t{1} << 32);

  const Bytes header = {'F', 'L', 'V', 1, 4, 0xFF, 0xFF, 0xFF, 0x00};
  if (!WriteSparseFile(input, size, {{0, header}, {kDataOffset, first}, {gapEnd, second}})) {
    GTEST_SKIP() << "the file system cannot hold a sparse file of 4 GiB here";
  }

  RecordingView view;
  view.inputFile = input;
  view.folder = dir.path() + "/";
  RunContext run(view, platform::SystemFiles());
  run.pumpInterval = std::chrono::milliseconds(0);
  const StartOutcome outcome = RunStartCommand(run);

  EXPECT_EQ(outcome, StartOutcome::kCompleted);
  EXPECT_EQ(run.reader.DataOffset, static_cast<std::int64_t>(kDataOffset));
  EXPECT_EQ(run.reader.FLVFileSize, static_cast<std::int64_t>(size));
  EXPECT_EQ(run.reader.ReadPosition, static_cast<std::int64_t>(size));
  EXPECT_EQ(view.Caption(Label::kTagTotal), "7");
  EXPECT_EQ(view.Caption(Label::kTagAudio), "7");
  EXPECT_EQ(ReadFileBytes(dir / "audio.mp3"), payloads);

  // The one display during the run comes after the sixth tag, past 4 GiB.
  const std::uint64_t sixth = tagEnds[5];
  ASSERT_GT(sixth, (std::uint64_t{1} << 32) + (std::uint64_t{1} << 24));
  const std::string kilobytes = std::to_string(DivideHalfEven(sixth, 1024));
  std::vector<std::string> texts;
  for (const auto& [label, text] : view.captionLog) {
    if (label == Label::kProgressText) {
      texts.push_back(text);
    }
  }
  EXPECT_EQ(texts, (std::vector<std::string>{" Procesando... " + kilobytes + "KB",
                                             "Extraccion Finalizada"}));
  EXPECT_EQ(view.progressLog,
            (std::vector<int>{static_cast<int>(DivideHalfEven(sixth * 100, size)), 100}));
}

// Ten million entries in two integer lists: memory stays within one growth step of what is
// used, and every value reads back.
TEST(ScaleTest, IntegerListsAtTenMillionEntries) {
  constexpr std::int32_t kEntries = 10'000'000;
  constexpr std::int64_t kStep = clsDynamicArray::kGrowthStep;
  std::array<clsDynamicArray, 2> lists;
  const auto value = [](std::int32_t i, std::uint32_t salt) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(i) * 2654435761u ^ salt);
  };
  for (clsDynamicArray* list : {&lists[0], &lists[1]}) {
    const std::uint32_t salt = list == &lists[0] ? 0 : 0x5A5A5A5A;
    bool withinBound = true;
    for (std::int32_t i = 0; i < kEntries; ++i) {
      list->Add(value(i, salt));
      const std::int64_t count = std::int64_t{i} + 1;
      withinBound = withinBound && list->Capacity() >= count && list->Capacity() <= count + kStep &&
                    list->Capacity() % kStep == 0;
    }
    EXPECT_TRUE(withinBound);
    EXPECT_EQ(list->GetCount(), kEntries - 1);
    EXPECT_EQ(list->Capacity(), (kEntries + kStep - 1) / kStep * kStep);
    std::int32_t mismatches = 0;
    for (std::int32_t i = 0; i < kEntries; ++i) {
      mismatches += list->GetValue(i) != value(i, salt);
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(list->GetValue(kEntries), -1);
  }
  lists = {};  // gives the memory back
}

}  // namespace
}  // namespace tunelift::testing

// Runs are objects: two runs on two threads of one process write the same files and show the
// same display as the same runs one after the other. Built and run under the thread sanitizer
// as well (the "tsan" preset).
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <thread>

#include "engine/RunContext.h"
#include "engine/StartCommand.h"
#include "platform/FileSystem.h"
#include "tests/support/FlvBuilder.h"
#include "tests/support/RecordingView.h"
#include "tests/support/Workspace.h"

namespace tunelift::testing {
namespace {

constexpr std::array<const char*, 3> kOutputs = {"audio.mp3", "video.avi", "timestamps.txt"};

// MP3 audio and VP6 video of `frames` frames of `width` x `height` at `frameMs` apart, with
// payloads that differ from one file to the other by `seed`.
Bytes MakeFlv(int frames, int frameMs, int width, int height, std::uint8_t seed) {
  FlvBuilder flv;
  flv.Script(0, Counting(40, seed));
  for (int i = 0; i < frames; ++i) {
    const std::uint8_t frameByte = i % 12 == 0 ? 0x14 : 0x24;
    const Bytes header = {frameByte,
                          0x00,
                          0,
                          0,
                          0,
                          static_cast<std::uint8_t>(width / 16),
                          static_cast<std::uint8_t>(height / 16)};
    flv.Video(i * frameMs, Concat(header, Counting(700 + static_cast<std::size_t>(i * 37 % 900),
                                                   static_cast<std::uint8_t>(seed + i))));
    flv.Audio(i * frameMs + 3, Concat({0x2F}, Counting(417, static_cast<std::uint8_t>(seed * i))));
  }
  return flv.bytes();
}

struct Outcome {
  StartOutcome outcome = StartOutcome::kBusy;
  std::array<std::string, kLabelCount> captions;
  std::array<Bytes, kOutputs.size()> files;
};

void RunOne(const std::string& input, const std::string& folder, Outcome& result) {
  RecordingView view;
  view.inputFile = input;
  view.folder = folder + "/";
  view.Tick(CheckBox::kVideo);
  view.Tick(CheckBox::kTimeStamps);
  RunContext run(view, platform::SystemFiles());
  result.outcome = RunStartCommand(run);
  result.captions = view.captions;
}

void Collect(const std::string& folder, Outcome& result) {
  for (std::size_t i = 0; i < kOutputs.size(); ++i) {
    result.files[i] = ReadFileBytes(folder + "/" + kOutputs[i]);
  }
}

TEST(ConcurrentRunsTest, TwoThreadsGiveWhatTwoRunsInTurnGive) {
  TempDir dir;
  const std::array<std::string, 2> inputs = {dir / "a.flv", dir / "b.flv"};
  WriteFileBytes(inputs[0], MakeFlv(1500, 40, 320, 240, 1));
  WriteFileBytes(inputs[1], MakeFlv(1200, 33, 176, 144, 2));
  for (const char* folder : {"turn-a", "turn-b", "both-a", "both-b"}) {
    std::filesystem::create_directory(dir / folder);
  }

  std::array<Outcome, 2> inTurn;
  RunOne(inputs[0], dir / "turn-a", inTurn[0]);
  RunOne(inputs[1], dir / "turn-b", inTurn[1]);

  std::array<Outcome, 2> together;
  std::thread first([&] { RunOne(inputs[0], dir / "both-a", together[0]); });
  std::thread second([&] { RunOne(inputs[1], dir / "both-b", together[1]); });
  first.join();
  second.join();

  Collect(dir / "turn-a", inTurn[0]);
  Collect(dir / "turn-b", inTurn[1]);
  Collect(dir / "both-a", together[0]);
  Collect(dir / "both-b", together[1]);
  for (std::size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(inputs[k]);
    EXPECT_EQ(inTurn[k].outcome, StartOutcome::kCompleted);
    EXPECT_EQ(together[k].outcome, StartOutcome::kCompleted);
    EXPECT_EQ(together[k].captions, inTurn[k].captions);
    for (std::size_t i = 0; i < kOutputs.size(); ++i) {
      EXPECT_FALSE(inTurn[k].files[i].empty()) << kOutputs[i];
      EXPECT_TRUE(together[k].files[i] == inTurn[k].files[i]) << kOutputs[i];
    }
  }
  // The two files differ, so a run that read the other's state would show it.
  EXPECT_NE(inTurn[0].captions, inTurn[1].captions);
  EXPECT_NE(inTurn[0].files[1], inTurn[1].files[1]);
}

}  // namespace
}  // namespace tunelift::testing

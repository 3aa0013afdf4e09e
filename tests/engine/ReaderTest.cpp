#include "engine/FlvFormat.h"
#include "tests/support/EngineFixture.h"

namespace tunelift::testing {
namespace {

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
  EXPECT_EQ(files.OpenHandleCount(), 0);
}

}  // namespace
}  // namespace tunelift::testing

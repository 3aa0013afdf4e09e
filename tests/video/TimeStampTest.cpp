// timestamps.txt: the header line, one line per video tag, CR LF everywhere.
#include <cstdint>
#include <string>

#include "tests/support/EngineFixture.h"
#include "tests/video/VideoFiles.h"
#include "writers/SectionOutput.h"

namespace tunelift::testing {
namespace {

// Twenty characters plus CR LF make 22 bytes, and every expected file text below starts with it.
constexpr const char* kHeader = "# timecode format v2\r\n";

class TimeStampTest : public EngineTest {
 protected:
  // Every test on this fixture asks for the timestamps section; TimeStampBoxClearedTest uses the
  // plain fixture so the box stays cleared.
  TimeStampTest() { view.Tick(CheckBox::kTimeStamps); }
};

TEST_F(TimeStampTest, HeaderOnlyWithoutVideoTags) {
  EXPECT_EQ(Run(FlvBuilder().Script(0, Counting(8)).Audio(0, {0x2F, 1, 2})),
            StartOutcome::kCompleted);
  EXPECT_EQ(OutputText("timestamps.txt"), kHeader);
  // 22 bytes is the header alone, so nothing comes before or after it.
  EXPECT_EQ(Output("timestamps.txt").size(), 22u);
}

TEST_F(TimeStampTest, NoFileWithoutAHandledTag) {
  // A tag of type 0x28 alone leaves neither a file nor an open handle.
  EXPECT_EQ(Run(FlvBuilder().Tag(0x28, 0, Counting(5))), StartOutcome::kCompleted);
  EXPECT_FALSE(Exists("timestamps.txt"));
  EXPECT_EQ(files.OpenHandleCount(), 0);
}

using TimeStampBoxClearedTest = EngineTest;

TEST_F(TimeStampBoxClearedTest, NoFileIsCreated) {
  view.Tick(CheckBox::kVideo);
  EXPECT_EQ(Run(FlvBuilder(1).Video(0, {FrameByte(1, 2), 0})), StartOutcome::kCompleted);
  EXPECT_TRUE(Exists("video.avi"));
  EXPECT_FALSE(Exists("timestamps.txt"));
}

TEST_F(TimeStampTest, EveryVideoTagWritesItsTimeAsItIs) {
  // Video is not ticked: the lines are written all the same. Audio and script tags write none.
  FlvBuilder flv;
  // Times keep tag order, unsorted and with duplicates: 40 comes before 33, and 0 appears twice.
  // 0x00FFFFFF fills the 24-bit field, and larger or negative times take their top byte from the
  // extension byte, so -1 and INT32_MIN print as signed 32-bit numbers.
  flv.Script(5, Counting(4))
      .Video(0, {FrameByte(1, 2)})
      .Audio(7, {0x2F, 1})
      .Video(0, {FrameByte(2, 2)})
      .Video(40, {FrameByte(2, 2)})
      .Video(33, {FrameByte(2, 2)})
      .Video(0x00FFFFFF, {FrameByte(2, 2)})
      .Video(0x7FFFFFFF, {FrameByte(2, 2)})
      .Video(-1, {FrameByte(2, 2)})  // extension byte 0xFF
      .Video(INT32_MIN, {FrameByte(2, 2)});
  EXPECT_EQ(Run(flv), StartOutcome::kCompleted);
  EXPECT_EQ(OutputText("timestamps.txt"),
            std::string(kHeader) +
                "0\r\n0\r\n40\r\n33\r\n16777215\r\n2147483647\r\n-1\r\n-2147483648\r\n");
  EXPECT_FALSE(Exists("video.avi"));
}

TEST_F(TimeStampTest, WriteFailureAtCloseIsReportedOnce) {
  // With 30 bytes allowed, the file holds the 22-byte header, "0\r\n" (25 bytes), "40\r\n" (29
  // bytes) and the first character of "80", which is the text checked at the end.
  files.LimitFileSize("/out/timestamps.txt", 30);
  FlvBuilder flv(1);
  for (int i = 0; i < 5; ++i) {
    flv.Video(40 * i, {FrameByte(2, 2)});
  }
  // The failed write ends the run as kOutputFailed with a single message. It also leaves no open
  // handle and switches the timestamps policy to Dummy.
  EXPECT_EQ(Run(flv), StartOutcome::kOutputFailed);
  const std::string text =
      "The timestamp file /out/timestamps.txt could not be written completely.\r\n"
      "The application will switch to Dummy mode for the timestamp section.";
  const Message failed{text, "Error", MessageIcon::kCritical, MessageButtons::kOk};
  EXPECT_EQ(view.messages, std::vector<Message>{failed});
  EXPECT_EQ(OutputText("timestamps.txt"), std::string(kHeader) + "0\r\n40\r\n8");
  EXPECT_EQ(files.OpenHandleCount(), 0);
  EXPECT_TRUE(run.policy.TimeStamps.Dummy());
}

}  // namespace
}  // namespace tunelift::testing

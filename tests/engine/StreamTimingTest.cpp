// The stream times that --info reports and the timing notes rest on: the start offset between
// the first video and audio frames, the frame rate of video.avi, and the rule by which the
// video's rate varies (more than 1 % of the intervals off by more than 1 ms + 10 %).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/StreamTiming.h"

namespace tunelift {
namespace {

using Bytes = std::vector<std::uint8_t>;
const Bytes kH263Frame = {0x22, 0, 0, 0};

StreamTiming VideoAt(const std::vector<std::int32_t>& times) {
  StreamTiming timing;
  for (const std::int32_t t : times) {
    timing.AddVideo(t, kH263Frame);
  }
  return timing;
}

// `count` frames from 0, each `step` ms after the one before, except those in `odd`, which come
// `oddStep` ms after it.
std::vector<std::int32_t> Frames(int count, int step, const std::vector<int>& odd = {},
                                 int oddStep = 0) {
  std::vector<std::int32_t> times;
  std::int32_t t = 0;
  for (int i = 0; i < count; ++i) {
    bool isOdd = false;
    for (const int o : odd) {
      isOdd = isOdd || o == i;
    }
    t += i == 0 ? 0 : (isOdd ? oddStep : step);
    times.push_back(t);
  }
  return times;
}

TEST(StreamTimingTest, TheVaryingRateRule) {
  std::vector<std::int32_t> switching = Frames(201, 50);  // 20 fps for 10 s
  for (int i = 1; i <= 300; ++i) {
    switching.push_back(10000 + i * 33);  // then 30 fps
  }
  std::vector<std::int32_t> ntsc;  // 29.97 fps rounded to milliseconds: 33 and 34 ms apart
  for (int i = 0; i < 300; ++i) {
    ntsc.push_back(static_cast<std::int32_t>(i * 1001 / 30));
  }
  const struct {
    const char* name;
    std::vector<std::int32_t> times;
    std::int64_t intervals;
    std::int64_t differing;
    bool varies;
  } cases[] = {
      {"constant 25 fps", Frames(101, 40), 100, 0, false},
      {"29.97 fps in whole milliseconds", ntsc, 299, 0, false},
      // 40 ms: 1 ms + 4 ms may be off; 45 is not, 46 is.
      {"within the tolerance", Frames(101, 40, {10, 20, 30}, 45), 100, 0, false},
      {"one interval in 100 off: 1 %", Frames(101, 40, {50}, 46), 100, 1, false},
      {"two in 100 off", Frames(101, 40, {50, 60}, 46), 100, 2, true},
      {"a drop of frames", Frames(101, 40, {50, 60}, 80), 100, 2, true},
      {"20 then 30 fps", switching, 500, 300, true},
      // No tag a second after the first: the estimate counts 10 tags in 360 ms (27.8 fps), the
      // intervals are judged against their mean (40 ms).
      {"shorter than a second", Frames(10, 40), 9, 0, false},
      {"shorter than a second, varying", Frames(10, 40, {3, 4, 5, 6}, 80), 9, 9, true},
      {"a single frame", {0}, 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RateVariation variation = VideoAt(c.times).Variation();
    EXPECT_EQ(variation.intervals, c.intervals);
    EXPECT_EQ(variation.differing, c.differing);
    EXPECT_EQ(variation.Varies(), c.varies);
  }
  // The rate is the AVI writer's: 20 fps from the first second of the switching stream.
  EXPECT_EQ(VideoAt(switching).FrameRate(), (modAVIWriter::FrameRate{20, 1}));
  EXPECT_DOUBLE_EQ(VideoAt(switching).FrameInterval(), 50.0);
}

TEST(StreamTimingTest, TimestampsThatJumpAboutStayBounded) {
  // Before the rate is settled, intervals of many lengths wait; past a few thousand lengths the
  // rest count as differing instead of being kept.
  StreamTiming timing;
  for (std::int32_t i = 0; i < 200000; ++i) {
    timing.AddVideo(i % 2 == 0 ? -i * 7 : 999, kH263Frame);
  }
  const RateVariation variation = timing.Variation();
  EXPECT_EQ(variation.intervals, 199999);
  EXPECT_TRUE(variation.Varies());
}

TEST(StreamTimingTest, StartOffsetCountsFrameTagsOnly) {
  StreamTiming timing;
  // Sequence headers and empty tags are no frames: the offset is 2000 - 40.
  timing.AddAudio(0, Bytes{0xAF, 0x00, 0x12, 0x10});  // AAC sequence header
  timing.AddAudio(10, Bytes{});
  timing.AddAudio(40, Bytes{0xAF, 0x01, 0x21});
  timing.AddVideo(0, Bytes{0x17, 0x00, 0, 0, 0, 1});  // H.264 sequence header
  timing.AddVideo(1000, Bytes{});
  timing.AddVideo(2000, Bytes{0x17, 0x01, 0, 0, 0, 5});
  timing.AddVideo(2040, Bytes{0x27, 0x01, 0, 0, 0, 5});
  timing.AddVideo(2040, Bytes{0x17, 0x02, 0, 0, 0});  // end of sequence
  ASSERT_TRUE(timing.StartOffset().has_value());
  EXPECT_EQ(*timing.StartOffset(), 1960);
  EXPECT_EQ(timing.Audio().earliest, 40);
  EXPECT_EQ(timing.Video().earliest, 2000);
  EXPECT_EQ(timing.Video().latest, 2040);
  EXPECT_EQ(timing.Video().tags, 2);
  // No audio frame, no offset.
  StreamTiming videoOnly = VideoAt({0, 40});
  videoOnly.AddAudio(0, Bytes{0xAF, 0x00, 0x12, 0x10});
  EXPECT_FALSE(videoOnly.StartOffset().has_value());
}

// Command frames (frame type 5, any codec id) are no frames: one in five of the video tags, a
// millisecond after a frame, changes neither the rate of 25 fps nor the start of the video, and
// the rate does not vary.
TEST(StreamTimingTest, CommandFramesAreNoFrames) {
  StreamTiming timing;
  timing.AddVideo(0, Bytes{0x57, 0x00});  // what an H.264 sequence header would look like
  for (const std::int32_t t : Frames(250, 40)) {
    timing.AddVideo(t + 40, kH263Frame);
    if (t % 160 == 0) {
      timing.AddVideo(t + 41, Bytes{0x52, 0x01});
    }
  }
  EXPECT_EQ(timing.FrameRate().rate, 25);
  EXPECT_EQ(timing.FrameRate().scale, 1);
  EXPECT_FALSE(timing.Variation().Varies());
  EXPECT_EQ(timing.Variation().intervals, 249);
  EXPECT_EQ(timing.Video().tags, 250);
  EXPECT_EQ(timing.FirstVideoFrame(), 40);
  for (const Bytes& command :
       {Bytes{0x52, 0x00}, Bytes{0x54, 0x01}, Bytes{0x57, 0x00}, Bytes{0x5F}}) {
    EXPECT_EQ(ClassifyVideoTag(command), TagClass::kCommand);
    EXPECT_TRUE(IsVideoControl(ClassifyVideoTag(command)));
  }
}

// What a tag holds, at the edges where the run, --info and the stream times once judged apart:
// the empty AAC frame, the one-byte H.264 tag, packets of types FLV does not define.
TEST(TagClassTest, EdgesOfEveryKind) {
  struct Case {
    const char* what;
    Bytes body;
    TagClass audio;  // as an audio tag
    TagClass video;  // as a video tag
  };
  using enum TagClass;
  const Case cases[] = {
      {"no body", {}, kEmpty, kEmpty},
      {"MP3 / H.263 first byte only", {0x2F}, kEmpty, kFrame},
      {"MP3 / H.263 frame", {0x2F, 0x01}, kFrame, kFrame},
      {"AAC first byte only", {0xAF}, kEmpty, kFrame},
      {"AAC sequence header", {0xAF, 0x00, 0x12, 0x10}, kSequenceHeader, kFrame},
      {"AAC frame of no bytes", {0xAF, 0x01}, kEmpty, kFrame},
      {"AAC frame", {0xAF, 0x01, 0x21}, kFrame, kFrame},
      {"AAC packet type 2", {0xAF, 0x02, 0x21}, kOtherPacket, kFrame},
      {"H.264 first byte only", {0x17}, kEmpty, kEmpty},
      {"H.264 sequence header", {0x17, 0x00, 0, 0, 0, 1}, kFrame, kSequenceHeader},
      {"H.264 end of sequence", {0x17, 0x02, 0, 0, 0}, kFrame, kEndOfSequence},
      {"H.264 frame of no bytes", {0x27, 0x01, 0, 0, 0}, kFrame, kEmpty},
      {"H.264 frame", {0x27, 0x01, 0, 0, 0, 5}, kFrame, kFrame},
      {"H.264 packet type 3", {0x27, 0x03, 0, 0, 0, 5}, kFrame, kOtherPacket},
      {"command frame", {0x57, 0x00}, kFrame, kCommand},
      {"command frame, first byte only", {0x5F}, kEmpty, kCommand},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClassifyAudioTag(c.body), c.audio) << c.what;
    EXPECT_EQ(ClassifyVideoTag(c.body), c.video) << c.what;
  }
}

}  // namespace
}  // namespace tunelift

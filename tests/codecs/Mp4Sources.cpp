/*
 * Builds H.264 test inputs by having ffmpeg encode a lavfi test pattern and a tone into an FLV,
 * then reading its AVC stream back from the file. It also feeds such a stream through an
 * mp4::Muxer in the order Open, WriteFrame for each frame, Finish. Finally, it checks that a muxer
 * refuses these calls when they come out of that order.
 */
#include "tests/codecs/Mp4Sources.h"

#include <gtest/gtest.h>

#include "codecs/AvcConfig.h"

namespace tunelift::testing {

Source MakeSource(const TempDir& dir, const std::string& offset) {
  Source source{dir / ("source-" + offset + ".flv"), {}};
  // With -bf 2 the frames' pts and dts differ, and -output_ts_offset shifts every timestamp by the
  // given seconds.
  Ffmpeg({"-f",
          "lavfi",
          "-i",
          "testsrc=size=320x240:rate=25:duration=2",
          "-f",
          "lavfi",
          "-i",
          "sine=frequency=440:duration=2:sample_rate=44100",
          "-pix_fmt",
          "yuv420p",
          "-c:v",
          "libx264",
          "-bf",
          "2",
          "-g",
          "12",
          "-c:a",
          "aac",
          "-output_ts_offset",
          offset,
          source.flv});
  source.stream = AvcStreamOf(ReadFlvTags(ReadFileBytes(source.flv)));
  return source;
}

bool Mux(const AvcStream& stream, mp4::Muxer& muxer) {
  const auto config = avc::ParseDecoderConfiguration(stream.record);
  // The picture size comes from the first member of the parsed configuration, so a record that
  // fails to parse stops before Open is ever called.
  if (!config || !muxer.Open(stream.record, config->first.width, config->first.height)) {
    return false;
  }
  for (const AvcFrame& frame : stream.frames) {
    if (!muxer.WriteFrame(frame.data, frame.dts, frame.pts, frame.key)) {
      return false;
    }
  }
  return muxer.Finish();
}

void ExpectCallsTakenInOrderOnly(mp4::Muxer& muxer, const Bytes& record, const Bytes& frame) {
  EXPECT_FALSE(muxer.WriteFrame(frame, 0, 0, true));
  EXPECT_FALSE(muxer.Finish());
  EXPECT_TRUE(muxer.Open(record, 320, 240));
  EXPECT_FALSE(muxer.Open(record, 320, 240));
  // A pts 80 after a dts 0 is accepted, as a B-frame stream writes it.
  EXPECT_TRUE(muxer.WriteFrame(frame, 0, 80, true));
  EXPECT_TRUE(muxer.Finish());
  EXPECT_FALSE(muxer.WriteFrame(frame, 40, 120, false));
  EXPECT_FALSE(muxer.Finish());
}

}  // namespace tunelift::testing

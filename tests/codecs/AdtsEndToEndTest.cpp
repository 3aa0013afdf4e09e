// audio.aac as this project builds it from an FLV file's AAC tags, against ffmpeg's own ADTS
// stream copy of the same file: byte for byte, and decoded to the same samples.
#include <gtest/gtest.h>

#include "codecs/AacConfig.h"
#include "tests/codecs/CodecFiles.h"
#include "tests/support/Workspace.h"

namespace tunelift::testing {
namespace {

// The ADTS stream of the AAC tags of `flv`, or nothing when its configuration is refused.
std::optional<Bytes> AdtsOf(const Bytes& flv) {
  const AacStream stream = AacStreamOf(ReadFlvTags(flv));
  const auto config = aac::ParseAudioSpecificConfig(stream.config);
  if (!config) {
    return std::nullopt;
  }
  aac::AdtsFramer framer(aac::AdtsParametersFor(*config));
  Bytes adts;
  for (const Bytes& frame : stream.frames) {
    if (framer.Accepts(frame.size())) {
      const auto prefix = framer.Prefix(frame.size());
      adts.insert(adts.end(), prefix.begin(), prefix.end());
      adts.insert(adts.end(), frame.begin(), frame.end());
    }
  }
  return adts;
}

Bytes FfmpegAdts(const TempDir& dir, const std::string& flv) {
  const std::string aac = dir / "ffmpeg.aac";
  Ffmpeg({"-i", flv, "-map", "0:a", "-c:a", "copy", "-f", "adts", aac});
  return ReadFileBytes(aac);
}

TEST(AdtsEndToEnd, SameBytesAsFfmpegsStreamCopy) {
  TempDir dir;
  for (const char* rate : {"22050", "44100", "48000"}) {
    for (const char* channels : {"1", "2"}) {
      SCOPED_TRACE(std::string(rate) + " Hz, " + channels + " channels");
      const std::string flv = dir / "aac.flv";
      Ffmpeg({"-f", "lavfi", "-i",
              std::string("sine=frequency=440:duration=1.5:sample_rate=") + rate, "-ac", channels,
              "-c:a", "aac", flv});
      const auto ours = AdtsOf(ReadFileBytes(flv));
      ASSERT_TRUE(ours.has_value());
      EXPECT_GT(ours->size(), 1000u);
      EXPECT_EQ(*ours, FfmpegAdts(dir, flv));

      const std::string aac = dir / "ours.aac";
      WriteFileBytes(aac, *ours);
      const std::vector<std::string> frames = FrameMd5(aac, "0:a");
      EXPECT_FALSE(frames.empty());
      EXPECT_EQ(frames, FrameMd5(flv, "0:a"));
    }
  }
}

// Channel configuration 0: the program config element of the configuration goes into the first
// frame, where ffmpeg puts it. The frames need not be real AAC for a stream copy.
TEST(AdtsEndToEnd, ProgramConfigElementWhereFfmpegPutsIt) {
  const Bytes config = BitString(
      "00010 0011 0000 000 0000 01 0011 0010 0000 0001 01 000 0000 0 0 0 00000 10000 10001 0000"
      " 000 00000000");
  FlvBuilder flv(4);  // audio only
  flv.Audio(0, Concat({0xAF, 0}, config));
  for (int i = 0; i < 5; ++i) {
    flv.Audio(21 * i, Concat({0xAF, 1}, Counting(50 + 7 * static_cast<std::size_t>(i),
                                                 static_cast<std::uint8_t>(i))));
  }
  TempDir dir;
  WriteFileBytes(dir / "pce.flv", flv.bytes());
  const auto ours = AdtsOf(flv.bytes());
  ASSERT_TRUE(ours.has_value());
  EXPECT_EQ(*ours, FfmpegAdts(dir, dir / "pce.flv"));
}

}  // namespace
}  // namespace tunelift::testing

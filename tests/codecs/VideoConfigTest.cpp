// The configurations of HEVC (hvcC), AV1 (av1C) and VP9 (vpcC), and the picture sizes of key
// frames (HEVC, AV1, VP9, VP8): read from streams that ffmpeg encodes in the test, against what
// ffmpeg says of them; records that are cut or lie.
#include <gtest/gtest.h>

#include <string>

#include "codecs/Av1Config.h"
#include "codecs/HevcConfig.h"
#include "codecs/VpConfig.h"
#include "core/ByteOrder.h"
#include "tests/codecs/CodecFiles.h"
#include "tests/support/MediaFiles.h"

namespace tunelift::testing {
namespace {

// The bit depth and chroma format (1 4:2:0, 2 4:2:2, 3 4:4:4) of an ffmpeg pixel format.
struct PixelFormat {
  int bitDepth;
  int chroma;
};
// Decides by substrings. "12" is tested before "10", and rfind(prefix, 0) == 0 matches only at the
// start. So yuv422p10le gives {10, 2}, yuv444p12le gives {12, 3}, and yuv420p or any unknown name
// gives chroma 1 at 8 bits.
PixelFormat PixelFormatOf(const std::string& name) {
  const int bitDepth = name.find("12") != std::string::npos   ? 12
                       : name.find("10") != std::string::npos ? 10
                                                              : 8;
  const int chroma = name.rfind("yuv444", 0) == 0 ? 3 : name.rfind("yuv422", 0) == 0 ? 2 : 1;
  return {bitDepth, chroma};
}

// Lays the units out as a sample with 4-byte big-endian length prefixes, the length size the HEVC
// test expects the record to state. For example, a 3-byte unit becomes 00 00 00 03 followed by its
// bytes.
Bytes LengthPrefixed(const std::vector<Bytes>& units) {
  Bytes out;
  for (const Bytes& unit : units) {
    AppendBigEndian(out, static_cast<std::uint32_t>(unit.size()), 4);
    out.insert(out.end(), unit.begin(), unit.end());
  }
  return out;
}

// One encode: the options go after the lavfi input, the size is WxH for testsrc, and the file is
// named inside the fixture's TempDir.
struct EncodedCase {
  const char* name;
  std::vector<std::string> codec;  // ffmpeg's options
  const char* size;
  const char* file;
  // gtest prints a parameter through this friend, so failures show the case's name.
  friend void PrintTo(const EncodedCase& c, std::ostream* out) { *out << c.name; }
};

// Each test gets its own TempDir. Encode runs testsrc for 0.2 s at 25 fps, which is 5 frames, and
// reads back the video stream.
class Encoded : public ::testing::TestWithParam<EncodedCase> {
 protected:
  MediaStream Encode() {
    const EncodedCase& c = GetParam();
    std::vector<std::string> arguments = {
        "-f", "lavfi", "-i", std::string("testsrc=size=") + c.size + ":rate=25:duration=0.2"};
    arguments.insert(arguments.end(), c.codec.begin(), c.codec.end());
    arguments.push_back(dir / c.file);
    Ffmpeg(arguments);
    return ReadMediaStream(dir / c.file, 'v');
  }
  TempDir dir;
};

using HevcEncoded = Encoded;

TEST_P(HevcEncoded, RecordAndKeyFrameSayWhatFfmpegSays) {
  const MediaStream stream = Encode();
  const auto config = hevc::ParseDecoderConfiguration(stream.extradata);
  ASSERT_TRUE(config);
  // The expected depth and chroma are derived from the pixel format's name, not from any field of
  // the stream.
  const PixelFormat format = PixelFormatOf(stream.pixelFormat);
  EXPECT_EQ(config->version, 1);
  EXPECT_EQ(config->profile, stream.profile);  // 1 Main, 4 format range extensions
  EXPECT_GT(config->level, 0);
  EXPECT_EQ(config->chromaFormat, format.chroma);
  EXPECT_EQ(config->bitDepthLuma, format.bitDepth);
  EXPECT_EQ(config->nalLengthSize, 4);
  ASSERT_GE(config->arrays.size(), 3u);  // libx265 adds an SEI array
  // The order VPS, SPS, PPS is checked by index, and arrays[1] is used below as the SPS array.
  EXPECT_EQ(config->arrays[0].type, hevc::kNalVideoParameterSet);
  EXPECT_EQ(config->arrays[1].type, hevc::kNalSequenceParameterSet);
  EXPECT_EQ(config->arrays[2].type, hevc::kNalPictureParameterSet);
  // The 176x100 case is named for a conformance window, so equality here needs the cropped size,
  // not a padded one.
  ASSERT_TRUE(config->sequence);
  EXPECT_EQ(config->sequence->width, stream.width);
  EXPECT_EQ(config->sequence->height, stream.height);
  EXPECT_EQ(config->sequence->profile, config->profile);
  EXPECT_EQ(config->sequence->level, config->level);
  EXPECT_EQ(config->sequence->chromaFormat, format.chroma);
  EXPECT_EQ(config->sequence->bitDepthLuma, format.bitDepth);
  EXPECT_EQ(config->sequence->bitDepthChroma, format.bitDepth);

  // A key frame that carries its parameter sets in band: the same facts.
  std::vector<Bytes> units;
  for (const hevc::NalArray& array : config->arrays) {
    units.insert(units.end(), array.units.begin(), array.units.end());
  }
  // Every unit of every array, SEI included, goes before the first packet, whose own units already
  // carry 4-byte prefixes.
  Bytes keyFrame = LengthPrefixed(units);
  keyFrame.insert(keyFrame.end(), stream.packets.at(0).data.begin(),
                  stream.packets.at(0).data.end());
  // 4 is the length size, so the search can step from one prefixed unit to the next.
  const auto inBand = hevc::FindSequenceParameterSet(keyFrame, 4);
  ASSERT_TRUE(inBand);
  EXPECT_EQ(inBand->width, stream.width);
  EXPECT_EQ(inBand->height, stream.height);
  // The first packet alone must hold no SPS, so the success above comes from the prepended units.
  EXPECT_FALSE(hevc::FindSequenceParameterSet(stream.packets.at(0).data, 4));

  // Cut anywhere, the record lies about its arrays: nothing. Its SPS cut before the fields read
  // (the header, profile, tier and level take 14 bytes): nothing; cut after them, the same facts.
  for (std::size_t size = 0; size < stream.extradata.size(); ++size) {
    // Every proper prefix, down to zero bytes, must be refused; only the whole record parses.
    EXPECT_FALSE(hevc::ParseDecoderConfiguration(
        std::span<const std::uint8_t>(stream.extradata).first(size)))
        << size;
  }
  const Bytes& sps = config->arrays[1].units.at(0);
  for (std::size_t size = 0; size < sps.size(); ++size) {
    const auto cut =
        hevc::ParseSequenceParameterSet(std::span<const std::uint8_t>(sps).first(size));
    // Prefixes of up to 14 bytes must fail. Longer ones may parse, but when they do, width and
    // chroma depth must equal those of the whole SPS.
    EXPECT_TRUE(size > 14 || !cut) << size;
    if (cut) {
      EXPECT_EQ(cut->width, config->sequence->width);
      EXPECT_EQ(cut->bitDepthChroma, config->sequence->bitDepthChroma);
    }
  }
}

// The three encodes cover 4:2:0 8-bit, 4:2:2 10-bit and 4:4:4 12-bit at small sizes. The lambda
// names each test after its case.
INSTANTIATE_TEST_SUITE_P(
    Libx265, HevcEncoded,
    ::testing::Values(EncodedCase{"Main420WithConformanceWindow",
                                  {"-pix_fmt", "yuv420p", "-c:v", "libx265", "-x265-params",
                                   "log-level=error"},
                                  "176x100",
                                  "main.mp4"},
                      EncodedCase{"Main422TenBit",
                                  {"-pix_fmt", "yuv422p10le", "-c:v", "libx265", "-x265-params",
                                   "log-level=error"},
                                  "98x50",
                                  "422.mp4"},
                      EncodedCase{"Main444TwelveBit",
                                  {"-pix_fmt", "yuv444p12le", "-c:v", "libx265", "-x265-params",
                                   "log-level=error"},
                                  "64x48",
                                  "444.mp4"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HevcConfig, RecordsThatLie) {
  // A 23-byte record with no arrays; each case below changes one field of it or appends to it.
  const Bytes fixed = {1,    0x01, 0x60, 0,    0,    0,    0x90, 0,    0,    0,    0,   0,
                       0x5D, 0xF0, 0,    0xFC, 0xFD, 0xF8, 0xF8, 0x00, 0x00, 0x0F, 0x00};
  const auto empty = hevc::ParseDecoderConfiguration(fixed);
  ASSERT_TRUE(empty);  // no arrays: read, but no sequence parameter set
  EXPECT_EQ(empty->level, 93);
  EXPECT_FALSE(empty->sequence);
  Bytes version2 = fixed;
  version2[0] = 2;
  // Only version 1 is accepted.
  EXPECT_FALSE(hevc::ParseDecoderConfiguration(version2));
  Bytes threeByteLengths = fixed;
  threeByteLengths[21] = 0x0E;
  // A length size of three bytes is refused even though the rest of the record is unchanged.
  EXPECT_FALSE(hevc::ParseDecoderConfiguration(threeByteLengths));
  // Annex B bytes, which start with a start code where a record's version byte belongs, are
  // refused.
  const Bytes annexB = {0, 0, 0, 1, 0x40, 1, 0x0C, 1, 0xFF, 0xFF, 1, 0x60,
                        0, 0, 3, 0, 0x90, 0, 0,    3, 0,    0,    3};
  EXPECT_FALSE(hevc::ParseDecoderConfiguration(annexB));
  // An array that says it holds a unit longer than the record.
  Bytes longUnit = fixed;
  // The array count is raised to one, so that the appended bytes are read as an array whose unit
  // runs past the record's end.
  longUnit[22] = 1;
  longUnit.insert(longUnit.end(), {0xA1, 0, 1, 0x10, 0x00, 0x42, 0x01});
  EXPECT_FALSE(hevc::ParseDecoderConfiguration(longUnit));
}

// Two libaom encodes, 8-bit and 10-bit 4:2:0, are both expected in profile 0. -cpu-used 8 picks
// libaom's fastest setting of these.
TEST(Av1Config, RecordKeyFrameAndObusSayWhatFfmpegSays) {
  TempDir dir;
  for (const auto& [pixelFormat, bitDepth] :
       std::vector<std::pair<std::string, int>>{{"yuv420p", 8}, {"yuv420p10le", 10}}) {
    SCOPED_TRACE(pixelFormat);
    const std::string file = dir / (pixelFormat + ".mp4");
    Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=96x64:rate=25:duration=0.2", "-pix_fmt", pixelFormat,
            "-c:v", "libaom-av1", "-cpu-used", "8", file});
    const MediaStream stream = ReadMediaStream(file, 'v');
    const auto config = av1::ParseCodecConfiguration(stream.extradata);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->profile, 0);
    EXPECT_EQ(config->bitDepth, bitDepth);
    EXPECT_FALSE(config->monochrome);
    // Subsampling of 1 in both directions is what 4:2:0 states.
    EXPECT_EQ(config->subsamplingX, 1);
    EXPECT_EQ(config->subsamplingY, 1);
    ASSERT_TRUE(config->sequence);
    EXPECT_EQ(config->sequence->width, stream.width);
    EXPECT_EQ(config->sequence->height, stream.height);
    EXPECT_EQ(config->sequence->profile, config->profile);
    EXPECT_EQ(config->sequence->level, config->level);
    EXPECT_EQ(config->sequence->bitDepth, bitDepth);
    EXPECT_EQ(config->sequence->subsamplingX, 1);
    // The first key frame holds the same sequence header.
    const auto inKeyFrame = av1::FindSequenceHeader(stream.packets.at(0).data);
    ASSERT_TRUE(inKeyFrame);
    EXPECT_EQ(inKeyFrame->width, stream.width);
    EXPECT_EQ(inKeyFrame->bitDepth, bitDepth);
    // Every frame is whole OBUs; one byte less is not.
    for (const MediaPacket& packet : stream.packets) {
      EXPECT_TRUE(av1::ObusFill(packet.data));
      EXPECT_FALSE(
          av1::ObusFill(std::span<const std::uint8_t>(packet.data).first(packet.data.size() - 1)));
    }
    // The record without its OBUs is still read; its sequence header cut anywhere is not.
    const auto bare =
        av1::ParseCodecConfiguration(std::span<const std::uint8_t>(stream.extradata).first(4));
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->sequence);
    EXPECT_EQ(bare->bitDepth, bitDepth);
    const auto obus = av1::SplitObus(config->configObus);
    ASSERT_TRUE(obus);
    ASSERT_EQ(obus->at(0).type, av1::kObuSequenceHeader);
    const auto payload = obus->at(0).payload;
    // Sizes run from 0 to two below the payload's length, so for a 12-byte payload the sizes are 0
    // to 10. The prefix one byte short is left unchecked.
    for (std::size_t size = 0; size + 1 < payload.size(); ++size) {
      EXPECT_FALSE(av1::ParseSequenceHeader(payload.first(size))) << size;
    }
  }
  EXPECT_FALSE(av1::ParseCodecConfiguration(Bytes{0x01, 0, 0, 0}));  // no marker bit
  EXPECT_FALSE(av1::ParseCodecConfiguration(Bytes{0x82, 0, 0, 0}));  // version 2
  // Three bytes, fewer than the record's fixed four.
  EXPECT_FALSE(av1::ParseCodecConfiguration(Bytes{0x81, 0, 0}));
  EXPECT_FALSE(av1::SplitObus(Bytes{0x0A, 0x05, 1, 2}));  // a size past the end
  EXPECT_FALSE(av1::SplitObus(Bytes{0x8A, 0x00}));        // the forbidden bit
  // The size here is coded in nine leb128 bytes, more than AV1 allows.
  EXPECT_FALSE(av1::SplitObus(Bytes{0x12, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0}));
}

TEST(VpConfig, Vp9RecordAndKeyFramesSayWhatFfmpegSays) {
  TempDir dir;
  // For VP9 at 8 and 10 bits, the configuration is read with and without its 4-byte
  // version-and-flags prefix, and both readings must agree.
  for (const VideoSource which : {VideoSource::kVp9, VideoSource::kVp9TenBit}) {
    const MediaSource source = MakeVideoSource(dir, which);
    const PixelFormat format = PixelFormatOf(source.stream.pixelFormat);
    SCOPED_TRACE(source.stream.pixelFormat);
    // ffmpeg's MP4 box: version 1 and flags, then the record.
    const auto boxed = vp::ParseCodecConfiguration(source.configuration);
    ASSERT_TRUE(boxed);
    EXPECT_TRUE(boxed->boxPrefix);
    EXPECT_EQ(boxed->profile, source.stream.profile);
    EXPECT_EQ(boxed->bitDepth, format.bitDepth);
    EXPECT_LE(boxed->chromaSubsampling, vp::k420Colocated);
    const auto bare =
        vp::ParseCodecConfiguration(std::span<const std::uint8_t>(source.configuration).subspan(4));
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->boxPrefix);
    EXPECT_EQ(bare->profile, boxed->profile);
    EXPECT_EQ(bare->level, boxed->level);
    EXPECT_EQ(bare->bitDepth, boxed->bitDepth);
    // The key frames state the picture size; the others do not.
    int keyFrames = 0;
    for (const MediaPacket& packet : source.stream.packets) {
      const auto key = vp::ParseVp9KeyFrame(packet.data);
      // Each packet must parse as a key frame exactly when ffmpeg marks it as key.
      EXPECT_EQ(key.has_value(), packet.key);
      if (key) {
        ++keyFrames;
        EXPECT_EQ(key->width, source.stream.width);
        EXPECT_EQ(key->height, source.stream.height);
        EXPECT_EQ(key->profile, source.stream.profile);
        EXPECT_EQ(key->bitDepth, format.bitDepth);
      }
    }
    // At least two key frames, so later key frames are checked and not only the first.
    EXPECT_GE(keyFrames, 2);
    // Eight bytes of a key frame are too few to read its size from.
    EXPECT_FALSE(vp::ParseVp9KeyFrame(
        std::span<const std::uint8_t>(source.stream.packets.at(0).data).first(8)));
  }
  EXPECT_FALSE(vp::ParseCodecConfiguration(Bytes{0, 10, 0x90, 1, 1, 1, 0, 0}));     // 9 bits
  EXPECT_FALSE(vp::ParseCodecConfiguration(Bytes{0, 10, 0x82, 1, 1, 1, 0, 2, 7}));  // data cut
  // Seven bytes: the two-byte size of the initialization data is cut short.
  EXPECT_FALSE(vp::ParseCodecConfiguration(Bytes{0, 10, 0x82, 1, 1, 1, 0}));
}

TEST(VpConfig, Vp8KeyFramesSayTheSize) {
  TempDir dir;
  const MediaSource source = MakeVideoSource(dir, VideoSource::kVp8);
  int keyFrames = 0;
  for (const MediaPacket& packet : source.stream.packets) {
    // As with VP9, a packet parses as a key frame exactly when ffmpeg marks it as key, and its
    // size must match the stream's.
    const auto key = vp::ParseVp8KeyFrame(packet.data);
    EXPECT_EQ(key.has_value(), packet.key);
    if (key) {
      ++keyFrames;
      EXPECT_EQ(key->width, source.stream.width);
      EXPECT_EQ(key->height, source.stream.height);
    }
  }
  EXPECT_GE(keyFrames, 2);
  // Nine bytes of a key frame are too few, so parsing must fail.
  EXPECT_FALSE(vp::ParseVp8KeyFrame(
      std::span<const std::uint8_t>(source.stream.packets.at(0).data).first(9)));
  // The record that FLV writers put before VP8 reads as one.
  EXPECT_TRUE(vp::ParseCodecConfiguration(source.configuration));
}

}  // namespace
}  // namespace tunelift::testing

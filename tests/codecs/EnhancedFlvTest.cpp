// The enhanced FLV headers: every packet type, ModEx prefixes of any length, command frames, the
// three multitrack kinds and the classic codec id 12, as the test writer lays them out; the bytes
// of a few laid out by hand from the format's description; and bytes that lie.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "codecs/EnhancedFlv.h"
#include "tests/codecs/Amf0Fixtures.h"
#include "tests/support/EnhancedFlvTags.h"

namespace tunelift::testing {
namespace {

using eflv::EnhancedHeader;
using eflv::TrackPacket;

struct Walked {
  std::optional<EnhancedHeader> header;
  std::vector<TrackPacket> packets;
  bool damaged = false;
  bool unknown = false;
};

Walked Walk(const Bytes& body, bool video) {
  Walked walked;
  walked.header = video ? eflv::ParseVideoHeader(body) : eflv::ParseAudioHeader(body);
  if (!walked.header) {
    return walked;
  }
  eflv::TrackWalk walk(body, *walked.header, video);
  while (const auto packet = walk.Next()) {
    // Every payload lies within the body.
    EXPECT_GE(packet->payload.data(), body.data());
    EXPECT_LE(packet->payload.data() + packet->payload.size(), body.data() + body.size());
    walked.packets.push_back(*packet);
  }
  walked.damaged = walk.Damaged();
  walked.unknown = walk.Unknown();
  return walked;
}

Bytes Of(std::span<const std::uint8_t> bytes) {
  return Bytes(bytes.begin(), bytes.end());
}

// A track as a case expects it.
struct Expected {
  int trackId;
  std::uint32_t fourCc;
  int compositionTime;
  Bytes payload;
};

struct HeaderCase {
  const char* name;
  bool video;
  Bytes body;
  int frameType;
  int packetType;
  std::optional<std::uint32_t> nanoseconds;
  std::optional<int> multitrack;
  std::vector<Expected> tracks;
  friend void PrintTo(const HeaderCase& c, std::ostream* out) { *out << c.name; }
};

const std::uint32_t kHvc1 = FourCcOf("hvc1");
const std::uint32_t kAv01 = FourCcOf("av01");
const std::uint32_t kVp09 = FourCcOf("vp09");
const std::uint32_t kAvc1 = FourCcOf("avc1");
const std::uint32_t kOpus = FourCcOf("Opus");
const std::uint32_t kFlac = FourCcOf("fLaC");
const Bytes kRecord = {1, 2, 3, 4, 5};
const Bytes kFrame = {0, 0, 0, 2, 0x26, 0x01};

std::vector<HeaderCase> HeaderCases() {
  const Bytes longData(300, 0xAB);  // a prefix that takes the 16-bit size
  return {
      {"SequenceStart",
       true,
       EnhancedVideo(1, 0, kHvc1, kRecord),
       1,
       0,
       {},
       {},
       {{0, kHvc1, 0, kRecord}}},
      {"CodedFramesWithCompositionTime",
       true,
       EnhancedVideo(2, 1, kHvc1, WithCompositionTime(-40, kFrame)),
       2,
       1,
       {},
       {},
       {{0, kHvc1, -40, kFrame}}},
      {"CodedFramesOfAv1HaveNoCompositionTime",
       true,
       EnhancedVideo(1, 1, kAv01, kFrame),
       1,
       1,
       {},
       {},
       {{0, kAv01, 0, kFrame}}},
      {"CodedFramesX",
       true,
       EnhancedVideo(2, 3, kAvc1, kFrame),
       2,
       3,
       {},
       {},
       {{0, kAvc1, 0, kFrame}}},
      {"SequenceEnd", true, EnhancedVideo(1, 2, kVp09, {}), 1, 2, {}, {}, {{0, kVp09, 0, {}}}},
      {"MetadataWithTheCommandFrameTypeIsNoCommand",
       true,
       EnhancedVideo(5, 4, kHvc1, kRecord),
       5,
       4,
       {},
       {},
       {{0, kHvc1, 0, kRecord}}},
      {"Mpeg2TsSequenceStart",
       true,
       EnhancedVideo(1, 5, kAv01, kRecord),
       1,
       5,
       {},
       {},
       {{0, kAv01, 0, kRecord}}},
      {"ModExNanosecondOffset",
       true,
       EnhancedVideo(2, 1, kHvc1, WithCompositionTime(80, kFrame), {NanosecondOffset(999999)}),
       2,
       1,
       999999,
       {},
       {{0, kHvc1, 80, kFrame}}},
      {"ModExLongAndUnknownThenOffset",
       true,
       EnhancedVideo(1, 3, kHvc1, kFrame, {{longData, 3}, NanosecondOffset(1234)}),
       1,
       3,
       1234,
       {},
       {{0, kHvc1, 0, kFrame}}},
      {"MultitrackOneTrack",
       true,
       EnhancedVideoMultitrack(1, Multitrack::kOneTrack, 1, kHvc1,
                               {{3, 0, WithCompositionTime(0, kFrame)}}),
       1,
       1,
       {},
       0,
       {{3, kHvc1, 0, kFrame}}},
      {"MultitrackManyTracks",
       true,
       EnhancedVideoMultitrack(
           2, Multitrack::kManyTracks, 1, kHvc1,
           {{0, 0, WithCompositionTime(40, kFrame)}, {1, 0, WithCompositionTime(-40, kRecord)}},
           {NanosecondOffset(5)}),
       2,
       1,
       5,
       1,
       {{0, kHvc1, 40, kFrame}, {1, kHvc1, -40, kRecord}}},
      {"MultitrackManyCodecs",
       true,
       EnhancedVideoMultitrack(1, Multitrack::kManyTracksManyCodecs, 0, 0,
                               {{0, kHvc1, kRecord}, {1, kAv01, kFrame}, {7, kVp09, {}}}),
       1,
       0,
       {},
       2,
       {{0, kHvc1, 0, kRecord}, {1, kAv01, 0, kFrame}, {7, kVp09, 0, {}}}},
      {"AudioSequenceStart",
       false,
       EnhancedAudio(0, kOpus, kRecord),
       0,
       0,
       {},
       {},
       {{0, kOpus, 0, kRecord}}},
      {"AudioCodedFramesWithModEx",
       false,
       EnhancedAudio(1, kFlac, kFrame, {NanosecondOffset(7)}),
       0,
       1,
       7,
       {},
       {{0, kFlac, 0, kFrame}}},
      {"AudioMultichannelConfig",
       false,
       EnhancedAudio(4, kOpus, MultichannelConfigPayload(1, 2, {}, 3)),
       0,
       4,
       {},
       {},
       {{0, kOpus, 0, MultichannelConfigPayload(1, 2, {}, 3)}}},
      {"AudioMultitrackManyCodecs",
       false,
       EnhancedAudioMultitrack(Multitrack::kManyTracksManyCodecs, 1, 0,
                               {{0, kOpus, kFrame}, {2, kFlac, kRecord}}),
       0,
       1,
       {},
       2,
       {{0, kOpus, 0, kFrame}, {2, kFlac, 0, kRecord}}},
      {"AudioMultitrackManyTracks",
       false,
       EnhancedAudioMultitrack(Multitrack::kManyTracks, 1, kOpus, {{0, 0, kFrame}, {1, 0, {}}}),
       0,
       1,
       {},
       1,
       {{0, kOpus, 0, kFrame}, {1, kOpus, 0, {}}}},
  };
}

class HeaderVariants : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderVariants, ReadAsWritten) {
  const HeaderCase& c = GetParam();
  const Walked walked = Walk(c.body, c.video);
  ASSERT_TRUE(walked.header);
  EXPECT_EQ(walked.header->frameType, c.frameType);
  EXPECT_EQ(walked.header->packetType, c.packetType);
  EXPECT_EQ(walked.header->modEx.nanosecondOffset, c.nanoseconds);
  EXPECT_EQ(walked.header->multitrack, c.multitrack);
  EXPECT_FALSE(walked.header->command);
  EXPECT_FALSE(walked.damaged);
  EXPECT_FALSE(walked.unknown);
  ASSERT_EQ(walked.packets.size(), c.tracks.size());
  for (std::size_t i = 0; i < c.tracks.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(walked.packets[i].trackId, c.tracks[i].trackId);
    EXPECT_EQ(walked.packets[i].fourCc, c.tracks[i].fourCc);
    EXPECT_EQ(walked.packets[i].packetType, c.packetType);
    EXPECT_EQ(walked.packets[i].compositionTimeMs, c.tracks[i].compositionTime);
    EXPECT_EQ(Of(walked.packets[i].payload), c.tracks[i].payload);
    EXPECT_FALSE(walked.packets[i].cutShort);
  }
  // Cut at every byte: never a read past the cut, and never more than was there: a header that
  // cannot be read, or the whole tracks before the cut and then damage (or a last track with
  // less payload, or cut short).
  for (std::size_t size = 0; size < c.body.size(); ++size) {
    SCOPED_TRACE(size);
    const Bytes cut(c.body.begin(), c.body.begin() + static_cast<std::ptrdiff_t>(size));
    const Walked part = Walk(cut, c.video);
    ASSERT_LE(part.packets.size(), c.tracks.size());
    for (std::size_t i = 0; i + 1 < part.packets.size(); ++i) {
      EXPECT_EQ(Of(part.packets[i].payload), c.tracks[i].payload);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EnhancedFlv, HeaderVariants, ::testing::ValuesIn(HeaderCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The test writer lays the bytes out as the format describes them (and so the reader reads
// them): checked once by hand for each layout.
TEST(EnhancedFlvBytes, LaidOutAsTheFormatDescribesThem) {
  // Video, key frame, coded frames of hvc1 at -2 ms: 1 001 0001, "hvc1", SI24, data.
  EXPECT_EQ(EnhancedVideo(1, 1, kHvc1, WithCompositionTime(-2, {0xAA})),
            (Bytes{0x91, 'h', 'v', 'c', '1', 0xFF, 0xFF, 0xFE, 0xAA}));
  // A ModEx prefix of three bytes of type 0 before coded frames X: packet type 7, size - 1,
  // data, type << 4 | packet type.
  EXPECT_EQ(EnhancedVideo(2, 3, kAv01, {0xBB}, {NanosecondOffset(0x0F4240)}),
            (Bytes{0xA7, 2, 0x0F, 0x42, 0x40, 0x03, 'a', 'v', '0', '1', 0xBB}));
  // A command frame: 1 101 0000, the command.
  EXPECT_EQ(EnhancedVideoCommand(1), (Bytes{0xD0, 0x01}));
  // Audio, many tracks of Opus: 1001 0101, 0001 0001, "Opus", then id, UI24 size, bytes.
  EXPECT_EQ(EnhancedAudioMultitrack(Multitrack::kManyTracks, 1, kOpus, {{4, 0, {0xCC, 0xDD}}}),
            (Bytes{0x95, 0x11, 'O', 'p', 'u', 's', 4, 0, 0, 2, 0xCC, 0xDD}));
  // HEVC under the classic id 12: 0001 1100, packet type, SI24.
  EXPECT_EQ(ClassicAvcStyle(1, 12, 1, 33, {0xEE}), (Bytes{0x1C, 0x01, 0, 0, 33, 0xEE}));
  // A prefix of 300 bytes takes the escape 255 and a 16-bit size - 1.
  const Bytes longPrefix = EnhancedAudio(1, kFlac, {}, {{Bytes(300, 0), 2}});
  EXPECT_EQ(Bytes(longPrefix.begin(), longPrefix.begin() + 4), (Bytes{0x97, 0xFF, 0x01, 0x2B}));
  EXPECT_EQ(longPrefix[4 + 300], 0x21);
}

TEST(EnhancedFlv, CommandFrames) {
  for (const Bytes& body : {EnhancedVideoCommand(0), EnhancedVideoCommand(1, 1),
                            EnhancedVideoCommand(1, 6, {NanosecondOffset(1)})}) {
    const Walked walked = Walk(body, true);
    ASSERT_TRUE(walked.header);
    EXPECT_TRUE(walked.header->command);
    EXPECT_EQ(walked.header->frameType, eflv::kFrameCommand);
    EXPECT_EQ(walked.header->commandByte, body.back());
    EXPECT_TRUE(walked.packets.empty());
    EXPECT_FALSE(walked.unknown);
    EXPECT_FALSE(walked.damaged);
  }
  // A command frame that ends before its command byte is a command all the same.
  const Walked bare = Walk({0xD1}, true);
  ASSERT_TRUE(bare.header);
  EXPECT_TRUE(bare.header->command);
  EXPECT_FALSE(bare.header->commandByte);
}

TEST(EnhancedFlv, UnknownPacketTypesAndKindsAreReadNoFurther) {
  // Video packet type 9, audio packet types 3 and 6: nothing known follows.
  for (const auto& [body, video] : std::vector<std::pair<Bytes, bool>>{
           {{0x99, 'h', 'v', 'c', '1', 1, 2}, true},
           {{0x93, 'O', 'p', 'u', 's'}, false},
           {{0x96}, false},
       }) {
    const Walked walked = Walk(body, video);
    ASSERT_TRUE(walked.header);
    EXPECT_EQ(walked.header->fourCc, 0u);
    EXPECT_TRUE(walked.unknown);
    EXPECT_TRUE(walked.packets.empty());
  }
  // A reserved multitrack kind (3).
  const Walked reserved = Walk({0x96, 0x31, 'h', 'v', 'c', '1', 0, 0, 0, 1, 9}, true);
  ASSERT_TRUE(reserved.header);
  EXPECT_EQ(reserved.header->multitrack, 3);
  EXPECT_TRUE(reserved.unknown);
  EXPECT_TRUE(reserved.packets.empty());
  // Tracks of an unknown packet type in a multitrack packet are walked (their sizes say where
  // they end), each with the packet type as it is.
  const Walked unknownTracks =
      Walk(EnhancedVideoMultitrack(1, Multitrack::kManyTracks, 9, kHvc1, {{0, 0, {1}}, {1, 0, {}}}),
           true);
  ASSERT_EQ(unknownTracks.packets.size(), 2u);
  EXPECT_EQ(unknownTracks.packets[0].packetType, 9);
  EXPECT_FALSE(eflv::KnownVideoPacketType(9));
}

TEST(EnhancedFlv, BytesThatLie) {
  // A ModEx prefix whose size runs past the end; a prefix without the byte after it.
  EXPECT_FALSE(eflv::ParseVideoHeader(Bytes{0x97, 0x05, 1, 2}));
  EXPECT_FALSE(eflv::ParseAudioHeader(Bytes{0x97, 0x00, 1}));
  EXPECT_FALSE(eflv::ParseAudioHeader(Bytes{0x97, 0xFF, 0xFF}));  // 16-bit size cut short
  // A FourCC cut short.
  EXPECT_FALSE(eflv::ParseVideoHeader(Bytes{0x90, 'h', 'v', 'c'}));
  EXPECT_FALSE(eflv::ParseAudioHeader(Bytes{0x90, 'O', 'p'}));
  // Multitrack inside multitrack, ModEx inside multitrack.
  EXPECT_FALSE(eflv::ParseVideoHeader(Bytes{0x96, 0x16, 'h', 'v', 'c', '1'}));
  EXPECT_FALSE(eflv::ParseAudioHeader(Bytes{0x95, 0x17, 'O', 'p', 'u', 's'}));
  // A track size past the end: the tracks before it are whole, then the walk is damaged.
  Bytes body = EnhancedVideoMultitrack(1, Multitrack::kManyTracks, 1, kHvc1,
                                       {{0, 0, WithCompositionTime(0, kFrame)}, {1, 0, kFrame}});
  body[body.size() - kFrame.size() - 1] += 1;  // the second size, one byte too many
  const Walked lying = Walk(body, true);
  ASSERT_EQ(lying.packets.size(), 1u);
  EXPECT_EQ(Of(lying.packets[0].payload), kFrame);
  EXPECT_TRUE(lying.damaged);
  // Coded frames of hvc1 without the whole composition time: cut short, no payload.
  const Walked cut = Walk({0x91, 'h', 'v', 'c', '1', 0, 0}, true);
  ASSERT_EQ(cut.packets.size(), 1u);
  EXPECT_TRUE(cut.packets[0].cutShort);
  EXPECT_TRUE(cut.packets[0].payload.empty());
  // Not enhanced at all.
  EXPECT_FALSE(eflv::ParseVideoHeader(Bytes{0x17, 0, 0, 0, 0}));
  EXPECT_FALSE(eflv::ParseAudioHeader(Bytes{0xAF, 1}));
  EXPECT_FALSE(eflv::ParseVideoHeader(Bytes{}));
}

TEST(EnhancedFlv, ClassicCodecId12IsHevcAsEnhancedTagsCarryIt) {
  for (const int packetType : {0, 1, 2}) {
    SCOPED_TRACE(packetType);
    const Bytes payload = packetType == 2 ? Bytes{} : kFrame;
    const Bytes body = ClassicAvcStyle(2, 12, packetType, packetType == 1 ? -80 : 0, payload);
    const auto classic = eflv::ParseClassicAvcStyle(body);
    const Bytes enhanced = EnhancedVideo(
        2, packetType, kHvc1, packetType == 1 ? WithCompositionTime(-80, payload) : payload);
    const Walked walked = Walk(enhanced, true);
    ASSERT_TRUE(classic);
    ASSERT_EQ(walked.packets.size(), 1u);
    EXPECT_EQ(classic->frameType, 2);
    EXPECT_EQ(classic->codecId, eflv::kClassicCodecHevc);
    EXPECT_EQ(classic->packet.fourCc, walked.packets[0].fourCc);
    EXPECT_EQ(classic->packet.packetType, walked.packets[0].packetType);
    EXPECT_EQ(classic->packet.compositionTimeMs, walked.packets[0].compositionTimeMs);
    EXPECT_EQ(Of(classic->packet.payload), Of(walked.packets[0].payload));
  }
  // H.264's id 7 reads the same way, as avc1; other ids, packet types past 2 and short bodies
  // are not H.264-style packets.
  EXPECT_EQ(eflv::ParseClassicAvcStyle(ClassicAvcStyle(1, 7, 0, 0, {}))->packet.fourCc, kAvc1);
  EXPECT_FALSE(eflv::ParseClassicAvcStyle(ClassicAvcStyle(1, 4, 1, 0, kFrame)));
  EXPECT_FALSE(eflv::ParseClassicAvcStyle(ClassicAvcStyle(1, 12, 3, 0, kFrame)));
  EXPECT_FALSE(eflv::ParseClassicAvcStyle(Bytes{0x1C, 1, 0, 0}));
}

TEST(EnhancedFlv, MultichannelConfigurations) {
  const auto custom = eflv::ParseMultichannelConfig(MultichannelConfigPayload(2, 3, {0, 1, 3}));
  ASSERT_TRUE(custom);
  EXPECT_EQ(custom->channels, 3);
  EXPECT_EQ(custom->mapping, (std::vector<std::uint8_t>{0, 1, 3}));
  const auto native = eflv::ParseMultichannelConfig(MultichannelConfigPayload(1, 6, {}, 0x3F));
  ASSERT_TRUE(native);
  EXPECT_EQ(native->channelFlags, 0x3Fu);
  EXPECT_EQ(eflv::ParseMultichannelConfig(MultichannelConfigPayload(0, 2))->channels, 2);
  EXPECT_FALSE(eflv::ParseMultichannelConfig(Bytes{2, 3, 0, 1}));     // mapping cut short
  EXPECT_FALSE(eflv::ParseMultichannelConfig(Bytes{1, 6, 0, 0, 0}));  // flags cut short
  EXPECT_FALSE(eflv::ParseMultichannelConfig(Bytes{0}));
}

TEST(EnhancedFlv, ColourInfoOfAMetadataPacket) {
  Amf0Bytes amf;
  amf.String("colorInfo").Object();
  amf.Name("colorConfig").Object();
  amf.Name("bitDepth").Number(10).Name("colorPrimaries").Number(9);
  amf.Name("transferCharacteristics").Number(16).Name("matrixCoefficients").Number(9);
  amf.End();
  amf.Name("hdrCll").Object();
  amf.Name("maxFall").Number(400).Name("maxCLL").Number(1000);
  amf.End();
  amf.Name("hdrMdcv").Object();
  amf.Name("maxLuminance").Number(1000).Name("minLuminance").Number(0.005);
  amf.End();
  amf.End();
  const auto colour = eflv::ParseColourInfo(amf.bytes());
  ASSERT_TRUE(colour);
  EXPECT_EQ(colour->bitDepth, 10);
  EXPECT_EQ(colour->colourPrimaries, 9);
  EXPECT_EQ(colour->transferCharacteristics, 16);
  EXPECT_EQ(colour->matrixCoefficients, 9);
  EXPECT_EQ(colour->maxFall, 400);
  EXPECT_EQ(colour->maxCll, 1000);
  EXPECT_EQ(colour->maxLuminance, 1000);
  EXPECT_EQ(colour->minLuminance, 0.005);
  // Another name, or colour info of Undefined (a reset), is no colour info.
  EXPECT_FALSE(eflv::ParseColourInfo(Amf0Bytes().String("onMetaData").Number(1).bytes()));
  EXPECT_FALSE(eflv::ParseColourInfo(
      Amf0Bytes().String("colorInfo").Marker(amf0::kMarkerUndefined).bytes()));
}

}  // namespace
}  // namespace tunelift::testing

// The AudioSpecificConfig, the ADTS header made from it and the format caption, from
// configurations written out bit by bit.
#include <gtest/gtest.h>

#include "codecs/AacConfig.h"
#include "tests/codecs/CodecFiles.h"
#include "tests/video/VideoFiles.h"

namespace tunelift::testing {
namespace {

using aac::AdtsParametersFor;
using aac::ParseAudioSpecificConfig;

Bytes HeaderBytes(const aac::AdtsParameters& adts, std::size_t payloadLength) {
  const auto header = aac::AdtsHeader(adts, payloadLength);
  return header ? Bytes(header->begin(), header->end()) : Bytes{};
}

aac::AdtsParameters AdtsFor(std::string_view bits) {
  const auto config = ParseAudioSpecificConfig(BitString(bits));
  EXPECT_TRUE(config.has_value()) << bits;
  return config ? AdtsParametersFor(*config) : aac::AdtsParameters{};
}

// A 5.1 program config element inside a config of channel configuration 0 at 48 kHz: front
// centre (a single channel element) and front pair, a back pair, one LFE, no comment. In the
// config it starts at bit 16 and ends at bit 69, so 3 bits of alignment follow it.
constexpr std::string_view kFivePointOneConfig =
    "00010 0011 0000 000"                      // LC, 48 kHz, channel configuration 0, GA
    "0000 01 0011 0010 0000 0001 01 000 0000"  // tag, type, rate, 2 front, 1 back, 1 LFE
    "0 0 0 00000 10000 10001 0000"             // no mixdowns, the elements
    "000 00000000";                            // alignment, no comment
// The same element in a raw data block: its id first, then 56 bits: no alignment bits.
constexpr std::string_view kFivePointOneElement =
    "101 0000 01 0011 0010 0000 0001 01 000 0000 0 0 0 00000 10000 10001 0000 00000000";

struct AdtsCase {
  const char* name;
  const char* config;  // the AudioSpecificConfig as bits
  const char* header;  // the ADTS header for 100 bytes of raw data
  unsigned adjustments;
  const char* caption;
  friend void PrintTo(const AdtsCase& c, std::ostream* out) { *out << c.config; }
};

class AdtsFromConfig : public ::testing::TestWithParam<AdtsCase> {};

TEST_P(AdtsFromConfig, HeaderAdjustmentsAndCaption) {
  const AdtsCase& c = GetParam();
  const auto config = ParseAudioSpecificConfig(BitString(c.config));
  ASSERT_TRUE(config.has_value());
  const aac::AdtsParameters adts = AdtsParametersFor(*config);
  EXPECT_EQ(HeaderBytes(adts, 100), Hex(c.header));
  EXPECT_EQ(adts.adjustments, c.adjustments);
  EXPECT_EQ(aac::FormatCaption(*config), c.caption);
}

constexpr unsigned kSbrPs = aac::kAdtsExplicitSbrPs;
constexpr unsigned kObjectType = aac::kAdtsObjectType;
constexpr unsigned kFrequency = aac::kAdtsExplicitFrequency;

INSTANTIATE_TEST_SUITE_P(
    Aac, AdtsFromConfig,
    ::testing::Values(
        AdtsCase{"LowComplexity", "00010 0100 0010 000", "FFF150800D7FFC", 0, "44.100 Hz, Stereo"},
        // ffmpeg's encoder says "no SBR" in a sync extension: nothing to adjust.
        AdtsCase{"SbrAbsent", "00010 0111 0001 000 01010110111 00101 0 000", "FFF15C400D7FFC", 0,
                 "22.050 Hz, Mono"},
        AdtsCase{"CutSyncExtension", "00010 0100 0010 000 01010110111 00101", "FFF150800D7FFC", 0,
                 "44.100 Hz, Stereo"},
        AdtsCase{"Main", "00001 0011 0001 000", "FFF10C400D7FFC", 0, "48.000 Hz, Mono"},
        AdtsCase{"Ssr", "00011 1000 0111 000", "FFF1A1C00D7FFC", 0, "16.000 Hz, 8 Channels"},
        AdtsCase{"Ltp", "00100 0101 0110 000", "FFF1D5800D7FFC", 0, "32.000 Hz, 6 Channels"},
        AdtsCase{"Index12", "00010 1100 0001 000", "FFF170400D7FFC", 0, "7.350 Hz, Mono"},
        // Explicit SBR/PS: the header describes the core, the caption what plays.
        AdtsCase{"HierarchicalSbr", "00101 0110 0010 0011 00010 000", "FFF158800D7FFC", kSbrPs,
                 "48.000 Hz, Stereo"},
        AdtsCase{"HierarchicalSbrExplicitRate",
                 "00101 0110 0010 1111 000000001011101110000000 00010 000", "FFF158800D7FFC",
                 kSbrPs, "48.000 Hz, Stereo"},
        AdtsCase{"HierarchicalPs", "11101 0110 0001 0011 00010 000", "FFF158400D7FFC", kSbrPs,
                 "48.000 Hz, Stereo"},
        AdtsCase{"SyncExtensionSbr", "00010 0111 0010 000 01010110111 00101 1 0100",
                 "FFF15C800D7FFC", kSbrPs, "44.100 Hz, Stereo"},
        AdtsCase{"SyncExtensionSbrPs", "00010 0111 0001 000 01010110111 00101 1 0100 10101001000 1",
                 "FFF15C400D7FFC", kSbrPs, "44.100 Hz, Stereo"},
        // Object types above 4: AAC LC.
        AdtsCase{"EscapedLowDelay", "11111 000111 0011 0010", "FFF14C800D7FFC", kObjectType,
                 "48.000 Hz, Stereo"},
        AdtsCase{"ErrorResilientLc", "10001 0100 0010 000 00", "FFF150800D7FFC", kObjectType,
                 "44.100 Hz, Stereo"},
        // Explicit frequencies: exact ones keep their index, others take the index of their
        // decoder tables.
        AdtsCase{"Explicit44100", "00010 1111 000000001010110001000100 0010 000", "FFF150800D7FFC",
                 0, "44.100 Hz, Stereo"},
        AdtsCase{"Explicit44056", "00010 1111 000000001010110000011000 0010 000", "FFF150800D7FFC",
                 kFrequency, "44.056 Hz, Stereo"},
        AdtsCase{"Explicit9000", "00010 1111 000000000010001100101000 0001 000", "FFF16C400D7FFC",
                 kFrequency, "9.000 Hz, Mono"},
        AdtsCase{"Explicit100000", "00010 1111 000000011000011010100000 0010 000", "FFF140800D7FFC",
                 kFrequency, "100.000 Hz, Stereo"},
        AdtsCase{"Frames960", "00010 0011 0010 100", "FFF14C800D7FFC", aac::kAdtsFrameLength960,
                 "48.000 Hz, Stereo"},
        AdtsCase{"ProgramConfig", kFivePointOneConfig.data(), "FFF14C000D7FFC", 0,
                 "48.000 Hz, 6 Channels"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AacConfig, DamagedOrCutConfigsGiveNothing) {
  const char* const kDamaged[] = {
      "",
      "00010 010",                                     // one byte
      "00000 0100 0010 000",                           // object type 0
      "00010 1101 0010 000",                           // reserved frequency index 13
      "00010 1110 0010 000",                           // and 14
      "00010 1111 000000000000000000000000 0010 000",  // a frequency of 0
      "00010 0100 1000 000",                           // channel configuration 8
      "00010 1111 00000000 10101100 0",                // cut in the frequency
      "00010 0100 0010 0 1 0",                         // cut in the core coder delay
      "00101 0110 0010 0011",                          // cut before SBR's core type
      "00101 0110 0010 1101 00010 000",                // reserved SBR frequency index
      "00101 0110 0010 0011 00000 000",                // SBR over object type 0
      "11111 000111 0011 0000",  // channel configuration 0 in a config not read here
  };
  for (const char* bits : kDamaged) {
    EXPECT_FALSE(ParseAudioSpecificConfig(BitString(bits)).has_value()) << bits;
  }
  // A program config element cut short, at every length.
  const Bytes whole = BitString(kFivePointOneConfig);
  for (std::size_t size = 0; size < whole.size(); ++size) {
    EXPECT_FALSE(ParseAudioSpecificConfig(std::span(whole).first(size)).has_value()) << size;
  }
}

TEST(AacConfig, FrameLengthCountsTheHeaderAndStopsAt13Bits) {
  const aac::AdtsParameters adts = AdtsFor("00010 0100 0010 000");
  EXPECT_EQ(HeaderBytes(adts, 0), Hex("FFF1508000FFFC"));
  EXPECT_EQ(HeaderBytes(adts, 8184), Hex("FFF15083FFFFFC"));  // 8191 bytes in all
  EXPECT_EQ(HeaderBytes(adts, 8185), Bytes{});

  aac::AdtsFramer framer(adts);
  EXPECT_FALSE(framer.Accepts(0));
  EXPECT_TRUE(framer.Accepts(8184));
  EXPECT_FALSE(framer.Accepts(8185));
  const auto prefix = framer.Prefix(1);
  EXPECT_EQ(Bytes(prefix.begin(), prefix.end()), Hex("FFF15080011FFC"));
}

TEST(AacConfig, ProgramConfigElementGoesIntoTheFirstFrameOnly) {
  const aac::AdtsParameters adts = AdtsFor(kFivePointOneConfig);
  const Bytes element = BitString(kFivePointOneElement);
  ASSERT_EQ(adts.programConfigElement, element);

  aac::AdtsFramer framer(adts);
  EXPECT_TRUE(framer.Accepts(8191 - 7 - element.size()));
  EXPECT_FALSE(framer.Accepts(8192 - 7 - element.size()));
  const auto first = framer.Prefix(100);
  EXPECT_EQ(Bytes(first.begin(), first.end()), Concat(Hex("FFF14C000E7FFC"), element));
  EXPECT_TRUE(framer.Accepts(8184));
  const auto second = framer.Prefix(100);
  EXPECT_EQ(Bytes(second.begin(), second.end()), Hex("FFF14C000D7FFC"));
}

}  // namespace
}  // namespace tunelift::testing

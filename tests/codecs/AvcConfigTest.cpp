// The AVC configuration record, the picture size from its first SPS, and the composition time
// offset: SPS written field by field, records put together by hand, and what libx264 makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "codecs/AvcConfig.h"
#include "tests/codecs/CodecFiles.h"
#include "tests/support/Workspace.h"
#include "tests/video/VideoFiles.h"

namespace tunelift::testing {
namespace {

constexpr std::uint8_t kSpsHeader = 0x67;  // nal_ref_idc 3, type 7
// The same nal_ref_idc 3 with NAL type 8, a picture parameter set; tests put it where an SPS
// header is expected so the parser must refuse it.
constexpr std::uint8_t kPpsHeader = 0x68;

// The fields a test varies when writing an SPS; the defaults give a Baseline picture of 11 by 9
// macroblocks (176x144) with picture order type 0 and no cropping.
struct SpsFields {
  int profile = 66;
  int chromaFormat = 1;  // written only for the profiles that carry it
  bool separateColourPlanes = false;
  bool scalingLists = false;
  int pocType = 0;
  std::int64_t pocOffset = 0;  // offset_for_non_ref_pic of picture order type 1
  int widthInMbs = 11;
  int heightInMapUnits = 9;
  bool frameMbsOnly = true;
  std::array<int, 4> crop = {0, 0, 0, 0};  // left, right, top, bottom
};

// In this writer only these profiles get chroma_format_idc and the fields after it; 66 and 77 go
// straight from the SPS id to log2_max_frame_num.
bool CarriesChroma(int profile) {
  return profile == 100 || profile == 122 || profile == 244;
}

// Writes seq_parameter_set_data in stream order with fixed values for everything the cases do not
// vary, then wraps it in a NAL unit with the SPS header; the parser under test reads that whole
// unit.
Bytes Sps(const SpsFields& f) {
  BitWriter bits;
  // profile_idc, a zero byte of constraint flags, level_idc 30 (which DisplayedSize expects back),
  // then seq_parameter_set_id 0.
  bits.Put(static_cast<std::uint64_t>(f.profile), 8).Put(0, 8).Put(30, 8).Ue(0);
  if (CarriesChroma(f.profile)) {
    bits.Ue(static_cast<std::uint64_t>(f.chromaFormat));
    if (f.chromaFormat == 3) {
      bits.Put(f.separateColourPlanes ? 1 : 0, 1);
    }
    // bit_depth_luma_minus8 and bit_depth_chroma_minus8 both 0, the transform bypass flag off,
    // then seq_scaling_matrix_present_flag.
    bits.Ue(0).Ue(0).Put(0, 1).Put(f.scalingLists ? 1 : 0, 1);
    if (f.scalingLists) {
      // Six 4x4 lists and two or, for 4:4:4, six 8x8 lists; the first six read 16 scales, the rest
      // 64.
      const int lists = f.chromaFormat == 3 ? 12 : 8;
      for (int i = 0; i < lists; ++i) {
        bits.Put(1, 1);  // seq_scaling_list_present_flag
        if (i % 2 == 0) {
          bits.Se(5).Se(-3).Se(100).Se(-110);  // 13, 10, 110, then 0: the list ends early
        } else {
          // Starting from 8 with delta 1 the scale runs 9, 10 and on to at most 72, never 0 modulo
          // 256, so no list ends early and the parser must read every delta.
          for (int j = 0; j < (i < 6 ? 16 : 64); ++j) {
            bits.Se(1);  // every scale read
          }
        }
      }
    }
  }
  bits.Ue(0).Ue(static_cast<std::uint64_t>(f.pocType));  // log2_max_frame_num_minus4
  if (f.pocType == 0) {
    // log2_max_pic_order_cnt_lsb_minus4.
    bits.Ue(2);
  } else if (f.pocType == 1) {
    // delta_pic_order_always_zero_flag 0, offset_for_non_ref_pic, offset_for_top_to_bottom_field,
    // a cycle of two frames and their two offset_for_ref_frame values.
    bits.Put(0, 1).Se(f.pocOffset).Se(-f.pocOffset).Ue(2).Se(f.pocOffset).Se(1);
  }
  bits.Ue(4).Put(0, 1);  // max_num_ref_frames, gaps
  // pic_width_in_mbs_minus1 and pic_height_in_map_units_minus1; with field coding a map unit is
  // two macroblock rows, so 34 units are 1088 lines.
  bits.Ue(static_cast<std::uint64_t>(f.widthInMbs - 1))
      .Ue(static_cast<std::uint64_t>(f.heightInMapUnits - 1));
  bits.Put(f.frameMbsOnly ? 1 : 0, 1);
  if (!f.frameMbsOnly) {
    // mb_adaptive_frame_field_flag, present only without frame_mbs_only.
    bits.Put(1, 1);
  }
  bits.Put(1, 1);  // direct_8x8_inference_flag
  // frame_cropping_flag is set only when some offset is nonzero; the four offsets follow as ue(v)
  // in left, right, top, bottom order.
  const bool cropping = f.crop != std::array<int, 4>{0, 0, 0, 0};
  bits.Put(cropping ? 1 : 0, 1);
  if (cropping) {
    for (const int offset : f.crop) {
      bits.Ue(static_cast<std::uint64_t>(offset));
    }
  }
  bits.Put(0, 1).Trailing();  // no VUI
  return NalUnit(kSpsHeader, bits.bytes());
}

struct SpsCase {
  const char* name;
  SpsFields fields;
  int width;
  int height;
  friend void PrintTo(const SpsCase& c, std::ostream* out) { *out << c.name; }
};

class SpsSize : public ::testing::TestWithParam<SpsCase> {};

// Checks the size, profile, level and frame coding read back, then every shorter prefix of the
// same unit.
TEST_P(SpsSize, DisplayedSize) {
  const SpsCase& c = GetParam();
  const Bytes nal = Sps(c.fields);
  const auto sps = avc::ParseSequenceParameterSet(nal);
  ASSERT_TRUE(sps.has_value());
  EXPECT_EQ(sps->width, c.width);
  EXPECT_EQ(sps->height, c.height);
  EXPECT_EQ(sps->profile, c.fields.profile);
  EXPECT_EQ(sps->level, 30);
  EXPECT_EQ(sps->frameMbsOnly, c.fields.frameMbsOnly);

  // A cut SPS gives nothing or, when only bits after the size are missing, the same size.
  for (std::size_t size = 0; size < nal.size(); ++size) {
    const auto cut = avc::ParseSequenceParameterSet(std::span(nal).first(size));
    if (cut) {
      EXPECT_EQ(cut->width, c.width) << size;
      EXPECT_EQ(cut->height, c.height) << size;
    }
  }
}

// The default crop of {} is all zeros, so no cropping fields are written.
SpsFields Fields(int profile, int chroma, int widthMbs, int heightUnits,
                 std::array<int, 4> crop = {}) {
  SpsFields f;
  f.profile = profile;
  f.chromaFormat = chroma;
  f.widthInMbs = widthMbs;
  f.heightInMapUnits = heightUnits;
  f.crop = crop;
  return f;
}

// Takes a captureless lambda as a function pointer and applies it to a copy, so a case can change
// one field inline.
SpsFields With(SpsFields f, void (*change)(SpsFields&)) {
  change(f);
  return f;
}

// Crop offsets count in chroma units: High1080 is 68 rows of 16, 1088, less 4 times 2 lines in
// 4:2:0, 1080; Chroma422 crops 7 single lines from 368 for 361; 4:4:4, separate planes and
// monochrome crop single pixels, so Monochrome is 112 less 12, 100; Fields crops 2 times 4 lines
// from 1088.
INSTANTIATE_TEST_SUITE_P(
    Avc, SpsSize,
    ::testing::Values(
        SpsCase{"Baseline", Fields(66, 1, 11, 9), 176, 144},
        SpsCase{"High1080", Fields(100, 1, 120, 68, {0, 0, 0, 4}), 1920, 1080},
        SpsCase{"ScalingLists",
                With(Fields(100, 1, 80, 45), [](SpsFields& f) { f.scalingLists = true; }), 1280,
                720},
        SpsCase{"Chroma444OddSize", Fields(244, 3, 21, 16, {0, 15, 0, 13}), 321, 243},
        SpsCase{
            "Chroma444ScalingLists",
            With(Fields(244, 3, 21, 16, {1, 2, 3, 4}), [](SpsFields& f) { f.scalingLists = true; }),
            333, 249},
        SpsCase{"SeparateColourPlanes",
                With(Fields(244, 3, 10, 10, {1, 0, 0, 1}),
                     [](SpsFields& f) { f.separateColourPlanes = true; }),
                159, 159},
        SpsCase{"Chroma422", Fields(122, 2, 40, 23, {0, 0, 0, 7}), 640, 361},
        SpsCase{"Monochrome", Fields(100, 0, 7, 7, {0, 12, 0, 12}), 100, 100},
        SpsCase{"Fields",
                With(Fields(77, 1, 120, 34, {0, 0, 0, 2}),
                     [](SpsFields& f) { f.frameMbsOnly = false; }),
                1920, 1080},
        SpsCase{"PictureOrderType1",
                With(Fields(66, 1, 11, 9),
                     [](SpsFields& f) {
                       f.pocType = 1;
                       f.pocOffset = std::int64_t{1} << 20;  // long runs of zero bits
                     }),
                176, 144},
        SpsCase{"PictureOrderType2",
                With(Fields(66, 1, 20, 15, {0, 0, 0, 0}), [](SpsFields& f) { f.pocType = 2; }), 320,
                240}),
    [](const auto& info) { return std::string(info.param.name); });

// With one unit of bottom crop at 4:2:0 the height is 144 less 2, 142, which is read back only if
// the escapes are removed before the fields are decoded.
TEST(AvcConfig, EmulationPreventionBytesAreRemoved) {
  SpsFields f = Fields(66, 1, 11, 9, {0, 0, 0, 1});
  f.pocType = 1;
  f.pocOffset = std::int64_t{1} << 20;
  const Bytes nal = Sps(f);
  const Bytes escape = {0, 0, 3};
  ASSERT_NE(std::search(nal.begin(), nal.end(), escape.begin(), escape.end()), nal.end())
      << "the SPS needs emulation prevention for this test";
  const auto sps = avc::ParseSequenceParameterSet(nal);
  ASSERT_TRUE(sps.has_value());
  EXPECT_EQ(sps->height, 142);
}

TEST(AvcConfig, DamagedSequenceParameterSetsGiveNothing) {
  const Bytes good = Sps(Fields(66, 1, 11, 9));
  Bytes notSps = good;
  // A PPS header on an otherwise good SPS body.
  notSps[0] = kPpsHeader;
  Bytes forbiddenBit = good;
  // The forbidden_zero_bit of the NAL header.
  forbiddenBit[0] |= 0x80;
  SpsFields pocType3 = Fields(66, 1, 11, 9);
  pocType3.pocType = 3;
  // At 4:2:0 a bottom crop of 72 takes 144 lines, the whole height; 45 plus 44 on the sides takes
  // 178 of 176 pixels; 4096 macroblocks are 65536 pixels wide.
  const Bytes cases[] = {
      {},
      notSps,
      forbiddenBit,
      Sps(Fields(66, 1, 11, 9, {0, 0, 0, 72})),   // cropped to nothing
      Sps(Fields(66, 1, 11, 9, {45, 44, 0, 0})),  // more than the width
      Sps(Fields(100, 4, 11, 9)),                 // chroma format 4
      Sps(pocType3),
      Sps(Fields(66, 1, 4096, 9)),  // far wider than any level
  };
  for (const Bytes& nal : cases) {
    EXPECT_FALSE(avc::ParseSequenceParameterSet(nal).has_value()) << ::testing::PrintToString(nal);
  }
}

// A record: version 1, profile, compatibility, level, the length size, then the lists.
Bytes Record(const std::vector<Bytes>& sps, const std::vector<Bytes>& pps,
             std::uint8_t lengthSizeMinusOne = 3) {
  // Byte 4 keeps six reserved 1 bits above lengthSizeMinusOne, byte 5 three reserved 1 bits above
  // the SPS count, which holds only five bits.
  Bytes record = {1,
                  100,
                  0,
                  40,
                  static_cast<std::uint8_t>(0xFC | lengthSizeMinusOne),
                  static_cast<std::uint8_t>(0xE0 | sps.size())};
  for (const Bytes& nal : sps) {
    // Each parameter set goes in with a 16-bit big-endian length before it.
    record.push_back(static_cast<std::uint8_t>(nal.size() >> 8));
    record.push_back(static_cast<std::uint8_t>(nal.size()));
    record.insert(record.end(), nal.begin(), nal.end());
  }
  // The PPS count takes a whole byte.
  record.push_back(static_cast<std::uint8_t>(pps.size()));
  for (const Bytes& nal : pps) {
    record.push_back(static_cast<std::uint8_t>(nal.size() >> 8));
    record.push_back(static_cast<std::uint8_t>(nal.size()));
    record.insert(record.end(), nal.begin(), nal.end());
  }
  return record;
}

TEST(AvcConfig, RecordWithItsListsAndTheFirstSpsSize) {
  const Bytes first = Sps(Fields(100, 1, 120, 68, {0, 0, 0, 4}));
  const Bytes second = Sps(Fields(66, 1, 11, 9));
  const Bytes pps1 = {kPpsHeader, 0xEB, 0xE3, 0xCB};
  const Bytes pps2 = {kPpsHeader, 0xCE, 0x38, 0x80};
  // The extension of the high profiles after the lists is not read.
  const Bytes record = Concat(Record({first, second}, {pps1, pps2}, 1), {0xFD, 0xF8, 0xF8, 0});
  const auto config = avc::ParseDecoderConfiguration(record);
  ASSERT_TRUE(config.has_value());
  // Profile 100 and level 40 come from the record's own bytes: the second SPS is Baseline and both
  // SPS carry level 30.
  EXPECT_EQ(config->profile, 100);
  EXPECT_EQ(config->level, 40);
  // A lengthSizeMinusOne of 1 gives lengths of 2 bytes.
  EXPECT_EQ(config->nalLengthSize, 2);
  EXPECT_EQ(config->sequenceParameterSets, (std::vector<Bytes>{first, second}));
  EXPECT_EQ(config->pictureParameterSets, (std::vector<Bytes>{pps1, pps2}));
  EXPECT_EQ(config->first.width, 1920);
  EXPECT_EQ(config->first.height, 1080);

  // Without picture parameter sets (they may come with the frames).
  EXPECT_TRUE(avc::ParseDecoderConfiguration(Record({first}, {})).has_value());
}

TEST(AvcConfig, DamagedRecordsGiveNothing) {
  const Bytes sps = Sps(Fields(66, 1, 11, 9));
  const Bytes pps = {kPpsHeader, 0xEB, 0xE3, 0xCB};
  const Bytes whole = Record({sps}, {pps});
  Bytes version0 = whole;
  version0[0] = 0;
  Bytes spsPastTheEnd = whole;
  // Byte 7 is the low byte of the first SPS length, so that length reaches past the record's end.
  spsPastTheEnd[7] = static_cast<std::uint8_t>(whole.size());
  Bytes emptySps = Record({Bytes{}}, {pps});
  const Bytes cases[] = {
      version0,
      spsPastTheEnd,
      emptySps,
      Record({}, {pps}),                         // no SPS
      Record({Bytes{kPpsHeader, 1, 2}}, {pps}),  // the first "SPS" is not one
  };
  for (const Bytes& record : cases) {
    EXPECT_FALSE(avc::ParseDecoderConfiguration(record).has_value())
        << ::testing::PrintToString(record);
  }
  // Cut anywhere, up to the last byte of the last list.
  for (std::size_t size = 0; size < whole.size(); ++size) {
    EXPECT_FALSE(avc::ParseDecoderConfiguration(std::span(whole).first(size)).has_value()) << size;
  }
}

// FLV video tag bodies: a frame type and codec byte, packet type 1, then a 24-bit big-endian
// signed offset; 0xFFFFD8 is -40, 0x800000 is -8388608, bytes after it are ignored and a body with
// fewer than five bytes gives nothing.
TEST(AvcConfig, CompositionTimeOffsetIsSigned24Bit) {
  const struct {
    Bytes body;
    std::optional<std::int32_t> offset;
  } cases[] = {
      {{0x17, 1, 0x00, 0x00, 0x00}, 0},        {{0x27, 1, 0x00, 0x00, 0x50, 0xAA}, 80},
      {{0x27, 1, 0x01, 0x02, 0x03}, 0x010203}, {{0x27, 1, 0x7F, 0xFF, 0xFF}, 8388607},
      {{0x27, 1, 0xFF, 0xFF, 0xD8}, -40},      {{0x27, 1, 0x80, 0x00, 0x00}, -8388608},
      {{0x27, 1, 0x00, 0x00}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(avc::CompositionTimeOffset(c.body), c.offset) << ::testing::PrintToString(c.body);
  }
}

// Records that libx264 writes, through ffmpeg's FLV muxer, at sizes that need cropping, with
// each chroma format, and with field coding.
TEST(AvcConfig, SizesOfRecordsThatLibx264Makes) {
#ifdef _WIN32
  GTEST_SKIP() << "ffmpeg makes these streams: a program of the Linux build, not run under Wine";
#endif
  const struct {
    const char* size;
    const char* pixelFormat;
    const char* extra;
    int width;
    int height;
  } cases[] = {
      {"1920x1080", "yuv420p", "", 1920, 1080},
      {"176x144", "yuv420p", "", 176, 144},
      {"350x198", "yuv420p", "", 350, 198},
      {"321x243", "yuv444p", "", 321, 243},
      {"640x361", "yuv422p", "", 640, 361},
      {"200x202", "gray", "", 200, 202},
      {"1920x1080", "yuv420p", "interlaced=1", 1920, 1080},
  };
  TempDir dir;
  // Each case encodes one frame of ffmpeg's lavfi test source to FLV and reads the AVC record from
  // its tags.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.size) + " " + c.pixelFormat + " " + c.extra);
    const std::string flv = dir / "sps.flv";
    std::vector<std::string> arguments = {
        "-f",        "lavfi",  "-i",       std::string("testsrc=size=") + c.size,
        "-frames:v", "1",      "-pix_fmt", c.pixelFormat,
        "-c:v",      "libx264"};
    // Options for libx264 are passed only when the case has any.
    if (*c.extra != '\0') {
      arguments.insert(arguments.end(), {"-x264-params", c.extra});
    }
    arguments.push_back(flv);
    Ffmpeg(arguments);
    const AvcStream stream = AvcStreamOf(ReadFlvTags(ReadFileBytes(flv)));
    const auto config = avc::ParseDecoderConfiguration(stream.record);
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(config->first.width, c.width);
    EXPECT_EQ(config->first.height, c.height);
    // Only the interlaced case codes fields.
    EXPECT_EQ(config->first.frameMbsOnly, *c.extra == '\0');
    // The records that libx264 writes here carry 4-byte NAL lengths and one PPS.
    EXPECT_EQ(config->nalLengthSize, 4);
    EXPECT_EQ(config->pictureParameterSets.size(), 1u);
  }
}

}  // namespace
}  // namespace tunelift::testing

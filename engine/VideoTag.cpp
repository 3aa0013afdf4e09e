// The video tag handler: analyses the first video tag of a run (codec, frame size), decides the
// video section, and hands every video tag to the AVI writer as one frame.
#include <charconv>
#include <string>

#include "engine/ExtractorView.h"
#include "engine/FlvFormat.h"
#include "engine/modFLVReader.h"
#include "writers/OutputPolicy.h"
#include "writers/modAVIWriter.h"

namespace tunelift::modFLVReader {

std::int32_t VideoFrameType = 0;
std::int32_t VideoCodecId = 0;
std::int32_t PictureSize = 0;

namespace {

constexpr std::string_view kNotSupportedWarning =
    "The video format of this FLV file is not supported. Switching to Dummy mode (skip "
    "extracting video)";

struct FrameSize {
  std::int32_t width;
  std::int32_t height;
};

// Sizes of the H.263 picture size codes 2 to 6.
constexpr FrameSize kH263Sizes[] = {{352, 288}, {176, 144}, {128, 96}, {320, 240}, {160, 120}};

// Picture header bit positions, counted from 1 at the most significant bit of body byte 1.
constexpr int kPictureSizeBit = 31;
constexpr int kSizeFieldBit = 34;

void TakeFrameByte() {
  const std::uint8_t b = TagBuffer[0];
  VideoFrameType = b >> 4;
  VideoCodecId = b & 0x0F;
}

// Bits `count` characters long from 1-based `position` of the picture header text.
std::int32_t BitsAt(const std::string& bits, int position, int count) {
  return BitsToLong(
      bits.substr(static_cast<std::size_t>(position - 1), static_cast<std::size_t>(count)));
}

void ReadH263PictureSize() {
  std::string pictureBits;
  for (int i = 1; i <= 9; ++i) {
    pictureBits += ByteToBits(TagBuffer[static_cast<std::size_t>(i)]);
  }
  PictureSize = BitsAt(pictureBits, kPictureSizeBit, 3);
  using modAVIWriter::VideoHeight;
  using modAVIWriter::VideoWidth;
  switch (PictureSize) {
    case 0:
      VideoWidth = BitsAt(pictureBits, kSizeFieldBit, 8);
      VideoHeight = BitsAt(pictureBits, kSizeFieldBit + 8, 8);
      break;
    case 1:
      VideoWidth =
          BitsAt(pictureBits, kSizeFieldBit, 8) * 256 + BitsAt(pictureBits, kSizeFieldBit + 8, 8);
      VideoHeight = BitsAt(pictureBits, kSizeFieldBit + 16, 8) * 256 +
                    BitsAt(pictureBits, kSizeFieldBit + 24, 8);
      break;
    case 7:
      break;  // no size
    default:
      VideoWidth = kH263Sizes[PictureSize - 2].width;
      VideoHeight = kH263Sizes[PictureSize - 2].height;
      break;
  }
}

void RefuseVideo() {
  View().ShowMessage({std::string(kNotSupportedWarning), "Warning", MessageIcon::kExclamation,
                      MessageButtons::kOk});
  VideoDummy = true;
}

void AnalyseFirstVideoTag() {
  using modAVIWriter::VideoHeight;
  using modAVIWriter::VideoWidth;
  TakeFrameByte();
  switch (VideoCodecId) {
    case flv::kCodecSorensonH263:
      View().SetCaption(Label::kVideoCodec, "Sorenson H.263");
      modAVIWriter::VideoFourCC = "FLV1";
      break;
    case flv::kCodecScreenVideo:
      View().SetCaption(Label::kVideoCodec, "Screen Video");
      RefuseVideo();
      break;
    case flv::kCodecVp6:
      View().SetCaption(Label::kVideoCodec, "On2 VP6");
      modAVIWriter::VideoFourCC = "FLV4";
      break;
    case flv::kCodecVp6Alpha:
      View().SetCaption(Label::kVideoCodec, "On2 VP6 with alpha channel");
      modAVIWriter::VideoFourCC = "FLV4";
      break;
    case flv::kCodecScreenVideo2:
      View().SetCaption(Label::kVideoCodec, "Screen Video version 2");
      RefuseVideo();
      break;
    default:
      // No fourcc fits these codecs (H.264 among them): an AVI would declare the wrong one.
      RefuseVideo();
      break;
  }

  std::int32_t horizontalAdjustment = 0;
  std::int32_t verticalAdjustment = 0;
  switch (VideoCodecId) {
    case flv::kCodecSorensonH263:
      ReadH263PictureSize();
      break;
    case flv::kCodecVp6:
    case flv::kCodecVp6Alpha: {
      // VP6 with alpha carries a three-byte offset of the alpha data before the VP6 data.
      const std::size_t sizeBytes = VideoCodecId == flv::kCodecVp6 ? 5 : 8;
      VideoWidth = TagBuffer[sizeBytes] * 16;
      VideoHeight = TagBuffer[sizeBytes + 1] * 16;
      horizontalAdjustment = TagBuffer[1] >> 4;
      verticalAdjustment = TagBuffer[1] & 0x0F;
      break;
    }
    default:
      break;
  }

  std::string format = std::to_string(VideoWidth + horizontalAdjustment) + "x" +
                       std::to_string(VideoHeight + verticalAdjustment);
  if (horizontalAdjustment != 0 || verticalAdjustment != 0) {
    format += " (crop to " + std::to_string(VideoWidth) + "x" + std::to_string(VideoHeight) + ")";
  }
  View().SetCaption(Label::kVideoFormat, format);

  modAVIWriter::OpenAVI();
  modAVIWriter::WriteAVIHeader();
}

void CountFrame() {
  switch (VideoFrameType) {
    case flv::kFrameKey:
      ++KeyFrameCount;
      break;
    case flv::kFrameInter:
      ++InterFrameCount;
      break;
    case flv::kFrameDisposable:
      ++DisposableFrameCount;
      break;
    default:
      break;
  }
}

// Runs for every video tag; appending to the cleared text reuses its storage.
void BuildFramesText() {
  const auto number = [](std::int32_t value) {
    char digits[12];
    FramesText.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
  };
  FramesText.clear();
  number(KeyFrameCount);
  FramesText += " K, ";
  number(InterFrameCount);
  FramesText += " I";
  if (VideoCodecId == flv::kCodecSorensonH263) {
    FramesText += ", ";
    number(DisposableFrameCount);
    FramesText += " DI";
  }
}

}  // namespace

std::string ByteToBits(std::uint8_t value) {
  std::string bits(8, '0');
  for (int i = 0; i < 8; ++i) {
    if (value & (0x80 >> i)) {
      bits[static_cast<std::size_t>(i)] = '1';
    }
  }
  return bits;
}

std::int32_t BitsToLong(const std::string& bits) {
  std::uint32_t value = 0;
  std::uint32_t weight = 1;
  for (auto it = bits.rbegin(); it != bits.rend(); ++it, weight <<= 1) {
    if (*it == '1') {
      value += weight;
    }
  }
  return static_cast<std::int32_t>(value);
}

void ProcessVideoTag() {
  if (!VideoStarted) {
    VideoDummy = View().CheckValue(CheckBox::kVideo) != 1;
    if (VideoDummy) {
      VideoStarted = true;
      return;
    }
    AnalyseFirstVideoTag();
    VideoStarted = true;
  }
  if (VideoDummy) {
    return;
  }
  TakeFrameByte();
  modAVIWriter::WriteAVIFrame();
  if (modAVIWriter::AVISizeLimitReached) {
    return;  // the video section stopped at the size limit: later tags are no frames of it
  }
  CountFrame();
  BuildFramesText();
}

}  // namespace tunelift::modFLVReader

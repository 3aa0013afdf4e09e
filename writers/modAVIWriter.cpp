#include "writers/modAVIWriter.h"

#include <algorithm>
#include <cstring>

#include "engine/ExtractorView.h"
#include "engine/modFLVReader.h"
#include "writers/FrameRate.h"
#include "writers/OutputPolicy.h"

namespace tunelift::modAVIWriter {

platform::OutputFile AVIHandle;
clsDynamicArray FrameTimes;
clsDynamicArray IndexEntries;
std::string VideoFourCC;
std::int32_t VideoWidth = 0;
std::int32_t VideoHeight = 0;
std::int32_t AVIFrameCount = 0;
std::uint32_t AVIMoviSize = 0;
std::uint32_t AVIIndexSize = 0;
std::int32_t AVIRate = 0;
std::int32_t AVIScale = 0;
bool AVISizeLimitReached = false;

namespace {

// Offsets of the header fields that are written or patched.
namespace at {
constexpr std::uint32_t kRiffSize = 0x04;
constexpr std::uint32_t kHdrlSize = 0x10;
constexpr std::uint32_t kAvihSize = 0x1C;
constexpr std::uint32_t kAvihFlags = 0x2C;
constexpr std::uint32_t kTotalFrames = 0x30;
constexpr std::uint32_t kStreams = 0x38;
constexpr std::uint32_t kWidth = 0x40;
constexpr std::uint32_t kHeight = 0x44;
constexpr std::uint32_t kStrlSize = 0x5C;
constexpr std::uint32_t kStrhSize = 0x68;
constexpr std::uint32_t kHandler = 0x70;
constexpr std::uint32_t kScale = 0x80;
constexpr std::uint32_t kRate = 0x84;
constexpr std::uint32_t kLength = 0x8C;
constexpr std::uint32_t kQuality = 0x94;
constexpr std::uint32_t kFrameRight = 0xA0;
constexpr std::uint32_t kFrameBottom = 0xA2;
constexpr std::uint32_t kStrfSize = 0xA8;
constexpr std::uint32_t kBiSize = 0xAC;
constexpr std::uint32_t kBiWidth = 0xB0;
constexpr std::uint32_t kBiHeight = 0xB4;
constexpr std::uint32_t kBiPlanes = 0xB8;
constexpr std::uint32_t kBiBitCount = 0xBA;
constexpr std::uint32_t kBiCompression = 0xBC;
constexpr std::uint32_t kBiSizeImage = 0xC0;
constexpr std::uint32_t kMoviSize = 0xD8;
constexpr std::uint32_t kMovi = 0xDC;
}  // namespace at

constexpr std::uint32_t kAvihFlagHasIndex = 0x10;  // AVIF_HASINDEX
constexpr std::int32_t kIndexFlagKeyFrame = 0x10;  // AVIIF_KEYFRAME
constexpr std::uint32_t kChunkHeaderSize = 8;      // four-character code and size
constexpr std::uint32_t kIndexEntrySize = 16;
constexpr std::uint32_t kRiffSizeBase = kHeaderSize - 8;  // the RIFF size leaves out id and size
constexpr std::uint32_t kFirstChunkOffset = 4;            // counted from the "movi" list type
constexpr std::int64_t kBytesPerPixelInSizeImage = 6;

constexpr char kFrameChunkId[] = "00dc";
constexpr char kIndexChunkId[] = "idx1";

constexpr std::string_view kLimitWarning =
    "The video file %FILE% has reached the size limit of the AVI format.\r\n"
    "The remaining video frames are not extracted.";

void Put32(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    at[i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

void Put16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

void PutFourCC(std::uint8_t* at, std::string_view code) {
  std::memcpy(at, code.data(), 4);
}

// Writes bytes unless the section is in Dummy mode; a refused write is reported once.
void WriteBytes(const std::uint8_t* data, std::size_t size) {
  if (VideoDummy || !AVIHandle.IsOpen()) {
    return;
  }
  if (!AVIHandle.Write(data, size)) {
    ReportWriteFailure(Section::kVideo);
  }
}

void WriteFourCC(std::string_view code) {
  WriteBytes(reinterpret_cast<const std::uint8_t*>(code.data()), 4);
}

void MoveTo(std::uint32_t offset) {
  if (!VideoDummy && AVIHandle.IsOpen() && !AVIHandle.Seek(offset)) {
    ReportWriteFailure(Section::kVideo);
  }
}

void PatchLong(std::uint32_t offset, std::int64_t value) {
  MoveTo(offset);
  WriteLong(value);
}

void PatchShort(std::uint32_t offset, std::int32_t value) {
  MoveTo(offset);
  const std::uint8_t low = static_cast<std::uint8_t>(value & 0xFF);
  const std::uint8_t high = static_cast<std::uint8_t>((value >> 8) & 0xFF);
  WriteBytes(&low, 1);
  WriteBytes(&high, 1);
}

// Number of leading tag body bytes that are FLV's own and not part of the video payload.
std::int32_t LeadingBytes(std::int32_t codecId) {
  switch (codecId) {
    case 4:
      return 2;  // frame byte and size adjustment byte
    case 5:
      return 5;  // frame byte, size adjustment byte and the offset of the alpha data
    default:
      return 1;  // frame byte
  }
}

// True when a chunk of `paddedPayload` bytes and its index entry still fit below 4 GiB.
bool FitsInFile(std::uint64_t paddedPayload) {
  const std::uint64_t frames = static_cast<std::uint64_t>(AVIFrameCount) + 1;
  const std::uint64_t total = kHeaderSize + std::uint64_t{AVIMoviSize} + kChunkHeaderSize +
                              paddedPayload + kChunkHeaderSize + kIndexEntrySize * frames;
  return total <= kMaxFileSize;
}

// Without a video tag in the file the file was never opened; the closing steps then do nothing.
bool Writing() {
  return !VideoDummy && AVIHandle.IsOpen();
}

}  // namespace

std::array<std::uint8_t, kHeaderSize> HeaderTemplate(const std::string& fourCC) {
  std::array<std::uint8_t, kHeaderSize> header{};
  std::uint8_t* h = header.data();
  const std::string_view handler = fourCC == "FLV1" ? "FLV1" : "FLV4";
  PutFourCC(h + 0x00, "RIFF");
  PutFourCC(h + 0x08, "AVI ");
  PutFourCC(h + 0x0C, "LIST");
  Put32(h + at::kHdrlSize, 192);
  PutFourCC(h + 0x14, "hdrl");
  PutFourCC(h + 0x18, "avih");
  Put32(h + at::kAvihSize, 56);
  Put32(h + at::kAvihFlags, kAvihFlagHasIndex);
  Put32(h + at::kStreams, 1);
  PutFourCC(h + 0x58, "LIST");
  Put32(h + at::kStrlSize, 116);
  PutFourCC(h + 0x60, "strl");
  PutFourCC(h + 0x64, "strh");
  Put32(h + at::kStrhSize, 56);
  PutFourCC(h + 0x6C, "vids");
  PutFourCC(h + at::kHandler, handler);
  Put32(h + at::kQuality, 0xFFFFFFFFu);
  PutFourCC(h + 0xA4, "strf");
  Put32(h + at::kStrfSize, 40);
  Put32(h + at::kBiSize, 40);
  Put16(h + at::kBiPlanes, 1);
  Put16(h + at::kBiBitCount, 24);
  PutFourCC(h + at::kBiCompression, handler);
  PutFourCC(h + 0xD4, "LIST");
  PutFourCC(h + at::kMovi, "movi");
  return header;
}

void ResetAVI() {
  AVIHandle.Close();
  VideoWidth = 0;
  VideoHeight = 0;
  AVIFrameCount = 0;
  AVIMoviSize = 0;
  AVISizeLimitReached = false;
  FrameTimes = clsDynamicArray();
  IndexEntries = clsDynamicArray();
}

bool OpenAVI() {
  return OpenSectionFile(Section::kVideo, AVIHandle);
}

void WriteAVIHeader() {
  if (VideoDummy) {
    return;
  }
  const auto header = HeaderTemplate(VideoFourCC);
  WriteBytes(header.data(), header.size());
}

void WriteAVIFrame() {
  using modFLVReader::TagBuffer;
  using modFLVReader::TagSize;
  if (VideoDummy || AVISizeLimitReached) {
    return;
  }
  const std::int32_t leading = LeadingBytes(modFLVReader::VideoCodecId);
  const std::int32_t payload = std::max(TagSize - leading, 0);
  const std::uint32_t padded = static_cast<std::uint32_t>(payload + (payload & 1));
  if (!FitsInFile(padded)) {
    AVISizeLimitReached = true;
    MarkSectionFailed(Section::kVideo);
    View().ShowMessage({FillTemplate(kLimitWarning, "video", SectionPath(Section::kVideo)),
                        "Warning", MessageIcon::kExclamation, MessageButtons::kOk});
    return;
  }
  IndexEntries.Add(modFLVReader::VideoFrameType == 1 ? kIndexFlagKeyFrame : 0);
  IndexEntries.Add(static_cast<std::int32_t>(AVIMoviSize + kFirstChunkOffset));
  IndexEntries.Add(payload);

  WriteFourCC(kFrameChunkId);
  WriteLong(payload);
  WriteBytes(TagBuffer.data() + leading, static_cast<std::size_t>(payload));
  if (payload & 1) {
    const std::uint8_t pad = 0;
    WriteBytes(&pad, 1);
  }
  AVIMoviSize += kChunkHeaderSize + padded;
  ++AVIFrameCount;
}

void WriteAVIIndex() {
  if (!Writing()) {
    return;
  }
  const std::uint32_t entries = static_cast<std::uint32_t>(AVIFrameCount);
  AVIIndexSize = kIndexEntrySize * entries + kChunkHeaderSize;
  WriteFourCC(kIndexChunkId);
  WriteLong(std::int64_t{kIndexEntrySize} * entries);
  for (std::int32_t i = 0; i < AVIFrameCount; ++i) {
    WriteFourCC(kFrameChunkId);
    WriteLong(IndexEntries.GetValue(3 * i));      // flags
    WriteLong(IndexEntries.GetValue(3 * i + 1));  // offset
    WriteLong(IndexEntries.GetValue(3 * i + 2));  // size
  }
}

void FinishAVIHeader() {
  if (!Writing()) {
    return;
  }
  PatchLong(at::kRiffSize, std::int64_t{AVIMoviSize} + AVIIndexSize + kRiffSizeBase);
  PatchLong(at::kTotalFrames, AVIFrameCount);
  PatchLong(at::kWidth, VideoWidth);
  WriteLong(VideoHeight);  // at::kHeight follows directly
  AVIRate = 25;
  AVIScale = 1;
  ComputeFrameRate();
  PatchLong(at::kScale, AVIScale);
  WriteLong(AVIRate);  // at::kRate follows directly
  PatchLong(at::kLength, AVIFrameCount);
  PatchShort(at::kFrameRight, VideoWidth);
  PatchShort(at::kFrameBottom, VideoHeight);
  PatchLong(at::kBiWidth, VideoWidth);
  WriteLong(VideoHeight);  // at::kBiHeight follows directly
  const std::int64_t sizeImage = std::int64_t{VideoWidth} * VideoHeight * kBytesPerPixelInSizeImage;
  PatchLong(
      at::kBiSizeImage,
      sizeImage >= 0 && static_cast<std::uint64_t>(sizeImage) <= kMaxFileSize ? sizeImage : 0);
  PatchLong(at::kMoviSize, std::int64_t{AVIMoviSize} + kFirstChunkOffset);
  static_assert(at::kHeight == at::kWidth + 4 && at::kRate == at::kScale + 4 &&
                at::kBiHeight == at::kBiWidth + 4);
}

void CloseAVIFile() {
  if (!AVIHandle.Close()) {
    ReportWriteFailure(Section::kVideo);
  }
}

void WriteLong(std::int64_t value) {
  if (VideoDummy) {
    return;
  }
  std::uint8_t bytes[4];
  Put32(bytes, static_cast<std::uint32_t>(value));
  WriteBytes(bytes, sizeof bytes);
}

}  // namespace tunelift::modAVIWriter

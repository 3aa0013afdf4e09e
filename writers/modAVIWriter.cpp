#include "writers/modAVIWriter.h"

#include <algorithm>
#include <cstring>

#include "core/ByteOrder.h"
#include "writers/FrameRate.h"

namespace tunelift::modAVIWriter {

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
constexpr std::uint32_t kIndexEntrySize = AviIndex::kEntrySize;
constexpr std::uint32_t kRiffSizeBase = kHeaderSize - 8;  // the RIFF size leaves out id and size
constexpr std::uint32_t kFirstChunkOffset = 4;            // counted from the "movi" list type
constexpr std::int64_t kBytesPerPixelInSizeImage = 6;

constexpr char kFrameChunkId[] = "00dc";
constexpr char kIndexChunkId[] = "idx1";

constexpr std::string_view kLimitWarning =
    "The video file %FILE% has reached the size limit of the AVI format.\r\n"
    "The remaining video frames are not extracted.";

void Put32(std::uint8_t* at, std::uint32_t value) {
  StoreLittleEndian(at, value, 4);
}

void Put16(std::uint8_t* at, std::uint16_t value) {
  StoreLittleEndian(at, value, 2);
}

void PutFourCC(std::uint8_t* at, std::string_view code) {
  std::memcpy(at, code.data(), 4);
}

void WriteFourCC(State& avi, std::string_view code) {
  avi.AVIHandle.Write(reinterpret_cast<const std::uint8_t*>(code.data()), 4);
}

void PatchLong(State& avi, std::uint32_t offset, std::int64_t value) {
  avi.AVIHandle.Seek(offset);
  WriteLong(avi, value);
}

void PatchShort(State& avi, std::uint32_t offset, std::int32_t value) {
  avi.AVIHandle.Seek(offset);
  std::uint8_t bytes[2];
  Put16(bytes, static_cast<std::uint16_t>(value));
  avi.AVIHandle.Write(bytes, sizeof bytes);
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
bool FitsInFile(const State& avi, std::uint64_t paddedPayload) {
  const std::uint64_t frames = static_cast<std::uint64_t>(avi.AVIFrameCount) + 1;
  const std::uint64_t total = kHeaderSize + std::uint64_t{avi.AVIMoviSize} + kChunkHeaderSize +
                              paddedPayload + kChunkHeaderSize + kIndexEntrySize * frames;
  return total <= kMaxFileSize;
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

void ResetAVI(State& avi) {
  avi.AVIHandle.Close();
  avi.VideoWidth = 0;
  avi.VideoHeight = 0;
  avi.AVIFrameCount = 0;
  avi.AVIMoviSize = 0;
  avi.FrameTimes = FrameTimeSamples();
  avi.IndexEntries.Reset(avi.AVIHandle.Files(), std::string(), avi.IndexFramesInMemory);
}

bool OpenAVI(State& avi, std::string_view folder, platform::FileHandle input) {
  // Past a few MiB, the index entries wait in a file next to the AVI.
  avi.IndexEntries.Reset(avi.AVIHandle.Files(), std::string(folder), avi.IndexFramesInMemory);
  return avi.AVIHandle.Open(folder, FileName(Section::kVideo), input);
}

void WriteAVIHeader(State& avi, std::string_view fourCC, std::int32_t width, std::int32_t height) {
  avi.VideoFourCC = fourCC;
  avi.VideoWidth = width;
  avi.VideoHeight = height;
  if (avi.AVIHandle.Dummy()) {
    return;
  }
  const auto header = HeaderTemplate(avi.VideoFourCC);
  avi.AVIHandle.Write(header.data(), header.size());
}

void WriteAVIFrame(State& avi, std::span<const std::uint8_t> body, std::int32_t codecId,
                   std::int32_t frameType) {
  SectionOutput& out = avi.AVIHandle;
  if (out.Dummy() || out.LimitReached()) {
    return;
  }
  const std::size_t leading = static_cast<std::size_t>(LeadingBytes(codecId));
  const std::span<const std::uint8_t> payload =
      body.size() > leading ? body.subspan(leading) : body.subspan(body.size());
  const auto size = static_cast<std::uint32_t>(payload.size());
  const std::uint32_t padded = size + (size & 1);
  if (!FitsInFile(avi, padded)) {
    out.StopAtLimit(kLimitWarning);
    return;
  }
  if (!avi.IndexEntries.Add(frameType == 1 ? kIndexFlagKeyFrame : 0,
                            static_cast<std::int32_t>(avi.AVIMoviSize + kFirstChunkOffset),
                            static_cast<std::int32_t>(size))) {
    out.ReportWriteFailure();  // the index could not be kept: the file could not be finished
    return;
  }

  WriteFourCC(avi, kFrameChunkId);
  WriteLong(avi, size);
  out.Write(payload);
  if (size & 1) {
    const std::uint8_t pad = 0;
    out.Write(&pad, 1);
  }
  avi.AVIMoviSize += kChunkHeaderSize + padded;
  ++avi.AVIFrameCount;
}

void WriteAVIIndex(State& avi) {
  // Without a video tag in the file the file was never opened; the closing steps then do
  // nothing.
  if (!avi.AVIHandle.Writing()) {
    return;
  }
  const auto entries = static_cast<std::uint32_t>(avi.AVIFrameCount);
  avi.AVIIndexSize = kIndexEntrySize * entries + kChunkHeaderSize;
  WriteFourCC(avi, kIndexChunkId);
  WriteLong(avi, std::int64_t{kIndexEntrySize} * entries);
  if (!avi.IndexEntries.WriteTo(avi.AVIHandle)) {
    avi.AVIHandle.ReportWriteFailure();
  }
}

void FinishAVIHeader(State& avi) {
  if (!avi.AVIHandle.Writing()) {
    return;
  }
  PatchLong(avi, at::kRiffSize, std::int64_t{avi.AVIMoviSize} + avi.AVIIndexSize + kRiffSizeBase);
  PatchLong(avi, at::kTotalFrames, avi.AVIFrameCount);
  PatchLong(avi, at::kWidth, avi.VideoWidth);
  WriteLong(avi, avi.VideoHeight);  // at::kHeight follows directly
  const FrameRate rate = ComputeFrameRate(avi.FrameTimes);
  avi.AVIRate = rate.rate;
  avi.AVIScale = rate.scale;
  PatchLong(avi, at::kScale, avi.AVIScale);
  WriteLong(avi, avi.AVIRate);  // at::kRate follows directly
  PatchLong(avi, at::kLength, avi.AVIFrameCount);
  PatchShort(avi, at::kFrameRight, avi.VideoWidth);
  PatchShort(avi, at::kFrameBottom, avi.VideoHeight);
  PatchLong(avi, at::kBiWidth, avi.VideoWidth);
  WriteLong(avi, avi.VideoHeight);  // at::kBiHeight follows directly
  const std::int64_t sizeImage =
      std::int64_t{avi.VideoWidth} * avi.VideoHeight * kBytesPerPixelInSizeImage;
  PatchLong(
      avi, at::kBiSizeImage,
      sizeImage >= 0 && static_cast<std::uint64_t>(sizeImage) <= kMaxFileSize ? sizeImage : 0);
  PatchLong(avi, at::kMoviSize, std::int64_t{avi.AVIMoviSize} + kFirstChunkOffset);
  static_assert(at::kHeight == at::kWidth + 4 && at::kRate == at::kScale + 4 &&
                at::kBiHeight == at::kBiWidth + 4);
}

void CloseAVIFile(State& avi) {
  avi.IndexEntries.Close();
  avi.AVIHandle.Close();
}

void WriteLong(State& avi, std::int64_t value) {
  std::uint8_t bytes[4];
  Put32(bytes, static_cast<std::uint32_t>(value));
  avi.AVIHandle.Write(bytes, sizeof bytes);
}

}  // namespace tunelift::modAVIWriter

/*
 * Writes video.avi in three phases. Open writes the 224-byte header template with the codec's
 * fourcc; each Write appends a "00dc" chunk and stores its key flag, offset and size in the
 * AviIndex. Finish writes idx1 from those entries, then seeks back to patch sizes, counts, picture
 * size and frame rate into the template, and closes the index store and the file. AVIMoviSize and
 * AVIFrameCount are shared by the frame writer, the size check and the patch. The header must be
 * written before any frame, because the template fills the file's first bytes.
 */
#include "writers/modAVIWriter.h"

#include <algorithm>
#include <cstring>

#include "core/ByteOrder.h"
#include "core/FlvFormat.h"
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
// The movi LIST's size field; its "movi" type follows at 0xDC, so frame chunks start at 0xE0,
// which is kHeaderSize.
constexpr std::uint32_t kMoviSize = 0xD8;
constexpr std::uint32_t kMovi = 0xDC;
}  // namespace at

constexpr std::uint32_t kAvihFlagHasIndex = 0x10;  // AVIF_HASINDEX
constexpr std::int32_t kIndexFlagKeyFrame = 0x10;  // AVIIF_KEYFRAME
constexpr std::uint32_t kChunkHeaderSize = 8;      // four-character code and size
constexpr std::uint32_t kIndexEntrySize = AviIndex::kEntrySize;
// The file is 224 + movi chunks + idx1, so its RIFF size is 216 + AVIMoviSize + AVIIndexSize.
constexpr std::uint32_t kRiffSizeBase = kHeaderSize - 8;  // the RIFF size leaves out id and size
// idx1 offsets count from the "movi" type, so the first chunk sits at offset 4.
constexpr std::uint32_t kFirstChunkOffset = 4;            // counted from the "movi" list type
// biSizeImage is width × height × 6, e.g. 320 × 240 gives 460800.
constexpr std::int64_t kBytesPerPixelInSizeImage = 6;

constexpr char kFrameChunkId[] = "00dc";
constexpr char kIndexChunkId[] = "idx1";

void Put32(std::uint8_t* at, std::uint32_t value) {
  StoreLittleEndian(at, value, 4);
}

void Put16(std::uint8_t* at, std::uint16_t value) {
  StoreLittleEndian(at, value, 2);
}

// Copies exactly 4 bytes, so `code` must hold at least four characters.
void PutFourCC(std::uint8_t* at, std::string_view code) {
  std::memcpy(at, code.data(), 4);
}

}  // namespace

void Writer::WriteFourCC(std::string_view code) {
  AVIHandle.Write(reinterpret_cast<const std::uint8_t*>(code.data()), 4);
}

// Leaves the position after the field, so a following WriteLong fills the next field, as
// FinishAVIHeader relies on.
void Writer::PatchLong(std::uint32_t offset, std::int64_t value) {
  AVIHandle.Seek(offset);
  WriteLong(value);
}

void Writer::PatchShort(std::uint32_t offset, std::int32_t value) {
  AVIHandle.Seek(offset);
  std::uint8_t bytes[2];
  Put16(bytes, static_cast<std::uint16_t>(value));
  AVIHandle.Write(bytes, sizeof bytes);
}

// Counts the header, the chunks so far, this chunk with its header, the idx1 header and one index
// entry per frame including this one: the first 100-byte frame gives 224 + 0 + 8 + 100 + 8 +
// kIndexEntrySize.
bool Writer::FitsInFile(std::uint64_t paddedPayload) const {
  const std::uint64_t frames = static_cast<std::uint64_t>(AVIFrameCount) + 1;
  const std::uint64_t total = kHeaderSize + std::uint64_t{AVIMoviSize} + kChunkHeaderSize +
                              paddedPayload + kChunkHeaderSize + kIndexEntrySize * frames;
  return total <= kMaxFileSize;
}

// Any id other than Sorenson H.263 and Screen Video, including an unknown one, gives "FLV4".
std::string_view FourCCOf(int codecId) {
  switch (codecId) {
    case flv::kCodecSorensonH263:
      return "FLV1";
    case flv::kCodecScreenVideo:
      return "FSV1";
    default:
      return "FLV4";
  }
}

// Fields left zero (sizes, counts, scale, rate, dimensions) are patched by FinishAVIHeader. Each
// list and chunk size matches the span up to the next item: hdrl 192 is 0x14 to 0xD4, strl 116 is
// 0x60 to 0xD4, avih and strh 56, strf 40.
std::array<std::uint8_t, kHeaderSize> HeaderTemplate(const std::string& fourCC) {
  std::array<std::uint8_t, kHeaderSize> header{};
  std::uint8_t* h = header.data();
  const std::string_view held = fourCC;
  const std::string_view handler = held == "FLV1" || held == "FSV1" ? held : "FLV4";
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
  // All ones, i.e. −1 as a 32-bit field.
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

Writer::Writer(const WriterEnvironment& where)
    : AVIHandle(where.section),
      FrameTimes(where.frameTimes),
      folder_(where.folder),
      input_(where.input),
      indexFramesInMemory_(where.settings.IndexFramesInMemory) {
  // Reset first with an empty folder; OpenAVI resets it again with the real folder.
  IndexEntries.Reset(AVIHandle.Files(), std::string(), indexFramesInMemory_);
}

void Writer::Open(const StreamParameters& stream) {
  OpenAVI();
  WriteAVIHeader(FourCCOf(stream.codec), stream.width, stream.height);
}

FrameResult Writer::Write(const StreamFrame& frame) {
  WriteAVIFrame(frame.payload, frame.key);
  // A frame at the size limit, and every one after it, is no frame of the file.
  return AVIHandle.LimitReached() ? FrameResult::kStopped : FrameResult::kWritten;
}

void Writer::Finish() {
  WriteAVIIndex();
  FinishAVIHeader();
  CloseAVIFile();
}

bool Writer::OpenAVI() {
  // Past a few MiB, the index entries wait in a file next to the AVI.
  IndexEntries.Reset(AVIHandle.Files(), folder_, indexFramesInMemory_);
  return AVIHandle.Open(folder_, FileName(Section::kVideo), input_);
}

void Writer::WriteAVIHeader(std::string_view fourCC, std::int32_t width, std::int32_t height) {
  VideoFourCC = fourCC;
  VideoWidth = width;
  VideoHeight = height;
  // The stream's fields are kept even without a file, and no header is written.
  if (AVIHandle.Dummy()) {
    return;
  }
  const auto header = HeaderTemplate(VideoFourCC);
  AVIHandle.Write(header.data(), header.size());
}

void Writer::WriteAVIFrame(std::span<const std::uint8_t> payload, bool key) {
  SectionOutput& out = AVIHandle;
  if (out.Dummy() || out.LimitReached()) {
    return;
  }
  // The size is held as 32 bits; FitsInFile keeps the whole file below 4 GiB.
  const auto size = static_cast<std::uint32_t>(payload.size());
  const std::uint32_t padded = size + (size & 1);
  if (!FitsInFile(padded)) {
    out.StopAtLimit(MessageId::kAviSizeLimit);
    return;
  }
  // The entry's offset is this chunk's position from the "movi" type: 4 for the first frame, 4 +
  // 108 = 112 after a 100-byte first frame.
  if (!IndexEntries.Add(key ? kIndexFlagKeyFrame : 0,
                        static_cast<std::int32_t>(AVIMoviSize + kFirstChunkOffset),
                        static_cast<std::int32_t>(size))) {
    out.ReportWriteFailure();  // the index could not be kept: the file could not be finished
    return;
  }

  WriteFourCC(kFrameChunkId);
  WriteLong(size);
  out.Write(payload);
  if (size & 1) {
    const std::uint8_t pad = 0;
    out.Write(&pad, 1);
  }
  // The chunk header and pad byte are counted, so AVIMoviSize always stays even.
  AVIMoviSize += kChunkHeaderSize + padded;
  ++AVIFrameCount;
}

void Writer::WriteAVIIndex() {
  // Without a video tag in the file the file was never opened; the closing steps then do
  // nothing.
  if (!AVIHandle.Writing()) {
    return;
  }
  const auto entries = static_cast<std::uint32_t>(AVIFrameCount);
  // The whole idx1 chunk, header included, for the RIFF size patched next.
  AVIIndexSize = kIndexEntrySize * entries + kChunkHeaderSize;
  WriteFourCC(kIndexChunkId);
  // The chunk's size field leaves out its own 8-byte header.
  WriteLong(std::int64_t{kIndexEntrySize} * entries);
  if (!IndexEntries.WriteTo(AVIHandle)) {
    AVIHandle.ReportWriteFailure();
  }
}

void Writer::FinishAVIHeader() {
  if (!AVIHandle.Writing()) {
    return;
  }
  PatchLong(at::kRiffSize, std::int64_t{AVIMoviSize} + AVIIndexSize + kRiffSizeBase);
  PatchLong(at::kTotalFrames, AVIFrameCount);
  PatchLong(at::kWidth, VideoWidth);
  WriteLong(VideoHeight);  // at::kHeight follows directly
  const FrameRate rate = ComputeFrameRate(FrameTimes);
  AVIRate = rate.rate;
  AVIScale = rate.scale;
  PatchLong(at::kScale, AVIScale);
  WriteLong(AVIRate);  // at::kRate follows directly
  PatchLong(at::kLength, AVIFrameCount);
  PatchShort(at::kFrameRight, VideoWidth);
  PatchShort(at::kFrameBottom, VideoHeight);
  PatchLong(at::kBiWidth, VideoWidth);
  WriteLong(VideoHeight);  // at::kBiHeight follows directly
  // A negative product or one above kMaxFileSize is patched as 0.
  const std::int64_t sizeImage = std::int64_t{VideoWidth} * VideoHeight * kBytesPerPixelInSizeImage;
  PatchLong(
      at::kBiSizeImage,
      sizeImage >= 0 && static_cast<std::uint64_t>(sizeImage) <= kMaxFileSize ? sizeImage : 0);
  // The movi list's size counts its "movi" type as well as the chunks.
  PatchLong(at::kMoviSize, std::int64_t{AVIMoviSize} + kFirstChunkOffset);
  static_assert(at::kHeight == at::kWidth + 4 && at::kRate == at::kScale + 4 &&
                at::kBiHeight == at::kBiWidth + 4);
}

// The index store closes before the AVI itself.
void Writer::CloseAVIFile() {
  IndexEntries.Close();
  AVIHandle.Close();
}

// Keeps the low 32 bits: −1 goes out as FF FF FF FF.
void Writer::WriteLong(std::int64_t value) {
  std::uint8_t bytes[4];
  Put32(bytes, static_cast<std::uint32_t>(value));
  AVIHandle.Write(bytes, sizeof bytes);
}

}  // namespace tunelift::modAVIWriter

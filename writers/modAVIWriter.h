// Writes video.avi: a RIFF AVI with one video stream whose chunks are the video tags' payloads,
// unchanged, followed by an idx1 index. The 224-byte header is written from a template on the
// first video tag and patched in place at the end, when sizes, counts and the rate are known.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "writers/AviIndex.h"
#include "writers/FrameRate.h"
#include "writers/SectionOutput.h"
#include "writers/StreamWriter.h"

namespace tunelift::modAVIWriter {

inline constexpr std::uint32_t kHeaderSize = 224;
// The whole file stays below 4 GiB: its sizes are unsigned 32-bit RIFF fields.
inline constexpr std::uint64_t kMaxFileSize = 0xFFFFFFFFu;

class Writer final : public StreamWriter {
 public:
  explicit Writer(const WriterEnvironment& where);

  // Opens video.avi and writes the header template for the stream's codec and picture size.
  void Open(const StreamParameters& stream) override;
  FrameResult Write(const StreamFrame& frame) override;
  // The index, the header patched with the counts, sizes and the frame rate, and the close.
  void Finish() override;

  bool OpenAVI();
  // Takes the stream's codec and frame size and writes the header template.
  void WriteAVIHeader(std::string_view fourCC, std::int32_t width, std::int32_t height);
  // Writes one frame chunk (a key frame when `key`). A frame that would take the file past
  // 4 GiB is not written: the section stops at the limit.
  void WriteAVIFrame(std::span<const std::uint8_t> payload, bool key);
  void WriteAVIIndex();
  void FinishAVIHeader();
  void CloseAVIFile();
  // Writes the 32-bit two's-complement form of `value`, little-endian.
  void WriteLong(std::int64_t value);

  SectionOutput& AVIHandle;            // the video section
  const FrameTimeSamples& FrameTimes;  // what the frame rate estimate reads of the run
  AviIndex IndexEntries;               // flags, offset and size of every frame chunk
  std::string VideoFourCC;             // "FLV1", "FSV1" or "FLV4"
  std::int32_t VideoWidth = 0;
  std::int32_t VideoHeight = 0;
  std::int64_t AVIFrameCount = 0;
  std::uint32_t AVIMoviSize = 0;   // frame chunks so far: headers, payloads and pad bytes
  std::uint32_t AVIIndexSize = 0;  // the idx1 chunk with its 8-byte header
  std::int32_t AVIRate = 0;
  std::int32_t AVIScale = 0;

 private:
  void PatchLong(std::uint32_t offset, std::int64_t value);
  void PatchShort(std::uint32_t offset, std::int32_t value);
  void WriteFourCC(std::string_view code);
  // True when a chunk of `paddedPayload` bytes and its index entry still fit below 4 GiB.
  bool FitsInFile(std::uint64_t paddedPayload) const;

  std::string folder_;
  platform::FileHandle input_;
  // How many frames' index entries stay in memory before they move to a file.
  std::int64_t indexFramesInMemory_;
};

// The fourcc that video.avi declares for an FLV video codec id: "FLV1" for Sorenson H.263,
// "FSV1" for Screen Video (as ffmpeg's AVI muxer declares it), "FLV4" for VP6 with or without
// alpha channel.
std::string_view FourCCOf(int codecId);

// The header as the template writes it, before the patch: "FLV1" and "FSV1" declared as they
// are, anything else as "FLV4".
std::array<std::uint8_t, kHeaderSize> HeaderTemplate(const std::string& fourCC);

}  // namespace tunelift::modAVIWriter

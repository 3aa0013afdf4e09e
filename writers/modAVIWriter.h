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

namespace tunelift::modAVIWriter {

inline constexpr std::uint32_t kHeaderSize = 224;
// The whole file stays below 4 GiB: its sizes are unsigned 32-bit RIFF fields.
inline constexpr std::uint64_t kMaxFileSize = 0xFFFFFFFFu;

struct State {
  explicit State(SectionOutput& video) : AVIHandle(video) {}

  SectionOutput& AVIHandle;     // the video section
  FrameTimeSamples FrameTimes;  // what the frame rate estimate reads of the video timestamps
  AviIndex IndexEntries;        // flags, offset and size of every frame chunk
  // How many frames' index entries stay in memory before they move to a file.
  std::int64_t IndexFramesInMemory = AviIndex::kFramesInMemory;
  std::string VideoFourCC;  // "FLV1" or "FLV4"
  std::int32_t VideoWidth = 0;
  std::int32_t VideoHeight = 0;
  std::int64_t AVIFrameCount = 0;
  std::uint32_t AVIMoviSize = 0;   // frame chunks so far: headers, payloads and pad bytes
  std::uint32_t AVIIndexSize = 0;  // the idx1 chunk with its 8-byte header
  std::int32_t AVIRate = 0;
  std::int32_t AVIScale = 0;
};

void ResetAVI(State& avi);
bool OpenAVI(State& avi, std::string_view folder, platform::FileHandle input);
// Takes the stream's codec and frame size and writes the header template.
void WriteAVIHeader(State& avi, std::string_view fourCC, std::int32_t width, std::int32_t height);
// Writes one video tag's body as a frame chunk: the payload after the FLV bytes that `codecId`
// puts before it, a key frame when `frameType` is 1. A frame that would take the file past
// 4 GiB is not written: the section stops at the limit.
void WriteAVIFrame(State& avi, std::span<const std::uint8_t> body, std::int32_t codecId,
                   std::int32_t frameType);
void WriteAVIIndex(State& avi);
void FinishAVIHeader(State& avi);
void CloseAVIFile(State& avi);
// Writes the 32-bit two's-complement form of `value`, little-endian.
void WriteLong(State& avi, std::int64_t value);

// The header as the template writes it, before the patch.
std::array<std::uint8_t, kHeaderSize> HeaderTemplate(const std::string& fourCC);

}  // namespace tunelift::modAVIWriter

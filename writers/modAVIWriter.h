// Writes video.avi: a RIFF AVI with one video stream whose chunks are the video tags' payloads,
// unchanged, followed by an idx1 index. The 224-byte header is written from a template on the
// first video tag and patched in place at the end, when sizes, counts and the rate are known.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/BlockFile.h"
#include "writers/clsDynamicArray.h"

namespace tunelift::modAVIWriter {

inline constexpr std::uint32_t kHeaderSize = 224;
// The whole file stays below 4 GiB: its sizes are unsigned 32-bit RIFF fields.
inline constexpr std::uint64_t kMaxFileSize = 0xFFFFFFFFu;

extern platform::OutputFile AVIHandle;
extern clsDynamicArray FrameTimes;    // timestamp of every video tag, in file order
extern clsDynamicArray IndexEntries;  // flags, offset and size of every frame chunk
extern std::string VideoFourCC;       // "FLV1" or "FLV4"; kept from one run to the next
extern std::int32_t VideoWidth;
extern std::int32_t VideoHeight;
extern std::int32_t AVIFrameCount;
extern std::uint32_t AVIMoviSize;   // frame chunks so far: headers, payloads and pad bytes
extern std::uint32_t AVIIndexSize;  // the idx1 chunk with its 8-byte header
extern std::int32_t AVIRate;
extern std::int32_t AVIScale;
extern bool AVISizeLimitReached;  // a frame was refused because the file would pass 4 GiB

void ResetAVI();
bool OpenAVI();
void WriteAVIHeader();
void WriteAVIFrame();
void WriteAVIIndex();
void FinishAVIHeader();
void CloseAVIFile();
// Writes the 32-bit two's-complement form of `value`, little-endian.
void WriteLong(std::int64_t value);

// The header as the template writes it, before the patch.
std::array<std::uint8_t, kHeaderSize> HeaderTemplate(const std::string& fourCC);

}  // namespace tunelift::modAVIWriter

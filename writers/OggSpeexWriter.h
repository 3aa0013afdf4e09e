// Writes audio.ogg for the batch front end's --all-codecs: the Speex frames of the audio tags in
// an Ogg Speex stream. The first page holds a Speex header made from what FLV states of Speex
// (wideband, 16 kHz, mono; one frame in every packet), the second a comment header; then every
// frame goes as a packet of its own, its bits unchanged (see codecs/Speex.h), the pages' granule
// positions counting 320 samples a frame. The last page carries the end-of-stream flag.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codecs/Speex.h"
#include "writers/OggPageWriter.h"
#include "writers/StreamWriter.h"

namespace tunelift::modOggWriter {

inline constexpr std::string_view kFileName = "audio.ogg";
// The serial number of the stream's one logical bitstream: fixed, so that the same input gives
// the same file.
inline constexpr std::uint32_t kSerialNumber = 0x544C4654;
class Writer final : public StreamWriter {
 public:
  explicit Writer(const WriterEnvironment& where);

  // Opens audio.ogg and writes the two header pages.
  void Open(const StreamParameters& stream) override;
  // Every whole frame of the tag as a packet; bits after them that are no whole frame (damage)
  // are left out.
  FrameResult Write(const StreamFrame& frame) override;
  // The last page with the end-of-stream flag, then the close.
  void Finish() override;

  std::uint64_t Frames() const { return granule_ / speex::kWidebandFrameSamples; }

 private:
  SectionOutput& out_;  // the audio section
  std::string folder_;
  platform::FileHandle input_;
  OggPageWriter pages_;
  speex::PacketFrames frames_;
  std::vector<std::uint8_t> packet_;  // one frame as a packet
  std::uint64_t granule_ = 0;         // samples up to the end of the last packet
};

}  // namespace tunelift::modOggWriter

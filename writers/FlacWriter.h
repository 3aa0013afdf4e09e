// Writes audio.flac: "fLaC", the STREAMINFO block of the stream's sequence start (marked as the
// only metadata block), then the FLAC frames of the stream unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "codecs/FlacStreamInfo.h"
#include "writers/StreamWriter.h"

namespace tunelift {

class FlacWriter final : public StreamWriter {
 public:
  static constexpr std::string_view kFileName = "audio.flac";
  explicit FlacWriter(const WriterEnvironment& where, std::string_view fileName = kFileName);

  // Opens the file and writes its header from `stream.configuration`, the sequence start.
  // Without a STREAMINFO that can be read nothing is opened (a FLAC file cannot start without
  // one), and every frame is left out.
  void Open(const StreamParameters& stream) override;
  // A STREAMINFO of the same rate, channels and sample size changes nothing (the file keeps the
  // first); another one ends the file here, with a warning.
  void ChangeConfiguration(const StreamParameters& stream) override;
  // A packet that is not whole FLAC frames (cut short, or damaged: a CRC that is wrong) is left
  // out; decoders would reject it.
  FrameResult Write(const StreamFrame& frame) override;
  void Finish() override;

  const std::optional<flac::StreamInfo>& StreamInfo() const { return info_; }

 private:
  SectionOutput& out_;
  std::string folder_;
  std::string fileName_;
  platform::FileHandle input_;
  std::optional<flac::StreamInfo> info_;
  bool stopped_ = false;
};

}  // namespace tunelift

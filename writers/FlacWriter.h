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
  // Shown once when a STREAMINFO of another rate, channel count or sample size comes in the
  // middle of the stream.
  static constexpr std::string_view kConfigurationChanged =
      "The FLAC configuration of the FLV file changes in the middle of the audio.\r\nThe audio "
      "file %FILE% holds the frames before the change; the remaining audio frames are not "
      "extracted.";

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

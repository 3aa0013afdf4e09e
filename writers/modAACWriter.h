// Writes audio.aac for the batch front end's --all-codecs: an ADTS stream, each raw AAC frame of
// the audio tags unchanged behind a 7-byte header made from the AudioSpecificConfig of the
// sequence header tag.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "codecs/AacConfig.h"
#include "writers/StreamWriter.h"

namespace tunelift::modAACWriter {

inline constexpr std::string_view kFileName = "audio.aac";

class Writer final : public StreamWriter {
 public:
  explicit Writer(const WriterEnvironment& where);

  // The first configuration opens audio.aac.
  void Open(const StreamParameters& stream) override;
  // Another configuration frames the following frames: ADTS headers describe each frame, so the
  // stream goes on.
  void ChangeConfiguration(const StreamParameters& stream) override;
  FrameResult Write(const StreamFrame& frame) override;
  void Finish() override;

  // Writes one raw frame behind its ADTS header; dropped before any configuration, and when
  // ADTS cannot frame it.
  FrameResult WriteAACFrame(std::span<const std::uint8_t> raw);
  void CloseAAC();

  std::uint64_t FramesWritten() const { return framesWritten_; }
  std::uint64_t FramesDropped() const { return framesDropped_; }

 private:
  void TakeAACConfig(const StreamParameters& stream);

  SectionOutput& AACHandle;  // the audio section
  std::string folder_;
  platform::FileHandle input_;
  std::optional<aac::AdtsFramer> framer_;  // none before the first configuration
  std::uint64_t framesWritten_ = 0;
  std::uint64_t framesDropped_ = 0;
};

}  // namespace tunelift::modAACWriter

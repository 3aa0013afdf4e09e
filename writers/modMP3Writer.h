// Writes audio.mp3: the payloads of the audio tags, concatenated in file order, nothing added.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "writers/StreamWriter.h"

namespace tunelift::modMP3Writer {

class Writer final : public StreamWriter {
 public:
  explicit Writer(const WriterEnvironment& where);

  void Open(const StreamParameters& stream) override;
  FrameResult Write(const StreamFrame& frame) override;
  void Finish() override;

  bool OpenMP3();
  // Appends an audio tag's payload (its body without the audio format byte).
  void WriteMP3Frame(std::span<const std::uint8_t> payload);
  void CloseMP3();

 private:
  SectionOutput& MP3Handle;  // the audio section
  std::string folder_;
  platform::FileHandle input_;
};

}  // namespace tunelift::modMP3Writer

/*
 * Copies each audio tag's payload into the audio section in order; Write always reports the frame
 * as written.
 */
#include "writers/modMP3Writer.h"

namespace tunelift::modMP3Writer {

Writer::Writer(const WriterEnvironment& where)
    : MP3Handle(where.section), folder_(where.folder), input_(where.input) {}

void Writer::Open(const StreamParameters&) {
  OpenMP3();
}

FrameResult Writer::Write(const StreamFrame& frame) {
  WriteMP3Frame(frame.payload);
  return FrameResult::kWritten;
}

void Writer::Finish() {
  CloseMP3();
}

bool Writer::OpenMP3() {
  return MP3Handle.Open(folder_, FileName(Section::kAudio), input_);
}

void Writer::WriteMP3Frame(std::span<const std::uint8_t> payload) {
  // Empty payloads add nothing and make no write call.
  if (!payload.empty()) {
    MP3Handle.Write(payload);
  }
}

void Writer::CloseMP3() {
  MP3Handle.Close();
}

}  // namespace tunelift::modMP3Writer

/*
 * Puts each raw AAC frame into the audio section behind an ADTS header made by a framer built from
 * the current AudioSpecificConfig. Open opens the section and takes the first configuration;
 * ChangeConfiguration replaces the framer, so later headers follow the new configuration. Frames
 * that come before any configuration, or that the framer does not accept, are counted as dropped.
 */
#include "writers/modAACWriter.h"

namespace tunelift::modAACWriter {

Writer::Writer(const WriterEnvironment& where)
    : AACHandle(where.section), folder_(where.folder), input_(where.input) {}

void Writer::Open(const StreamParameters& stream) {
  AACHandle.Open(folder_, kFileName, input_);
  TakeAACConfig(stream);
}

void Writer::ChangeConfiguration(const StreamParameters& stream) {
  TakeAACConfig(stream);
}

void Writer::TakeAACConfig(const StreamParameters& stream) {
  // A stream without an AudioSpecificConfig keeps the previous framer, or none.
  if (stream.audioConfig != nullptr) {
    framer_.emplace(aac::AdtsParametersFor(*stream.audioConfig));
  }
}

FrameResult Writer::Write(const StreamFrame& frame) {
  return WriteAACFrame(frame.payload);
}

void Writer::Finish() {
  CloseAAC();
}

FrameResult Writer::WriteAACFrame(std::span<const std::uint8_t> raw) {
  if (!framer_ || !framer_->Accepts(raw.size())) {
    ++framesDropped_;
    return FrameResult::kDropped;
  }
  AACHandle.Write(framer_->Prefix(raw.size()));
  AACHandle.Write(raw);
  ++framesWritten_;
  return FrameResult::kWritten;
}

void Writer::CloseAAC() {
  AACHandle.Close();
}

}  // namespace tunelift::modAACWriter

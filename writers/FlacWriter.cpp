/*
 * Copies a FLAC stream into one file: Open reads the sequence start's STREAMINFO, keeps it in
 * info_ and writes the file header; Write passes through only packets of whole frames;
 * ChangeConfiguration ends the file when the format changes, and Finish closes it.
 */
#include "writers/FlacWriter.h"

namespace tunelift {

FlacWriter::FlacWriter(const WriterEnvironment& where, std::string_view fileName)
    : out_(where.section), folder_(where.folder), fileName_(fileName), input_(where.input) {}

void FlacWriter::Open(const StreamParameters& stream) {
  const std::optional<flac::SequenceStart> start = flac::ParseSequenceStart(stream.configuration);
  if (!start) {
    return;
  }
  // Kept before the output opens, so Write accepts frames even when opening fails or gives a dummy
  // output.
  info_ = start->info;
  if (!out_.Open(folder_, fileName_, input_) || out_.Dummy()) {
    return;
  }
  out_.Write(flac::FileHeader(start->block));
}

void FlacWriter::ChangeConfiguration(const StreamParameters& stream) {
  const std::optional<flac::SequenceStart> next = flac::ParseSequenceStart(stream.configuration);
  if (stopped_ || !info_ || !next ||
      (next->info.sampleRate == info_->sampleRate && next->info.channels == info_->channels &&
       next->info.bitsPerSample == info_->bitsPerSample)) {
    return;
  }
  // Every later Write then returns kStopped.
  stopped_ = true;
  out_.StopAtLimit(MessageId::kFlacConfigurationChanged);
}

FrameResult FlacWriter::Write(const StreamFrame& frame) {
  if (stopped_) {
    return FrameResult::kStopped;
  }
  if (!info_ || !flac::WholeFrames(frame.payload)) {
    return FrameResult::kDropped;
  }
  out_.Write(frame.payload);
  return FrameResult::kWritten;
}

void FlacWriter::Finish() {
  out_.Close();
}

}  // namespace tunelift

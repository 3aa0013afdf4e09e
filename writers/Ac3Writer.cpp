/*
 * Copies each AC-3 or E-AC-3 packet unchanged to the section output: Open opens the file, Write
 * adds packets that hold whole frames, and Finish closes it.
 */
#include "writers/Ac3Writer.h"

#include "codecs/Ac3Header.h"

namespace tunelift {

Ac3Writer::Ac3Writer(const WriterEnvironment& where, std::string_view fileName)
    : out_(where.section), folder_(where.folder), fileName_(fileName), input_(where.input) {}

void Ac3Writer::Open(const StreamParameters&) {
  out_.Open(folder_, fileName_, input_);
}

FrameResult Ac3Writer::Write(const StreamFrame& frame) {
  // A failing packet writes nothing, so the file holds only complete frames.
  if (!ac3::WholeFrames(frame.payload)) {
    return FrameResult::kDropped;
  }
  out_.Write(frame.payload);
  return FrameResult::kWritten;
}

void Ac3Writer::Finish() {
  out_.Close();
}

}  // namespace tunelift

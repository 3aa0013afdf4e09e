// Writes audio.ac3 and audio.eac3: the sync frames of an AC-3 or E-AC-3 stream, one after the
// other, unchanged: the raw stream that decoders and muxers read as it is.
#pragma once

#include <string>
#include <string_view>

#include "writers/StreamWriter.h"

namespace tunelift {

class Ac3Writer final : public StreamWriter {
 public:
  static constexpr std::string_view kAc3FileName = "audio.ac3";
  static constexpr std::string_view kEac3FileName = "audio.eac3";

  // `fileName`: kAc3FileName or kEac3FileName (or a track's name).
  Ac3Writer(const WriterEnvironment& where, std::string_view fileName);

  // Opens the file; the stream has no header.
  void Open(const StreamParameters& stream) override;
  // A packet that is not whole sync frames with their CRCs (cut short or damaged) is left out.
  FrameResult Write(const StreamFrame& frame) override;
  void Finish() override;

 private:
  SectionOutput& out_;
  std::string folder_;
  std::string fileName_;
  platform::FileHandle input_;
};

}  // namespace tunelift

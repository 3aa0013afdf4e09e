// Writes timestamps.txt: "# timecode format v2", then the timestamp of every video tag in
// milliseconds, one a line, every line ending with CR LF. Its frames are the video tags: only
// their decoding times are read.
#pragma once

#include <cstdint>
#include <string>

#include "writers/StreamWriter.h"

namespace tunelift::modTimeStampWriter {

class Writer final : public StreamWriter {
 public:
  explicit Writer(const WriterEnvironment& where);

  void Open(const StreamParameters& stream) override;
  FrameResult Write(const StreamFrame& frame) override;
  void Finish() override;

  void OpenTimeStamps();
  void WriteTimeStamp(std::int32_t timestamp);
  void CloseTimeStamps();

 private:
  SectionOutput& TimeStampHandle;  // the timestamps section
  std::string folder_;
  platform::FileHandle input_;
};

}  // namespace tunelift::modTimeStampWriter

#include "writers/modMP3Writer.h"

#include "engine/modFLVReader.h"
#include "writers/OutputPolicy.h"

namespace tunelift::modMP3Writer {

platform::OutputFile MP3Handle;

namespace {
constexpr int kAudioHeaderBytes = 1;
}

void ResetMP3() {
  MP3Handle.Close();
}

bool OpenMP3() {
  return OpenSectionFile(Section::kAudio, MP3Handle);
}

void WriteMP3Frame() {
  using modFLVReader::TagBuffer;
  using modFLVReader::TagSize;
  if (AudioDummy || TagSize <= kAudioHeaderBytes) {
    return;
  }
  if (!MP3Handle.Write(TagBuffer.data() + kAudioHeaderBytes,
                       static_cast<std::size_t>(TagSize - kAudioHeaderBytes))) {
    ReportWriteFailure(Section::kAudio);
  }
}

void CloseMP3() {
  if (!MP3Handle.Close()) {
    ReportWriteFailure(Section::kAudio);
  }
}

}  // namespace tunelift::modMP3Writer

#include "writers/modMP3Writer.h"

namespace tunelift::modMP3Writer {
namespace {
constexpr std::size_t kAudioHeaderBytes = 1;
}

void ResetMP3(State& mp3) {
  mp3.MP3Handle.Close();
}

bool OpenMP3(State& mp3, std::string_view folder, platform::FileHandle input) {
  return mp3.MP3Handle.Open(folder, FileName(Section::kAudio), input);
}

void WriteMP3Frame(State& mp3, std::span<const std::uint8_t> body) {
  if (body.size() > kAudioHeaderBytes) {
    mp3.MP3Handle.Write(body.subspan(kAudioHeaderBytes));
  }
}

void CloseMP3(State& mp3) {
  mp3.MP3Handle.Close();
}

}  // namespace tunelift::modMP3Writer

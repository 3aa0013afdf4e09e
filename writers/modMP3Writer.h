// Writes audio.mp3: the payloads of the audio tags, concatenated in file order, nothing added.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "writers/SectionOutput.h"

namespace tunelift::modMP3Writer {

struct State {
  SectionOutput& MP3Handle;  // the audio section
};

void ResetMP3(State& mp3);
bool OpenMP3(State& mp3, std::string_view folder, platform::FileHandle input);
// Appends an audio tag's body without its first byte (the audio format byte).
void WriteMP3Frame(State& mp3, std::span<const std::uint8_t> body);
void CloseMP3(State& mp3);

}  // namespace tunelift::modMP3Writer

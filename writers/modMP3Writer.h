// Writes audio.mp3: the payloads of the audio tags, concatenated in file order, nothing added.
#pragma once

#include "platform/BlockFile.h"

namespace tunelift::modMP3Writer {

extern platform::OutputFile MP3Handle;

void ResetMP3();
bool OpenMP3();
// Appends the current tag's body without its first byte (the audio format byte).
void WriteMP3Frame();
void CloseMP3();

}  // namespace tunelift::modMP3Writer

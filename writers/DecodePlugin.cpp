// The decoder plugin's one entry point: the program opens the plugin when a run first meets
// ADPCM or Nellymoser audio and makes its decoders through this function.
#include "writers/AudioDecoder.h"

extern "C" __attribute__((visibility("default"))) tunelift::decode::AudioDecoder*
tunelift_make_audio_decoder() {
  return tunelift::decode::MakeLavcAudioDecoder().release();
}

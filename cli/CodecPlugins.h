// The MP4 muxer and the audio decoder of --all-codecs come from plugins (tunelift_mp4.so,
// tunelift_decode.so: next to the program or in its library folder when installed), each opened
// the first time a run meets H.264, or ADPCM or Nellymoser audio, so that other runs never load
// libavformat, libavcodec and the codec libraries behind them.
#pragma once

#include <memory>

#include "writers/AudioDecoder.h"
#include "writers/Mp4Muxer.h"

namespace tunelift::cli {

// A muxer for `sink`; nothing when the plugin cannot be loaded (said once on standard error).
std::unique_ptr<mp4::Muxer> MakeMp4Muxer(mp4::ByteSink& sink);
// A decoder; nothing when the plugin cannot be loaded (said once on standard error).
std::unique_ptr<decode::AudioDecoder> MakeAudioDecoder();

}  // namespace tunelift::cli

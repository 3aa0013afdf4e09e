// The MP4 muxer of --all-codecs comes from a plugin (tunelift_mp4.so, next to the program or in
// its library folder when installed), opened the first time a run meets H.264, so that runs
// without H.264 never load libavformat and the codec libraries behind it.
#pragma once

#include <memory>

#include "writers/Mp4Muxer.h"

namespace tunelift::cli {

// A muxer for `sink`; nothing when the plugin cannot be loaded (said once on standard error).
std::unique_ptr<mp4::Muxer> MakeMp4Muxer(mp4::ByteSink& sink);

}  // namespace tunelift::cli

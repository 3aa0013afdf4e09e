// The MP4 plugin's one entry point: the program opens the plugin when a run first meets H.264
// and makes its muxers through this function.
#include "writers/Mp4Muxer.h"

extern "C" __attribute__((visibility("default"))) tunelift::mp4::Muxer* tunelift_make_mp4_muxer(
    tunelift::mp4::ByteSink* sink) {
  return new tunelift::mp4::Mp4Muxer(*sink);
}

// H.264 sources for the MP4 muxer's tests: FLVs that ffmpeg makes, and the muxing of their
// frames.
#pragma once

#include <string>

#include "tests/codecs/CodecFiles.h"
#include "tests/support/Workspace.h"
#include "writers/Mp4Muxer.h"

namespace tunelift::testing {

// An H.264 + AAC FLV from ffmpeg: 2 s at 25 frames per second, two B-frames, a key frame every
// 12 frames, the file starting `offset` seconds in.
struct Source {
  std::string flv;
  AvcStream stream;
};
Source MakeSource(const TempDir& dir, const std::string& offset);

// Muxes every frame of `stream`; false as soon as a call fails.
bool Mux(const AvcStream& stream, mp4::Muxer& muxer);

// A frame or Finish before Open, Open twice, a frame or Finish after Finish: refused, and
// nothing else happens; the calls in order are taken.
void ExpectCallsTakenInOrderOnly(mp4::Muxer& muxer, const Bytes& record, const Bytes& frame);

}  // namespace tunelift::testing

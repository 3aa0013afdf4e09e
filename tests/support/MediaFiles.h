// Short streams of the codecs that FLV carries today, made with Debian's ffmpeg in the test, and
// read back with libavformat: their packets (bytes, times, key flags) and what an FLV sequence
// start of each carries (hvcC, av1C, vpcC, the Opus ID header, FLAC's STREAMINFO, the AAC
// AudioSpecificConfig). They are the sources that the writers' outputs are compared with.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/FlvBuilder.h"
#include "tests/support/Workspace.h"

namespace tunelift::testing {

struct MediaPacket {
  Bytes data;
  std::int64_t dtsMs = 0;  // rounded to milliseconds, as FLV keeps times
  std::int64_t ptsMs = 0;
  bool key = false;
  std::int64_t duration = 0;  // in the stream's time base
};

struct MediaStream {
  std::string codec;  // ffmpeg's name: "hevc", "av1", "opus", ...
  Bytes extradata;
  int width = 0;
  int height = 0;
  std::string pixelFormat;
  int profile = 0;
  int sampleRate = 0;
  int channels = 0;
  int timeBaseNum = 1;
  int timeBaseDen = 1000;
  std::vector<MediaPacket> packets;
};

// The first stream of `kind` ('v' video, 'a' audio) of a file, read with libavformat; fails the
// test when there is none.
MediaStream ReadMediaStream(const std::string& file, char kind);

// The body of the first box of `type` ("vpcC") in an MP4 file, found by its name; empty when
// there is none.
Bytes Mp4BoxBody(const Bytes& file, std::string_view type);

enum class VideoSource {
  kHevc,         // libx265 176x100 (a conformance window), no B-frames
  kHevcBFrames,  // libx265 with B-frames: composition times
  kAv1,          // libaom-av1 96x64
  kVp9,          // libvpx-vp9 96x64
  kVp9TenBit,    // libvpx-vp9 profile 2, 10-bit
  kVp8,          // libvpx 96x64 (WebM)
};
enum class AudioSource {
  kOpus,          // libopus stereo, 48 kHz
  kOpusSurround,  // libopus 5.1 (channel mapping family 1)
  kFlac,          // flac 44.1 kHz stereo, 16-bit
  kAc3,           // ac3 48 kHz stereo
  kAc3At44100,    // ac3 44.1 kHz 5.1: frames of odd and even sizes
  kEac3,          // eac3 48 kHz stereo
  kAac,           // aac 44.1 kHz stereo
};

// A source and what an FLV file carries of it.
struct MediaSource {
  std::string file;  // as ffmpeg wrote it (MP4, WebM, Ogg, FLAC, raw AC-3, ADTS)
  MediaStream stream;
  // The sequence start an FLV writer puts before the frames: hvcC, av1C, vpcC (with the box's
  // version and flags), the Opus ID header, "fLaC" + STREAMINFO, the AudioSpecificConfig; empty
  // for AC-3, E-AC-3 and VP8.
  Bytes configuration;
};

// One second (or so) of a test picture or tone, encoded into `dir`.
MediaSource MakeVideoSource(const TempDir& dir, VideoSource which);
MediaSource MakeAudioSource(const TempDir& dir, AudioSource which);

// The 16-bit little-endian samples (interleaved) that ffmpeg decodes from a file's audio.
std::string DecodedSamples(const std::string& file);

}  // namespace tunelift::testing

/*
 * Encodes short test clips into a temporary folder by passing ffmpeg arguments to Ffmpeg. It then
 * reads one stream back through libavformat as packets with millisecond times. MakeVideoSource and
 * MakeAudioSource choose the encoder settings for each kind and fill `configuration` in the form
 * the FLV tag builders put into a sequence start: raw extradata, a box body, a wrapped FLAC block
 * or a fixed record. DecodedSamples decodes a file's audio to raw PCM so outputs can be compared.
 * Failures are reported through gtest and leave empty results.
 */
#include "tests/support/MediaFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
}

namespace tunelift::testing {
namespace {

// Rounds to the nearest millisecond, with halves away from zero. PASS_MINMAX leaves INT64_MIN and
// INT64_MAX, and so AV_NOPTS_VALUE, unchanged. With a 1/90000 base, 3003 ticks give 33.37 and so
// 33 ms.
std::int64_t Milliseconds(std::int64_t time, AVRational base) {
  return av_rescale_q_rnd(time, base, AVRational{1, 1000},
                          static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
}

Bytes Extradata(const AVCodecParameters& parameters) {
  return parameters.extradata_size > 0
             ? Bytes(parameters.extradata, parameters.extradata + parameters.extradata_size)
             : Bytes{};
}

// The bytes of a sequence start of FLAC: "fLaC", a STREAMINFO block header marked last, the
// block.
Bytes FlacSequenceStart(const Bytes& streamInfo) {
  // 0x80 sets the last-block flag with block type 0. Only the lowest length byte is filled, so a
  // 34-byte block gives 00 00 22.
  Bytes start = {'f', 'L', 'a', 'C', 0x80, 0, 0, static_cast<std::uint8_t>(streamInfo.size())};
  start.insert(start.end(), streamInfo.begin(), streamInfo.end());
  return start;
}

// A VPCodecConfigurationRecord of VP8 behind its box's version and flags: profile 0, level 0,
// 8 bits, 4:2:0 at the luma rows, BT.709, no initialization data.
Bytes Vp8Configuration() {
  return {1, 0, 0, 0, 0, 0, 0x82, 1, 1, 1, 0, 0};
}

// The configuration is left empty; each caller sets it for its codec.
MediaSource Made(const std::string& file, char kind) {
  MediaSource source;
  source.file = file;
  source.stream = ReadMediaStream(file, kind);
  return source;
}

}  // namespace

MediaStream ReadMediaStream(const std::string& file, char kind) {
  // Sets libav's log level for the whole process, not just this call.
  av_log_set_level(AV_LOG_QUIET);
  MediaStream stream;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0) {
    ADD_FAILURE() << "libavformat cannot open " << file;
    return stream;
  }
  const AVMediaType type = kind == 'v' ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO;
  // Stream info must be probed before the best stream is chosen, and a failed probe counts as no
  // stream.
  const int index = avformat_find_stream_info(format, nullptr) >= 0
                        ? av_find_best_stream(format, type, -1, -1, nullptr, 0)
                        : -1;
  if (index < 0) {
    ADD_FAILURE() << "no stream of kind " << kind << " in " << file;
    avformat_close_input(&format);
    return stream;
  }
  const AVStream& st = *format->streams[index];
  const AVCodecParameters& parameters = *st.codecpar;
  stream.codec = avcodec_get_name(parameters.codec_id);
  stream.extradata = Extradata(parameters);
  stream.width = parameters.width;
  stream.height = parameters.height;
  // A negative format means no known pixel format, so the name stays unset.
  if (kind == 'v' && parameters.format >= 0) {
    stream.pixelFormat = av_get_pix_fmt_name(static_cast<AVPixelFormat>(parameters.format));
  }
  stream.profile = parameters.profile;
  stream.sampleRate = parameters.sample_rate;
  stream.channels = parameters.ch_layout.nb_channels;
  stream.timeBaseNum = st.time_base.num;
  stream.timeBaseDen = st.time_base.den;
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == index) {
      MediaPacket taken;
      taken.data.assign(packet->data, packet->data + packet->size);
      // A missing decoding time falls back to the presentation time, and the reverse. If both are
      // missing, AV_NOPTS_VALUE passes through Milliseconds unchanged.
      const std::int64_t dts = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
      const std::int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : dts;
      taken.dtsMs = Milliseconds(dts, st.time_base);
      taken.ptsMs = Milliseconds(pts, st.time_base);
      taken.key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
      // Duration stays in stream time-base units, unlike the two times above.
      taken.duration = packet->duration;
      stream.packets.push_back(std::move(taken));
    }
    // Each packet, other streams' too, is unreferenced before the next read reuses it.
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&format);
  return stream;
}

// Searches for the first occurrence of the four type bytes anywhere in the file, without walking
// boxes, and reads the 32-bit size just before it. A match in the first four bytes, a size below 8
// or a box past the end gives an empty result. A size of 0x18 at offset 100 returns bytes 108 to
// 123.
Bytes Mp4BoxBody(const Bytes& file, std::string_view type) {
  const auto found = std::search(file.begin(), file.end(), type.begin(), type.end());
  if (found == file.end() || found - file.begin() < 4) {
    return {};
  }
  const auto at = static_cast<std::size_t>(found - file.begin()) - 4;
  const std::size_t size = std::size_t{file[at]} << 24 | std::size_t{file[at + 1]} << 16 |
                           std::size_t{file[at + 2]} << 8 | file[at + 3];
  if (size < 8 || at + size > file.size()) {
    return {};
  }
  return Bytes(file.begin() + static_cast<std::ptrdiff_t>(at + 8),
               file.begin() + static_cast<std::ptrdiff_t>(at + size));
}

MediaSource MakeVideoSource(const TempDir& dir, VideoSource which) {
  // One second of the lavfi test pattern at 25 frames per second.
  const auto picture = [](const char* size) {
    return std::vector<std::string>{"-f", "lavfi", "-i",
                                    std::string("testsrc=size=") + size + ":rate=25:duration=1"};
  };
  const auto encode = [&](const char* size, std::vector<std::string> codec,
                          const std::string& name) {
    std::vector<std::string> arguments = picture(size);
    arguments.insert(arguments.end(), codec.begin(), codec.end());
    arguments.push_back(dir / name);
    Ffmpeg(arguments);
    return dir / name;
  };
  switch (which) {
    case VideoSource::kHevc:
    case VideoSource::kHevcBFrames: {
      const bool bFrames = which == VideoSource::kHevcBFrames;
      // A key frame every 12 frames and no scene-cut key frames, so key positions are fixed. The
      // B-frame variant makes composition offsets that are not zero.
      const std::string params =
          std::string("log-level=error:keyint=12:scenecut=0:bframes=") + (bFrames ? "3" : "0");
      MediaSource source =
          Made(encode("176x100", {"-pix_fmt", "yuv420p", "-c:v", "libx265", "-x265-params", params},
                      bFrames ? "hevc-b.mp4" : "hevc.mp4"),
               'v');
      // HEVC and AV1 use the stream's extradata as the sequence start. VP9 takes the vpcC box body
      // from the MP4 file, and VP8 in WebM gets the fixed record.
      source.configuration = source.stream.extradata;
      return source;
    }
    case VideoSource::kAv1: {
      MediaSource source =
          Made(encode("96x64",
                      {"-pix_fmt", "yuv420p", "-c:v", "libaom-av1", "-cpu-used", "8", "-g", "12"},
                      "av1.mp4"),
               'v');
      source.configuration = source.stream.extradata;
      return source;
    }
    case VideoSource::kVp9:
    case VideoSource::kVp9TenBit: {
      const bool tenBit = which == VideoSource::kVp9TenBit;
      MediaSource source =
          Made(encode("96x64",
                      {"-pix_fmt", tenBit ? "yuv420p10le" : "yuv420p", "-c:v", "libvpx-vp9",
                       "-deadline", "realtime", "-cpu-used", "8", "-g", "12"},
                      tenBit ? "vp9-10.mp4" : "vp9.mp4"),
               'v');
      source.configuration = Mp4BoxBody(ReadFileBytes(source.file), "vpcC");
      return source;
    }
    case VideoSource::kVp8: {
      MediaSource source = Made(encode("96x64",
                                       {"-c:v", "libvpx", "-deadline", "realtime", "-cpu-used", "8",
                                        "-g", "12", "-auto-alt-ref", "0"},
                                       "vp8.webm"),
                                'v');
      source.configuration = Vp8Configuration();
      return source;
    }
  }
  // An enum value without a case returns an empty source.
  return {};
}

MediaSource MakeAudioSource(const TempDir& dir, AudioSource which) {
  const auto encode = [&](const char* rate, const char* layout, std::vector<std::string> codec,
                          const std::string& name) {
    // Two sines of 1.02 s (440 and 660 Hz) are merged and panned to the layout. For 5.1 the two
    // tones repeat over the other four channels.
    std::vector<std::string> arguments = {
        "-f",
        "lavfi",
        "-i",
        std::string("sine=frequency=440:duration=1.02:sample_rate=") + rate,
        "-f",
        "lavfi",
        "-i",
        std::string("sine=frequency=660:duration=1.02:sample_rate=") + rate,
        "-filter_complex",
        std::string("[0:a][1:a]amerge=inputs=2,pan=") + layout + "|c0=c0|c1=c1" +
            (std::string(layout) == "5.1" ? "|c2=c0|c3=c1|c4=c0|c5=c1" : "")};
    arguments.insert(arguments.end(), codec.begin(), codec.end());
    arguments.push_back(dir / name);
    Ffmpeg(arguments);
    return dir / name;
  };
  switch (which) {
    case AudioSource::kOpus:
    case AudioSource::kOpusSurround: {
      const bool surround = which == AudioSource::kOpusSurround;
      MediaSource source =
          Made(encode("48000", surround ? "5.1" : "stereo", {"-c:a", "libopus", "-b:a", "96k"},
                      surround ? "surround.opus" : "stereo.opus"),
               'a');
      source.configuration = source.stream.extradata;
      return source;
    }
    case AudioSource::kFlac: {
      MediaSource source = Made(encode("44100", "stereo", {"-c:a", "flac"}, "source.flac"), 'a');
      // The stream's extradata goes in as the block after the fLaC marker and its header.
      source.configuration = FlacSequenceStart(source.stream.extradata);
      return source;
    }
    case AudioSource::kAc3:
      // The AC-3 and E-AC-3 sources get no configuration, so AudioTags writes no sequence start
      // for them.
      return Made(encode("48000", "stereo", {"-c:a", "ac3", "-f", "ac3"}, "source.ac3"), 'a');
    case AudioSource::kAc3At44100:
      return Made(encode("44100", "5.1", {"-c:a", "ac3", "-f", "ac3"}, "source-44k.ac3"), 'a');
    case AudioSource::kEac3:
      return Made(encode("48000", "stereo", {"-c:a", "eac3", "-f", "eac3"}, "source.eac3"), 'a');
    case AudioSource::kAac: {
      MediaSource source = Made(encode("44100", "stereo", {"-c:a", "aac"}, "source.m4a"), 'a');
      source.configuration = source.stream.extradata;
      return source;
    }
  }
  return {};
}

std::string DecodedSamples(const std::string& file) {
  // "-map 0:a" decodes every audio stream of the file to signed 16-bit little-endian PCM on
  // stdout. The returned string holds those raw bytes.
  const ProcessResult result = RunProcess(
      {"ffmpeg", "-v", "error", "-nostdin", "-i", file, "-map", "0:a", "-f", "s16le", "-"});
  // Any error text fails the test, even when the exit status is 0.
  EXPECT_EQ(result.status, 0) << file << ": " << result.err;
  EXPECT_EQ(result.err, "") << file;
  return result.out;
}

}  // namespace tunelift::testing

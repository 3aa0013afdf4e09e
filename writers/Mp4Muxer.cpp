#include "writers/Mp4Muxer.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/pixfmt.h>
}

namespace tunelift::mp4 {
namespace {

// At least the size at which the project's output files take a write without copying it.
constexpr int kIoBufferSize = 256 << 10;
constexpr AVRational kMilliseconds = {1, 1000};
constexpr std::int64_t kFirstFrameDurationMs = 40;
// The longest step between two decoding times, and from decoding to presentation, that the
// 32-bit fields of an MP4 sample table hold in milliseconds.
constexpr std::int64_t kLongestStepMs = INT32_MAX;

void SilenceLibav() {
  static std::once_flag once;
  std::call_once(once, [] {
    av_log_set_level(AV_LOG_QUIET);
    av_log_set_callback([](void*, int, const char*, va_list) {});
  });
}

AVCodecID CodecIdOf(VideoCodec codec) {
  switch (codec) {
    case VideoCodec::kH264:
      return AV_CODEC_ID_H264;
    case VideoCodec::kHevc:
      return AV_CODEC_ID_HEVC;
    case VideoCodec::kAv1:
      return AV_CODEC_ID_AV1;
    case VideoCodec::kVp9:
      return AV_CODEC_ID_VP9;
    case VideoCodec::kVp8:
      break;
  }
  return AV_CODEC_ID_VP8;
}

// The pixel format of a VP9 stream by its bit depth and chroma subsampling.
AVPixelFormat Vp9PixelFormat(int bitDepth, int chromaSubsampling) {
  static constexpr AVPixelFormat kFormats[3][3] = {
      {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUV444P},
      {AV_PIX_FMT_YUV420P10LE, AV_PIX_FMT_YUV422P10LE, AV_PIX_FMT_YUV444P10LE},
      {AV_PIX_FMT_YUV420P12LE, AV_PIX_FMT_YUV422P12LE, AV_PIX_FMT_YUV444P12LE},
  };
  const int depth = bitDepth >= 12 ? 2 : bitDepth >= 10 ? 1 : 0;
  const int chroma = chromaSubsampling <= 1 ? 0 : chromaSubsampling == 2 ? 1 : 2;
  return kFormats[depth][chroma];
}

// MP4 writes VP9's vpcC from the stream's parameters: profile, level, the pixel format (bit depth
// and chroma subsampling), where 4:2:0 chroma lies, range and colour description.
void DescribeVp9(const VideoTrack& track, AVCodecParameters& parameters) {
  parameters.profile = track.profile;
  parameters.level = track.level;
  parameters.format = Vp9PixelFormat(track.bitDepth, track.chromaSubsampling);
  parameters.chroma_location =
      track.chromaSubsampling == 0 ? AVCHROMA_LOC_LEFT : AVCHROMA_LOC_TOPLEFT;
  parameters.color_range = track.fullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
  parameters.color_primaries = static_cast<AVColorPrimaries>(track.colourPrimaries);
  parameters.color_trc = static_cast<AVColorTransferCharacteristic>(track.transferCharacteristics);
  parameters.color_space = static_cast<AVColorSpace>(track.matrixCoefficients);
}

std::string ErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

}  // namespace

// The libavformat objects and the sink's position, which libavformat asks for when it seeks
// relative to the current position or the end.
struct Mp4Muxer::Context {
  ByteSink* sink = nullptr;
  AVFormatContext* format = nullptr;
  AVIOContext* io = nullptr;
  AVStream* stream = nullptr;
  AVPacket* packet = nullptr;
  std::int64_t position = 0;
  std::int64_t size = 0;  // the end of the bytes written so far
  bool sinkFailed = false;

  ~Context() {
    av_packet_free(&packet);
    avformat_free_context(format);  // does not touch `io`: it is ours
    if (io != nullptr) {
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
  }

  // The AVIOContext's callbacks. They stand between C code and the sink, so nothing may leave
  // them as an exception.
  static int Write(void* opaque, std::uint8_t* data, int size) {
    auto& self = *static_cast<Context*>(opaque);
    bool written = false;
    if (!self.sinkFailed && size >= 0) {
      try {
        written = self.sink->Write(data, static_cast<std::size_t>(size));
      } catch (...) {
        written = false;  // a throwing sink counts as a refusing one
      }
    }
    if (!written) {
      self.sinkFailed = true;
      return AVERROR(EIO);
    }
    self.position += size;
    self.size = std::max(self.size, self.position);
    return size;
  }

  static std::int64_t Seek(void* opaque, std::int64_t offset, int whence) {
    auto& self = *static_cast<Context*>(opaque);
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE) {
      return self.size;
    }
    std::int64_t target = offset;
    if (whence == SEEK_CUR) {
      target += self.position;
    } else if (whence == SEEK_END) {
      target += self.size;
    } else if (whence != SEEK_SET) {
      return AVERROR(EINVAL);
    }
    bool moved = false;
    if (!self.sinkFailed && target >= 0) {
      try {
        moved = self.sink->Seek(target);
      } catch (...) {
        moved = false;  // a throwing sink counts as a refusing one
      }
    }
    if (!moved) {
      self.sinkFailed = true;
      return AVERROR(EIO);
    }
    self.position = target;
    return target;
  }
};

Mp4Muxer::Mp4Muxer(ByteSink& sink) : sink_(sink) {
  SilenceLibav();
}

Mp4Muxer::~Mp4Muxer() = default;

bool Mp4Muxer::Fail(const std::string& what, int code) {
  state_ = State::kFailed;
  error_ = context_ && context_->sinkFailed ? what + ": the sink refused the bytes"
                                            : what + ": " + ErrorText(code);
  return false;
}

bool Mp4Muxer::Open(const VideoTrack& track) {
  if (state_ != State::kNew) {
    return false;
  }
  const std::vector<std::uint8_t>& record = track.configuration;
  if ((KeepsConfigurationRecord(track.codec) && record.empty()) ||
      record.size() > static_cast<std::size_t>(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE) ||
      track.width <= 0 || track.height <= 0) {
    return Fail("open", AVERROR(EINVAL));
  }
  context_ = std::make_unique<Context>();
  Context& c = *context_;
  c.sink = &sink_;

  const bool mp4 = ContainerOf(track.codec) == Container::kMp4;
  int code = avformat_alloc_output_context2(&c.format, nullptr, mp4 ? "mp4" : "webm", nullptr);
  if (code < 0) {
    return Fail(mp4 ? "mp4 output" : "webm output", code);
  }
  // No version strings or times of day in the file: the same input gives the same bytes.
  c.format->flags |= AVFMT_FLAG_BITEXACT | AVFMT_FLAG_CUSTOM_IO;

  auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferSize));
  if (buffer == nullptr) {
    return Fail("buffer", AVERROR(ENOMEM));
  }
  c.io = avio_alloc_context(buffer, kIoBufferSize, 1, &c, nullptr, &Context::Write, &Context::Seek);
  if (c.io == nullptr) {
    av_free(buffer);
    return Fail("buffer", AVERROR(ENOMEM));
  }
  c.format->pb = c.io;
  // Writes go to the sink as they come, without a copy through the buffer; the buffer only
  // collects the small fields of the boxes.
  c.io->direct = 1;

  c.stream = avformat_new_stream(c.format, nullptr);
  c.packet = av_packet_alloc();
  if (c.stream == nullptr || c.packet == nullptr) {
    return Fail("stream", AVERROR(ENOMEM));
  }
  AVCodecParameters& parameters = *c.stream->codecpar;
  parameters.codec_type = AVMEDIA_TYPE_VIDEO;
  parameters.codec_id = CodecIdOf(track.codec);
  parameters.width = track.width;
  parameters.height = track.height;
  if (track.codec == VideoCodec::kVp9) {
    DescribeVp9(track, parameters);
  }
  if (!record.empty()) {
    parameters.extradata =
        static_cast<std::uint8_t*>(av_mallocz(record.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (parameters.extradata == nullptr) {
      return Fail("stream", AVERROR(ENOMEM));
    }
    std::memcpy(parameters.extradata, record.data(), record.size());
    parameters.extradata_size = static_cast<int>(record.size());
  }
  c.stream->time_base = kMilliseconds;

  // The track counts in milliseconds as the tags do, so every time goes in unchanged (a finer
  // scale would make the steps that 32-bit fields hold shorter). WebM counts in milliseconds
  // anyway.
  AVDictionary* options = nullptr;
  if (mp4) {
    av_dict_set(&options, "video_track_timescale", "1000", 0);
  }
  code = avformat_write_header(c.format, &options);
  av_dict_free(&options);
  if (code < 0) {
    return Fail("header", code);
  }
  state_ = State::kOpen;
  return true;
}

bool Mp4Muxer::WriteFrame(std::span<const std::uint8_t> frame, std::int64_t dtsMs,
                          std::int64_t ptsMs, bool key) {
  if (state_ != State::kOpen) {
    return false;
  }
  if (frame.empty()) {
    ++emptyFramesDropped_;
    return true;
  }
  if (frame.size() > static_cast<std::size_t>(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) {
    return Fail("frame", AVERROR(EINVAL));
  }
  if (!haveDts_ && ptsMs < 0) {
    shiftMs_ = -dtsMs;
  }
  dtsMs += shiftMs_;
  ptsMs += shiftMs_;
  // A step of decoding time that MP4's 32-bit durations cannot hold (a hostile jump of weeks)
  // is corrected as a step back would be.
  if (haveDts_ && (dtsMs <= lastDts_ || dtsMs - lastDts_ > kLongestStepMs)) {
    dtsMs = lastDts_ + 1;
    ++decodingTimesAdjusted_;
  }
  if (ptsMs < dtsMs || ptsMs - dtsMs > kLongestStepMs) {
    ptsMs = dtsMs;
    ++presentationTimesAdjusted_;
  }

  Context& c = *context_;
  AVPacket& packet = *c.packet;
  // The frame's own bytes, not reference-counted: av_write_frame hands them to the MP4 writer
  // without copying them.
  packet.data = const_cast<std::uint8_t*>(frame.data());
  packet.size = static_cast<int>(frame.size());
  packet.stream_index = 0;
  packet.flags = key ? AV_PKT_FLAG_KEY : 0;
  packet.dts = av_rescale_q(dtsMs, kMilliseconds, c.stream->time_base);
  packet.pts = av_rescale_q(ptsMs, kMilliseconds, c.stream->time_base);
  // MP4 takes a sample's duration from the next decoding time; only the last sample needs its
  // own, or it would end where it starts and players would drop it. A frame lasts as long as
  // the step before it; the first one a frame at 25 per second, the project's default rate.
  packet.duration = av_rescale_q(haveDts_ ? dtsMs - lastDts_ : kFirstFrameDurationMs, kMilliseconds,
                                 c.stream->time_base);
  const int code = av_write_frame(c.format, &packet);
  packet.data = nullptr;
  packet.size = 0;
  if (code < 0 || c.sinkFailed) {
    return Fail("frame", code < 0 ? code : AVERROR(EIO));
  }
  haveDts_ = true;
  lastDts_ = dtsMs;
  ++framesWritten_;
  return true;
}

bool Mp4Muxer::Finish() {
  if (state_ != State::kOpen) {
    return false;
  }
  Context& c = *context_;
  int code = av_write_trailer(c.format);
  if (code >= 0) {
    avio_flush(c.io);
    code = c.io->error;
  }
  if (code < 0 || c.sinkFailed) {
    return Fail("finish", code < 0 ? code : AVERROR(EIO));
  }
  state_ = State::kFinished;
  return true;
}

}  // namespace tunelift::mp4

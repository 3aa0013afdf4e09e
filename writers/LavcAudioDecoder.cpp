// ADPCM and Nellymoser through libavcodec, as ffmpeg decodes an FLV file's stream.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "core/FlvFormat.h"
#include "writers/AudioDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/samplefmt.h>
}

namespace tunelift::decode {
namespace {

// A float sample as ffmpeg makes it a 16-bit one: times 32768, rounded to the nearest (even on a
// tie), clipped.
std::int16_t ToInt16(float sample) {
  const long value = std::lrintf(sample * 32768.0f);
  return static_cast<std::int16_t>(std::clamp<long>(value, std::numeric_limits<std::int16_t>::min(),
                                                    std::numeric_limits<std::int16_t>::max()));
}

// The same for a run of samples, eight at a time where the processor can, as ffmpeg's own
// conversion does. (Only samples beyond 65536 times full scale, which no decoder here gives,
// would come out otherwise.)
void FloatsToInt16(const float* in, std::size_t count, std::int16_t* out) {
  std::size_t i = 0;
#ifdef __SSE2__
  const __m128 scale = _mm_set1_ps(32768.0f);
  for (; i + 8 <= count; i += 8) {
    const __m128i low = _mm_cvtps_epi32(_mm_mul_ps(_mm_loadu_ps(in + i), scale));
    const __m128i high = _mm_cvtps_epi32(_mm_mul_ps(_mm_loadu_ps(in + i + 4), scale));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(low, high));
  }
#endif
  for (; i < count; ++i) {
    out[i] = ToInt16(in[i]);
  }
}

AVCodecID CodecFor(int soundFormat) {
  switch (soundFormat) {
    case flv::kSoundFormatAdpcm:
      return AV_CODEC_ID_ADPCM_SWF;
    case flv::kSoundFormatNellymoser16kMono:
    case flv::kSoundFormatNellymoser8kMono:
    case flv::kSoundFormatNellymoser:
      return AV_CODEC_ID_NELLYMOSER;
    default:
      return AV_CODEC_ID_NONE;
  }
}

class LavcAudioDecoder final : public AudioDecoder {
 public:
  LavcAudioDecoder() { av_log_set_level(AV_LOG_QUIET); }
  ~LavcAudioDecoder() override {
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&context_);
  }
  LavcAudioDecoder(const LavcAudioDecoder&) = delete;
  LavcAudioDecoder& operator=(const LavcAudioDecoder&) = delete;

  bool Open(int soundFormat, int sampleRate, int channels) override {
    const AVCodec* codec = avcodec_find_decoder(CodecFor(soundFormat));
    if (codec == nullptr) {
      return Fail("no decoder for sound format " + std::to_string(soundFormat));
    }
    context_ = avcodec_alloc_context3(codec);
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    if (context_ == nullptr || packet_ == nullptr || frame_ == nullptr) {
      return Fail("out of memory");
    }
    context_->sample_rate = sampleRate;
    av_channel_layout_default(&context_->ch_layout, channels);
    if (const int code = avcodec_open2(context_, codec, nullptr); code < 0) {
      return Fail("the decoder could not start", code);
    }
    return true;
  }

  int SampleRate() const override { return context_ != nullptr ? context_->sample_rate : 0; }
  int Channels() const override {
    return context_ != nullptr ? context_->ch_layout.nb_channels : 0;
  }

  bool Decode(std::span<const std::uint8_t> bytes, std::vector<std::int16_t>& samples) override {
    if (context_ == nullptr || bytes.empty()) {
      return context_ != nullptr;
    }
    if (bytes.size() >
        static_cast<std::size_t>(std::numeric_limits<int>::max()) - AV_INPUT_BUFFER_PADDING_SIZE) {
      return true;  // no packet is that large: left out like any packet the decoder refuses
    }
    // libavcodec reads packets with zeroed padding after them.
    if (av_new_packet(packet_, static_cast<int>(bytes.size())) < 0) {
      return Fail("out of memory");
    }
    std::memcpy(packet_->data, bytes.data(), bytes.size());
    const int sent = avcodec_send_packet(context_, packet_);
    av_packet_unref(packet_);
    if (sent < 0 && sent != AVERROR_INVALIDDATA) {
      return Fail("a packet could not be decoded", sent);
    }
    return Receive(samples);
  }

  bool Flush(std::vector<std::int16_t>& samples) override {
    if (context_ == nullptr) {
      return false;
    }
    avcodec_send_packet(context_, nullptr);
    return Receive(samples);
  }

  const std::string& Error() const override { return error_; }

 private:
  bool Receive(std::vector<std::int16_t>& samples) {
    for (;;) {
      const int code = avcodec_receive_frame(context_, frame_);
      if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) {
        return true;
      }
      if (code == AVERROR_INVALIDDATA) {
        continue;  // a packet the decoder refuses gives no samples, as in ffmpeg
      }
      if (code < 0) {
        return Fail("a packet could not be decoded", code);
      }
      Append(samples);
      av_frame_unref(frame_);
    }
  }

  // The frame's samples, interleaved, as 16-bit values.
  void Append(std::vector<std::int16_t>& samples) const {
    const auto channels = static_cast<std::size_t>(frame_->ch_layout.nb_channels);
    const auto count = static_cast<std::size_t>(frame_->nb_samples);
    const auto format = static_cast<AVSampleFormat>(frame_->format);
    const std::size_t first = samples.size();
    samples.resize(first + count * channels);
    std::int16_t* out = samples.data() + first;
    const bool planar = av_sample_fmt_is_planar(format) != 0 && channels > 1;
    // Packed samples (and one plane of mono) in one go, planes one channel at a time.
    const std::size_t runs = planar ? channels : 1;
    const std::size_t length = planar ? count : count * channels;
    for (std::size_t run = 0; run < runs; ++run) {
      const std::uint8_t* data = frame_->extended_data[run];
      const std::size_t stride = planar ? channels : 1;
      switch (av_get_packed_sample_fmt(format)) {
        case AV_SAMPLE_FMT_S16:
          for (std::size_t i = 0; i < length; ++i) {
            std::memcpy(out + run + i * stride, data + i * 2, 2);
          }
          break;
        case AV_SAMPLE_FMT_FLT: {
          const auto* floats = reinterpret_cast<const float*>(data);
          if (stride == 1) {
            FloatsToInt16(floats, length, out);
          } else {
            for (std::size_t i = 0; i < length; ++i) {
              out[run + i * stride] = ToInt16(floats[i]);
            }
          }
          break;
        }
        default:
          std::fill(out, out + count * channels, std::int16_t{0});  // not given by these decoders
          return;
      }
    }
  }

  bool Fail(std::string what, int code = 0) {
    if (code != 0) {
      char text[AV_ERROR_MAX_STRING_SIZE] = {};
      av_strerror(code, text, sizeof text);
      what += std::string(": ") + text;
    }
    error_ = std::move(what);
    avcodec_free_context(&context_);
    return false;
  }

  AVCodecContext* context_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  std::string error_;
};

}  // namespace

std::unique_ptr<AudioDecoder> MakeLavcAudioDecoder() {
  return std::make_unique<LavcAudioDecoder>();
}

}  // namespace tunelift::decode

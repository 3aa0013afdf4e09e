// The one place the program decodes: ADPCM and Nellymoser audio, which no common container holds
// as it is, become 16-bit PCM for audio.wav. The decoder is libavcodec's, in a plugin
// (tunelift_decode.so) that the program opens the first time a run meets such a stream, so that
// other runs never load libavcodec; tests use LavcAudioDecoder directly.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tunelift::decode {

class AudioDecoder {
 public:
  virtual ~AudioDecoder() = default;
  // Starts decoding a stream of this FLV sound format (1 ADPCM, 4, 5 or 6 Nellymoser) at the
  // rate and with the channels that the FLV states. False when the format has no decoder here
  // or the decoder cannot start.
  virtual bool Open(int soundFormat, int sampleRate, int channels) = 0;
  // The decoder's output, known once it is open: samples per second and channels.
  virtual int SampleRate() const = 0;
  virtual int Channels() const = 0;
  // Decodes one packet (a tag's payload) and appends its samples, interleaved, to `samples`. A
  // packet that the decoder refuses gives no samples, and decoding goes on with the next one, as
  // ffmpeg does; false only when the decoder cannot go on at all.
  virtual bool Decode(std::span<const std::uint8_t> packet, std::vector<std::int16_t>& samples) = 0;
  // Appends what the decoder still holds at the end of the stream.
  virtual bool Flush(std::vector<std::int16_t>& samples) = 0;
  // Why it failed, for diagnostics; empty while it has not.
  virtual const std::string& Error() const = 0;
};

// libavcodec's decoder for the stream, its float output turned into 16-bit samples as ffmpeg
// turns it (each sample times 32768, rounded to the nearest, even on a tie, and clipped).
std::unique_ptr<AudioDecoder> MakeLavcAudioDecoder();

// The name of the function that the decoder plugin exports: it makes a LavcAudioDecoder.
inline constexpr const char* kPluginFactoryName = "tunelift_make_audio_decoder";
using PluginFactory = AudioDecoder* (*)();

}  // namespace tunelift::decode

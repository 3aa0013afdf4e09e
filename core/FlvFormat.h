// Names for the numbers of the FLV container.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tunelift::flv {

// File header: signature "FLV", version, flags, data offset (big-endian).
inline constexpr std::uint8_t kSignature[3] = {0x46, 0x4C, 0x56};
inline constexpr std::uint8_t kSupportedVersion = 1;
inline constexpr int kSignatureAndVersionSize = 4;
inline constexpr int kFlagsSize = 1;
inline constexpr int kDataOffsetSize = 4;

// Header flag values (the whole byte is compared, not single bits).
inline constexpr std::uint8_t kFlagsVideo = 1;
inline constexpr std::uint8_t kFlagsAudio = 4;
inline constexpr std::uint8_t kFlagsAudioAndVideo = 5;

// Tag area: a size field, then tags of header, body and size field.
inline constexpr int kSizeFieldSize = 4;
inline constexpr int kTagHeaderSize = 11;

// Tag types.
inline constexpr int kTagAudio = 8;
inline constexpr int kTagVideo = 9;
inline constexpr int kTagScript = 18;

// First body byte of an audio tag: sound format (high four bits), rate (two bits), size and type
// (one bit each).
inline constexpr int kSoundFormatPcm = 0;  // platform endian: little-endian on every reader
inline constexpr int kSoundFormatAdpcm = 1;
inline constexpr int kSoundFormatMp3 = 2;
inline constexpr int kSoundFormatPcmLittleEndian = 3;
inline constexpr int kSoundFormatNellymoser16kMono = 4;
inline constexpr int kSoundFormatNellymoser8kMono = 5;
inline constexpr int kSoundFormatNellymoser = 6;
inline constexpr int kSoundFormatAlaw = 7;
inline constexpr int kSoundFormatMulaw = 8;
inline constexpr int kSoundFormatAac = 10;
inline constexpr int kSoundFormatSpeex = 11;

constexpr int SoundFormatOf(std::uint8_t soundByte) {
  return soundByte >> 4;
}
// The sample rate that a stream of this first byte has, as FLV readers take it: 5512, 11025,
// 22050 or 44100 Hz by the rate bits; 8000 Hz for Nellymoser 8 kHz and G.711, 16000 Hz for
// Nellymoser 16 kHz and Speex, whatever the rate bits say.
constexpr int SampleRateOf(std::uint8_t soundByte) {
  switch (SoundFormatOf(soundByte)) {
    case kSoundFormatNellymoser8kMono:
    case kSoundFormatAlaw:
    case kSoundFormatMulaw:
      return 8000;
    case kSoundFormatNellymoser16kMono:
    case kSoundFormatSpeex:
      return 16000;
    default:
      return 44100 << ((soundByte >> 2) & 0x3) >> 3;
  }
}
// Channels by the type bit (Speex is mono whatever it says).
constexpr int ChannelsOf(std::uint8_t soundByte) {
  return SoundFormatOf(soundByte) != kSoundFormatSpeex && (soundByte & 0x1) != 0 ? 2 : 1;
}
// Bits of a PCM sample by the size bit.
constexpr int SampleBitsOf(std::uint8_t soundByte) {
  return (soundByte & 0x2) != 0 ? 16 : 8;
}

// Second body byte of an AAC audio tag: the packet type.
inline constexpr int kAacSequenceHeader = 0;  // an AudioSpecificConfig follows
inline constexpr int kAacRaw = 1;             // a raw AAC frame follows
inline constexpr std::size_t kAacTagHeaderSize = 2;

// First body byte of a video tag: frame type in the high, codec id in the low four bits.
inline constexpr int kFrameKey = 1;
inline constexpr int kFrameInter = 2;
inline constexpr int kFrameDisposable = 3;
// A video info or command frame: no picture (streaming servers record, for instance, the start
// and the end of client-side seeking as two-byte tags).
inline constexpr int kFrameCommand = 5;

constexpr int FrameTypeOf(std::uint8_t videoByte) {
  return videoByte >> 4;
}
constexpr int VideoCodecIdOf(std::uint8_t videoByte) {
  return videoByte & 0x0F;
}
// A video tag body of a command frame: no frame of any output, no time of a frame, and it starts
// nothing, whatever its codec id says.
constexpr bool IsCommandFrame(std::span<const std::uint8_t> videoBody) {
  return !videoBody.empty() && FrameTypeOf(videoBody[0]) == kFrameCommand;
}

inline constexpr int kCodecSorensonH263 = 2;
inline constexpr int kCodecScreenVideo = 3;
inline constexpr int kCodecVp6 = 4;
inline constexpr int kCodecVp6Alpha = 5;
inline constexpr int kCodecScreenVideo2 = 6;
inline constexpr int kCodecAvc = 7;

// Second body byte of an H.264 video tag: the packet type; a composition time offset follows.
inline constexpr int kAvcSequenceHeader = 0;  // an AVCDecoderConfigurationRecord follows
inline constexpr int kAvcNalUnits = 1;        // NAL units of one frame follow
inline constexpr int kAvcEndOfSequence = 2;

}  // namespace tunelift::flv

// Names for the numbers of the FLV container.
#pragma once

#include <cstddef>
#include <cstdint>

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

// First body byte of an audio tag.
inline constexpr int kSoundFormatMp3 = 2;
inline constexpr int kSoundFormatAac = 10;

// Second body byte of an AAC audio tag: the packet type.
inline constexpr int kAacSequenceHeader = 0;  // an AudioSpecificConfig follows
inline constexpr int kAacRaw = 1;             // a raw AAC frame follows
inline constexpr std::size_t kAacTagHeaderSize = 2;

// First body byte of a video tag: frame type in the high, codec id in the low four bits.
inline constexpr int kFrameKey = 1;
inline constexpr int kFrameInter = 2;
inline constexpr int kFrameDisposable = 3;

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

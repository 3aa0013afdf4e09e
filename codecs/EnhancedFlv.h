// FLV as streaming software writes it today: the enhanced audio and video tag headers (codecs
// named by FourCC, packet types, ModEx prefixes, multitrack packets) and HEVC under the classic
// video codec id 12. Pure functions over a tag body; they know nothing of the engine.
//
// An enhanced video tag's first byte has its high bit set: bits 6-4 are the frame type, the low
// four bits a packet type. An enhanced audio tag's first byte has the sound format 9 in its high
// four bits and a packet type in the low four. Then, in order:
//   - ModEx prefixes, while the packet type is 7: a data size (one byte + 1; 256 means a 16-bit
//     size + 1 follows), the data, then a byte of the ModEx type (high four bits) and the next
//     packet type (low four). Type 0 carries a nanosecond offset of the tag's time (UI24);
//   - a video command frame (frame type 5, packet type other than metadata): one command byte,
//     nothing else;
//   - a multitrack packet (video packet type 6, audio 5): a byte of the multitrack kind (high
//     four bits) and the tracks' packet type (low four), then the FourCC of all tracks (one
//     track, many tracks) or none (many tracks of many codecs: each track has its own);
//   - otherwise the FourCC.
// The tracks follow: a single-track packet is its body; in a multitrack packet every track is
// [FourCC when many codecs] track id, and (but for the one-track kind) a 24-bit size of the
// bytes that follow it up to the next track.
//
// Every parser here reads only the span it is given. Bytes that lie (a ModEx size or a track size
// past the end, a FourCC cut short) give nothing, or stop the walk over the tracks, never a guess.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tunelift::eflv {

// A FourCC as FLV stores it: the four characters as a big-endian 32-bit number.
constexpr std::uint32_t FourCc(const char (&code)[5]) {
  return std::uint32_t{static_cast<std::uint8_t>(code[0])} << 24 |
         std::uint32_t{static_cast<std::uint8_t>(code[1])} << 16 |
         std::uint32_t{static_cast<std::uint8_t>(code[2])} << 8 |
         std::uint32_t{static_cast<std::uint8_t>(code[3])};
}
// The four characters of a FourCC ("hvc1"); bytes that are not printable ASCII as '?'.
std::string FourCcText(std::uint32_t fourCc);

// Video codecs by FourCC.
inline constexpr std::uint32_t kAvc1 = FourCc("avc1");
inline constexpr std::uint32_t kHvc1 = FourCc("hvc1");
inline constexpr std::uint32_t kAv01 = FourCc("av01");
inline constexpr std::uint32_t kVp09 = FourCc("vp09");
inline constexpr std::uint32_t kVp08 = FourCc("vp08");
inline constexpr std::uint32_t kVvc1 = FourCc("vvc1");  // named by the format; not read here
// Audio codecs by FourCC.
inline constexpr std::uint32_t kMp4a = FourCc("mp4a");
inline constexpr std::uint32_t kMp3 = FourCc(".mp3");
inline constexpr std::uint32_t kOpus = FourCc("Opus");
inline constexpr std::uint32_t kFlac = FourCc("fLaC");
inline constexpr std::uint32_t kAc3 = FourCc("ac-3");
inline constexpr std::uint32_t kEac3 = FourCc("ec-3");

// The classic video codec id that streaming services use for HEVC, packaged as H.264 is.
inline constexpr int kClassicCodecHevc = 12;
// The sound format that announces an enhanced audio header.
inline constexpr int kSoundFormatExHeader = 9;
// The frame type of a video info or command frame.
inline constexpr int kFrameCommand = 5;

enum VideoPacketType : int {
  kVideoSequenceStart = 0,
  kVideoCodedFrames = 1,  // a composition time (SI24) first for avc1, hvc1 and vvc1
  kVideoSequenceEnd = 2,
  kVideoCodedFramesX = 3,  // the composition time is 0 and not written
  kVideoMetadata = 4,      // AMF values ("colorInfo"), never a frame
  kVideoMpeg2TsSequenceStart = 5,
  kVideoMultitrack = 6,
  kVideoModEx = 7,
};

enum AudioPacketType : int {
  kAudioSequenceStart = 0,
  kAudioCodedFrames = 1,
  kAudioSequenceEnd = 2,
  kAudioMultichannelConfig = 4,
  kAudioMultitrack = 5,
  kAudioModEx = 7,
};

enum class MultitrackKind : int {
  kOneTrack = 0,
  kManyTracks = 1,
  kManyTracksManyCodecs = 2,
};

inline constexpr int kModExTimestampOffsetNano = 0;

// Whether a video tag's first byte starts an enhanced header.
constexpr bool IsEnhancedVideo(std::uint8_t firstByte) {
  return (firstByte & 0x80) != 0;
}
// Whether an audio tag's first byte starts an enhanced header.
constexpr bool IsEnhancedAudio(std::uint8_t firstByte) {
  return firstByte >> 4 == kSoundFormatExHeader;
}
// The frame type of an enhanced video header: bits 6-4 (the high bit is the enhanced flag).
constexpr int EnhancedFrameType(std::uint8_t firstByte) {
  return (firstByte >> 4) & 0x7;
}

// The packet types whose layout is known (for video 0 to 7, for audio 0, 1, 2, 4, 5 and 7).
// Whether a known one is of use (an MPEG-2 TS sequence start is not) is the reader's to say.
bool KnownVideoPacketType(int packetType);
bool KnownAudioPacketType(int packetType);

// What the ModEx prefixes of a tag said.
struct ModEx {
  int count = 0;  // prefixes read
  // Prefixes that say nothing this reader knows (skipped): of another type, or an offset of
  // fewer than three bytes.
  int unknownTypes = 0;
  // The offset of the tag's time in nanoseconds (the first three data bytes of a prefix of
  // type 0 with at least three bytes; the last such prefix counts). It is read and reported; the
  // outputs keep the tags' millisecond times.
  std::optional<std::uint32_t> nanosecondOffset;
};

// What precedes the tracks of an enhanced tag.
struct EnhancedHeader {
  int frameType = 0;   // video: bits 6-4 of the first byte; audio: 0
  int packetType = 0;  // after the ModEx prefixes; of every track of a multitrack packet
  ModEx modEx;
  // A video command frame: true, and the command byte when the tag holds one.
  bool command = false;
  std::optional<std::uint8_t> commandByte;
  // A multitrack packet: its kind as written (0 to 15; 3 and above are reserved and unknown).
  std::optional<int> multitrack;
  // The FourCC of every track; 0 for many codecs (each track names its own), a command frame
  // and a packet type whose layout is unknown.
  std::uint32_t fourCc = 0;
  // Where the tracks start in the body (for a single-track packet: its payload).
  std::size_t tracksAt = 0;

  bool KnownMultitrackKind() const { return !multitrack || *multitrack <= 2; }
};

// Reads the enhanced header of a video tag body (its first byte has the high bit set). Nothing
// when the body ends before the header does: a ModEx prefix whose data runs past the end, no
// byte for the packet type after it, a multitrack byte or a FourCC cut short, or a multitrack
// packet whose tracks' packet type is multitrack or ModEx again. A packet type whose layout is
// unknown is returned with nothing read after it (fourCc 0, tracksAt after the packet type).
std::optional<EnhancedHeader> ParseVideoHeader(std::span<const std::uint8_t> body);
// The same for an audio tag body whose sound format is 9.
std::optional<EnhancedHeader> ParseAudioHeader(std::span<const std::uint8_t> body);

// One track's packet of a tag: a configuration record, frames, metadata, a channel
// configuration or nothing (a sequence end), by the packet type.
struct TrackPacket {
  std::uint8_t trackId = 0;  // 0 for a packet that is not multitrack
  std::uint32_t fourCc = 0;
  int packetType = 0;
  // Video coded frames of avc1, hvc1 and vvc1: the composition time offset in milliseconds
  // (presentation time minus decoding time); 0 for every other packet.
  std::int32_t compositionTimeMs = 0;
  // The codec's bytes, FLV's own taken off.
  std::span<const std::uint8_t> payload;
  // The track's bytes are fewer than its packet type needs (coded frames of avc1 or hvc1
  // without their composition time): the payload is empty and the packet holds nothing.
  bool cutShort = false;
};

// The tracks of an enhanced tag, one after the other, without copying. A walk ends at the last
// track, or where a track's bytes lie: then Damaged() is set, and every track before it was
// whole.
class TrackWalk {
 public:
  // `body`: the whole tag body; `header`: what ParseVideoHeader or ParseAudioHeader read of it.
  TrackWalk(std::span<const std::uint8_t> body, const EnhancedHeader& header, bool video);

  // The next track; nothing at the end of the tag or where its bytes lie.
  std::optional<TrackPacket> Next();
  // The walk stopped at bytes that lie: a track size past the end of the tag, a FourCC, a track
  // id or a size cut short.
  bool Damaged() const { return damaged_; }
  // The walk reads nothing because the tag's layout is unknown past its header (a reserved
  // multitrack kind, or a single-track packet type whose layout is unknown). A command frame has
  // no tracks and is not unknown.
  bool Unknown() const { return unknown_; }

 private:
  std::optional<TrackPacket> Fail();

  std::span<const std::uint8_t> body_;
  EnhancedHeader header_;
  bool video_;
  std::size_t at_;
  bool done_ = false;
  bool damaged_ = false;
  bool unknown_ = false;
};

// Reads the payload of a single-track packet, or of one track, by its packet type and FourCC:
// the composition time of avc1, hvc1 and vvc1 coded frames, the rest as it is.
TrackPacket ReadTrackPayload(std::uint8_t trackId, std::uint32_t fourCc, int packetType,
                             std::span<const std::uint8_t> bytes, bool video);

// A classic H.264-style video tag (codec id 7, or 12 for HEVC): frame type and codec id, packet
// type (0 configuration, 1 frames, 2 end of sequence) and a signed 24-bit composition time, as
// the same TrackPacket an enhanced tag gives (the FourCC avc1 or hvc1, the packet types mapped to
// the enhanced ones). Nothing for a body of fewer than five bytes, another codec id, or a packet
// type other than 0 to 2.
struct ClassicPacket {
  int frameType = 0;
  int codecId = 0;
  TrackPacket packet;
};
std::optional<ClassicPacket> ParseClassicAvcStyle(std::span<const std::uint8_t> body);

// The multichannel configuration of an audio track (packet type 4).
struct MultichannelConfig {
  enum class Order : int { kUnspecified = 0, kNative = 1, kCustom = 2 };
  int order = 0;  // as written; 3 and above are reserved
  int channels = 0;
  std::vector<std::uint8_t> mapping;  // custom order: a speaker for each channel
  std::uint32_t channelFlags = 0;     // native order: which speakers are there
};
// Nothing when the bytes end before what the order says follows.
std::optional<MultichannelConfig> ParseMultichannelConfig(std::span<const std::uint8_t> bytes);

// The HDR colour facts of a video metadata packet (AMF: "colorInfo" and an object). Each field
// is there when the packet gives it as a number.
struct ColourInfo {
  std::optional<double> bitDepth;
  std::optional<double> colourPrimaries;
  std::optional<double> transferCharacteristics;
  std::optional<double> matrixCoefficients;
  std::optional<double> maxFall;  // cd/m2
  std::optional<double> maxCll;
  std::optional<double> maxLuminance;  // of the mastering display, cd/m2
  std::optional<double> minLuminance;
};
// Nothing when the packet is not a "colorInfo" object.
std::optional<ColourInfo> ParseColourInfo(std::span<const std::uint8_t> metadata);

}  // namespace tunelift::eflv

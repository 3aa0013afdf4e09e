// The tag bodies of FLV as streaming software writes it today, built byte by byte for tests, as
// the public Enhanced RTMP documents (v1 and v2) lay them out: enhanced video and audio
// headers with every packet type, ModEx prefixes, command frames, multitrack packets of the three
// kinds, and the classic codec id 12 (HEVC packaged as H.264). Put them into files with
// FlvBuilder. Debian's ffmpeg reads none of these, so nothing here comes from it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "tests/support/FlvBuilder.h"
#include "tests/support/FlvTags.h"
#include "tests/support/MediaFiles.h"

namespace tunelift::testing {

// A FourCC as FLV stores it (big-endian).
constexpr std::uint32_t FourCcOf(std::string_view code) {
  return std::uint32_t{static_cast<std::uint8_t>(code[0])} << 24 |
         std::uint32_t{static_cast<std::uint8_t>(code[1])} << 16 |
         std::uint32_t{static_cast<std::uint8_t>(code[2])} << 8 |
         std::uint32_t{static_cast<std::uint8_t>(code[3])};
}

// A ModEx prefix: its data (1 to 65536 bytes; sizes from 256 on take the 16-bit form) and type.
struct ModExPrefix {
  Bytes data;
  int type = 0;
};
// A prefix of type 0 with a nanosecond offset in three bytes.
ModExPrefix NanosecondOffset(std::uint32_t nanoseconds);

// One track's part of a multitrack packet.
struct TrackPart {
  std::uint8_t trackId = 0;
  std::uint32_t fourCc = 0;  // written for each track of many codecs only
  Bytes payload;             // what follows the track's header (a composition time included)
};

enum class Multitrack { kOneTrack = 0, kManyTracks = 1, kManyTracksManyCodecs = 2 };

// The payload of coded frames that carry a composition time (avc1, hvc1): SI24, then the frame.
Bytes WithCompositionTime(std::int32_t compositionTimeMs, const Bytes& frame);

// An enhanced video tag body: the first byte (high bit, frame type, packet type 7 when prefixes
// follow), the prefixes, then the packet type, the FourCC and the payload.
Bytes EnhancedVideo(int frameType, int packetType, std::uint32_t fourCc, const Bytes& payload,
                    const std::vector<ModExPrefix>& modEx = {});
// A video command frame: frame type 5, a packet type, the command byte and nothing else.
Bytes EnhancedVideoCommand(std::uint8_t command, int packetType = 0,
                           const std::vector<ModExPrefix>& modEx = {});
// A multitrack video tag: packet type 6, the kind and the tracks' packet type, the FourCC (but
// for many codecs), then each track: [FourCC] track id [24-bit size] payload.
Bytes EnhancedVideoMultitrack(int frameType, Multitrack kind, int packetType, std::uint32_t fourCc,
                              const std::vector<TrackPart>& tracks,
                              const std::vector<ModExPrefix>& modEx = {});

// An enhanced audio tag body: sound format 9 and the packet type, the prefixes, the FourCC and
// the payload.
Bytes EnhancedAudio(int packetType, std::uint32_t fourCc, const Bytes& payload,
                    const std::vector<ModExPrefix>& modEx = {});
// A multitrack audio tag: packet type 5, as EnhancedVideoMultitrack.
Bytes EnhancedAudioMultitrack(Multitrack kind, int packetType, std::uint32_t fourCc,
                              const std::vector<TrackPart>& tracks,
                              const std::vector<ModExPrefix>& modEx = {});
// A multichannel configuration: order, channel count, then the mapping (order 2) or the flags
// (order 1).
Bytes MultichannelConfigPayload(int order, int channels, const Bytes& mapping = {},
                                std::uint32_t flags = 0);

// A classic H.264-style video tag: frame type and codec id (7, or 12 for HEVC), packet type, the
// composition time and the payload.
Bytes ClassicAvcStyle(int frameType, int codecId, int packetType, std::int32_t compositionTimeMs,
                      const Bytes& payload);

// How a stream's frames are wrapped.
enum class VideoWrap {
  kCodedFrames,   // packet type 1 (a composition time for avc1 and hvc1)
  kCodedFramesX,  // packet type 3 where the composition time is 0, else 1
  kClassic12,     // codec id 12 (HEVC only)
};

// The tags of a video source as an FLV writer puts them: the sequence start at the first
// frame's time, every packet at its decoding time (key frames flagged), a sequence end.
std::vector<FlvTag> VideoTags(const MediaSource& source, std::uint32_t fourCc, VideoWrap wrap,
                              const std::vector<ModExPrefix>& modEx = {});
// The tags of an audio source: the sequence start when there is one, every packet.
std::vector<FlvTag> AudioTags(const MediaSource& source, std::uint32_t fourCc,
                              const std::vector<ModExPrefix>& modEx = {});

// An FLV file of tags (audio and video flags set).
Bytes FlvFile(const std::vector<FlvTag>& tags);

}  // namespace tunelift::testing

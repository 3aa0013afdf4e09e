/*
 * Builds enhanced FLV tag bodies byte by byte and turns decoded media sources into lists of tags.
 * Each single-track builder first sets the first byte, whose low nibble comes from
 * FirstPacketType, then writes any ModEx prefixes with PutModEx, and then the FourCC and payload.
 * Multitrack builders go through MultitrackBody and PutTracks in the same way. VideoTags and
 * AudioTags wrap a MediaSource's configuration and packets as sequence start, coded frames and
 * sequence end, and FlvFile packs the tags with FlvBuilder. Bad input is reported with
 * ADD_FAILURE, not thrown, so the test goes on with a shorter body.
 */
#include "tests/support/EnhancedFlvTags.h"

#include <gtest/gtest.h>

#include "core/ByteOrder.h"

namespace tunelift::testing {
namespace {

// Low-nibble packet types that say a ModEx prefix follows (7 for both kinds) or that the packet is
// multitrack (6 for video, 5 for audio).
constexpr int kVideoModEx = 7;
constexpr int kVideoMultitrack = 6;
constexpr int kAudioModEx = 7;
constexpr int kAudioMultitrack = 5;
// High bit of the video's first byte, which marks the enhanced header.
constexpr std::uint8_t kEnhancedVideo = 0x80;
// Sound format 9 in the audio byte's high nibble; with packet type 1 the byte is 0x91.
constexpr std::uint8_t kSoundFormatExHeader = 9 << 4;
// Frame type 5 marks a command frame, whose body is a single command byte.
constexpr int kCommandFrame = 5;

void Put(Bytes& out, std::uint32_t value, int bytes) {
  AppendBigEndian(out, value, bytes);
}

// The prefixes, the first announced by the byte before them, each followed by the byte of its
// type and the next packet type (the last one: `packetType`).
void PutModEx(Bytes& out, const std::vector<ModExPrefix>& modEx, int packetType, int modExType) {
  // Each prefix's trailer names what comes next: modExType while more prefixes follow,
  // `packetType` after the last. For one 3-byte prefix of type 0 with packet type 1 this writes
  // 02, the three bytes, then 01.
  for (std::size_t i = 0; i < modEx.size(); ++i) {
    const Bytes& data = modEx[i].data;
    // On a bad size the test fails and writing stops, so `out` keeps only the prefixes written
    // before it.
    if (data.empty() || data.size() > 65536) {
      ADD_FAILURE() << "a ModEx prefix holds 1 to 65536 bytes";
      return;
    }
    // Sizes are stored minus one. 256 bytes would give 0xFF, which is the escape, so from 256 on
    // the escape is followed by 16 bits: 300 bytes give FF 01 2B.
    if (data.size() < 256) {
      out.push_back(static_cast<std::uint8_t>(data.size() - 1));
    } else {
      out.push_back(0xFF);
      Put(out, static_cast<std::uint32_t>(data.size() - 1), 2);
    }
    out.insert(out.end(), data.begin(), data.end());
    const int next = i + 1 < modEx.size() ? modExType : packetType;
    out.push_back(static_cast<std::uint8_t>(modEx[i].type << 4 | next));
  }
}

// The first byte's low four bits: the packet type, or ModEx when prefixes follow.
int FirstPacketType(int packetType, const std::vector<ModExPrefix>& modEx, int modExType) {
  return modEx.empty() ? packetType : modExType;
}

// The layout per track depends on the kind: one track writes the id and the payload only; many
// tracks add a 24-bit size; many codecs also put the track's FourCC first. For many tracks, id 1
// and a 5-byte payload this gives 01 00 00 05 and then the payload.
void PutTracks(Bytes& out, Multitrack kind, const std::vector<TrackPart>& tracks) {
  for (const TrackPart& track : tracks) {
    if (kind == Multitrack::kManyTracksManyCodecs) {
      Put(out, track.fourCc, 4);
    }
    out.push_back(track.trackId);
    if (kind != Multitrack::kOneTrack) {
      Put(out, static_cast<std::uint32_t>(track.payload.size()), 3);
    }
    out.insert(out.end(), track.payload.begin(), track.payload.end());
  }
}

// `first` already holds the multitrack type, or ModEx when prefixes follow. The last prefix's
// trailer names multitrackType. Then comes the byte of the kind (high nibble) and the tracks'
// packet type (low nibble), and one shared FourCC unless each track carries its own.
Bytes MultitrackBody(std::uint8_t first, Multitrack kind, int packetType, std::uint32_t fourCc,
                     const std::vector<TrackPart>& tracks, const std::vector<ModExPrefix>& modEx,
                     int modExType, int multitrackType) {
  Bytes out = {first};
  PutModEx(out, modEx, multitrackType, modExType);
  out.push_back(static_cast<std::uint8_t>(static_cast<int>(kind) << 4 | packetType));
  if (kind != Multitrack::kManyTracksManyCodecs) {
    Put(out, fourCc, 4);
  }
  PutTracks(out, kind, tracks);
  return out;
}

}  // namespace

// Only the low 24 bits of `nanoseconds` are written, big-endian.
ModExPrefix NanosecondOffset(std::uint32_t nanoseconds) {
  Bytes data;
  Put(data, nanoseconds, 3);
  return {data, 0};
}

// A negative time is kept as 24-bit two's complement: -40 becomes FF FF D8.
Bytes WithCompositionTime(std::int32_t compositionTimeMs, const Bytes& frame) {
  Bytes out;
  Put(out, static_cast<std::uint32_t>(compositionTimeMs) & 0xFFFFFF, 3);
  out.insert(out.end(), frame.begin(), frame.end());
  return out;
}

// Frame type 1 and packet type 1 without prefixes give 0x80 | 0x10 | 1 = 0x91, followed by the
// FourCC and the payload. With prefixes the low nibble is 7, and packet type 1 moves to the last
// prefix's trailer.
Bytes EnhancedVideo(int frameType, int packetType, std::uint32_t fourCc, const Bytes& payload,
                    const std::vector<ModExPrefix>& modEx) {
  Bytes out = {static_cast<std::uint8_t>(kEnhancedVideo | frameType << 4 |
                                         FirstPacketType(packetType, modEx, kVideoModEx))};
  PutModEx(out, modEx, packetType, kVideoModEx);
  Put(out, fourCc, 4);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// The first byte for packet type 0 is 0x80 | 0x50 = 0xD0. No FourCC is written.
Bytes EnhancedVideoCommand(std::uint8_t command, int packetType,
                           const std::vector<ModExPrefix>& modEx) {
  Bytes out = {static_cast<std::uint8_t>(kEnhancedVideo | kCommandFrame << 4 |
                                         FirstPacketType(packetType, modEx, kVideoModEx))};
  PutModEx(out, modEx, packetType, kVideoModEx);
  out.push_back(command);
  return out;
}

Bytes EnhancedVideoMultitrack(int frameType, Multitrack kind, int packetType, std::uint32_t fourCc,
                              const std::vector<TrackPart>& tracks,
                              const std::vector<ModExPrefix>& modEx) {
  const auto first = static_cast<std::uint8_t>(
      kEnhancedVideo | frameType << 4 | FirstPacketType(kVideoMultitrack, modEx, kVideoModEx));
  return MultitrackBody(first, kind, packetType, fourCc, tracks, modEx, kVideoModEx,
                        kVideoMultitrack);
}

// Audio has no frame type, so the first byte is 0x90 | packet type (0x90 for a sequence start), or
// 0x97 when prefixes follow.
Bytes EnhancedAudio(int packetType, std::uint32_t fourCc, const Bytes& payload,
                    const std::vector<ModExPrefix>& modEx) {
  Bytes out = {static_cast<std::uint8_t>(kSoundFormatExHeader |
                                         FirstPacketType(packetType, modEx, kAudioModEx))};
  PutModEx(out, modEx, packetType, kAudioModEx);
  Put(out, fourCc, 4);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

Bytes EnhancedAudioMultitrack(Multitrack kind, int packetType, std::uint32_t fourCc,
                              const std::vector<TrackPart>& tracks,
                              const std::vector<ModExPrefix>& modEx) {
  const auto first = static_cast<std::uint8_t>(
      kSoundFormatExHeader | FirstPacketType(kAudioMultitrack, modEx, kAudioModEx));
  return MultitrackBody(first, kind, packetType, fourCc, tracks, modEx, kAudioModEx,
                        kAudioMultitrack);
}

// Order 2 writes one byte per speaker, order 1 four bytes of flags, and any other order only the
// two leading bytes. Order 1 with 2 channels and flags 3 gives 01 02 00 00 00 03.
Bytes MultichannelConfigPayload(int order, int channels, const Bytes& mapping,
                                std::uint32_t flags) {
  Bytes out;
  out.reserve(2 + mapping.size() + 4);
  out.push_back(static_cast<std::uint8_t>(order));
  out.push_back(static_cast<std::uint8_t>(channels));
  if (order == 2) {
    for (const std::uint8_t speaker : mapping) {
      out.push_back(speaker);
    }
  } else if (order == 1) {
    Put(out, flags, 4);
  }
  return out;
}

// Frame type and codec id share the first byte, so a key frame of codec 12 is 0x1C. Packet type 0
// is the header, 1 a frame, 2 the end.
Bytes ClassicAvcStyle(int frameType, int codecId, int packetType, std::int32_t compositionTimeMs,
                      const Bytes& payload) {
  Bytes out;
  out.push_back(static_cast<std::uint8_t>(frameType << 4 | codecId));
  out.push_back(static_cast<std::uint8_t>(packetType));
  Put(out, static_cast<std::uint32_t>(compositionTimeMs) & 0xFFFFFF, 3);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

std::vector<FlvTag> VideoTags(const MediaSource& source, std::uint32_t fourCc, VideoWrap wrap,
                              const std::vector<ModExPrefix>& modEx) {
  constexpr int kVideo = 9;
  constexpr int kKey = 1;
  constexpr int kInter = 2;
  // Only avc1 and hvc1 frames carry a composition time. Every other FourCC goes out as packet type
  // 1 with the bare frame.
  const bool compositionTime = fourCc == FourCcOf("avc1") || fourCc == FourCcOf("hvc1");
  std::vector<FlvTag> tags;
  const std::vector<MediaPacket>& packets = source.stream.packets;
  // The sequence start takes the first packet's decoding time, or 0 when there are no packets.
  // Times are cast to 32 bits.
  const auto start = static_cast<std::int32_t>(packets.empty() ? 0 : packets.front().dtsMs);
  if (wrap == VideoWrap::kClassic12) {
    tags.push_back({kVideo, start, ClassicAvcStyle(kKey, 12, 0, 0, source.configuration)});
  } else {
    tags.push_back({kVideo, start, EnhancedVideo(kKey, 0, fourCc, source.configuration, modEx)});
  }
  for (const MediaPacket& packet : packets) {
    const int frameType = packet.key ? kKey : kInter;
    // The composition time is presentation minus decoding time in ms: pts 120 and dts 80 give 40.
    const auto offset = static_cast<std::int32_t>(packet.ptsMs - packet.dtsMs);
    const auto time = static_cast<std::int32_t>(packet.dtsMs);
    if (wrap == VideoWrap::kClassic12) {
      tags.push_back({kVideo, time, ClassicAvcStyle(frameType, 12, 1, offset, packet.data)});
    } else if (!compositionTime) {
      tags.push_back({kVideo, time, EnhancedVideo(frameType, 1, fourCc, packet.data, modEx)});
    } else if (wrap == VideoWrap::kCodedFramesX && offset == 0) {
      tags.push_back({kVideo, time, EnhancedVideo(frameType, 3, fourCc, packet.data, modEx)});
    } else {
      tags.push_back(
          {kVideo, time,
           EnhancedVideo(frameType, 1, fourCc, WithCompositionTime(offset, packet.data), modEx)});
    }
  }
  // The sequence end (packet type 2, empty payload) takes the last packet's decoding time.
  const auto end = static_cast<std::int32_t>(packets.empty() ? 0 : packets.back().dtsMs);
  tags.push_back({kVideo, end,
                  wrap == VideoWrap::kClassic12 ? ClassicAvcStyle(kKey, 12, 2, 0, {})
                                                : EnhancedVideo(kKey, 2, fourCc, {}, modEx)});
  return tags;
}

std::vector<FlvTag> AudioTags(const MediaSource& source, std::uint32_t fourCc,
                              const std::vector<ModExPrefix>& modEx) {
  constexpr int kAudio = 8;
  std::vector<FlvTag> tags;
  const std::vector<MediaPacket>& packets = source.stream.packets;
  // A source with no configuration bytes gets no sequence start, so its first tag is a coded
  // frame.
  if (!source.configuration.empty()) {
    const auto start = static_cast<std::int32_t>(packets.empty() ? 0 : packets.front().dtsMs);
    tags.push_back({kAudio, start, EnhancedAudio(0, fourCc, source.configuration, modEx)});
  }
  for (const MediaPacket& packet : packets) {
    tags.push_back({kAudio, static_cast<std::int32_t>(packet.dtsMs),
                    EnhancedAudio(1, fourCc, packet.data, modEx)});
  }
  return tags;
}

// The builder's default flags (5) mark both audio and video, and every tag gets the kept size
// field.
Bytes FlvFile(const std::vector<FlvTag>& tags) {
  FlvBuilder flv;
  for (const FlvTag& tag : tags) {
    flv.Tag(tag.type, tag.timestamp, tag.body);
  }
  return flv.bytes();
}

}  // namespace tunelift::testing

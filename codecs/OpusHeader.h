// Opus in FLV (an enhanced audio header with the FourCC Opus): the sequence start carries the
// Ogg Opus ID header (RFC 7845, section 5.1) or nothing, each frame one Opus packet (for more
// than one stream, the self-delimited packets of the first streams, then the last one: the same
// layout as an Ogg Opus packet). This file reads and makes ID headers, and says how long a packet
// lasts from its table of contents (RFC 6716, section 3.1), which Ogg's granule positions count.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tunelift::opus {

// Opus decodes at 48 kHz whatever the input's rate; durations and pre-skip count such samples.
inline constexpr int kSampleRate = 48000;
// The longest packet: 120 ms.
inline constexpr int kMostPacketSamples = 5760;

struct IdHeader {
  int version = 1;  // the high four bits (the major version) are 0
  int channels = 0;
  int preSkip = 0;                    // samples at 48 kHz to drop at the start
  std::uint32_t inputSampleRate = 0;  // of the encoder's input, for information; 0 unknown
  std::int16_t outputGain = 0;        // Q7.8 dB
  int mappingFamily = 0;
  // Family other than 0: the streams, how many of them are stereo, and each channel's place.
  int streams = 1;
  int coupledStreams = 0;
  std::vector<std::uint8_t> mapping;

  friend bool operator==(const IdHeader&, const IdHeader&) = default;
};

// Reads an ID header ("OpusHead"). Nothing when it is cut short, its major version is not 0, it
// has no channel, family 0 has more than two, or the stream counts or mapping do not fit each
// other. Bytes after the header are allowed (later minor versions may add some).
std::optional<IdHeader> ParseIdHeader(std::span<const std::uint8_t> bytes);

// An ID header for a stream of `channels` channels of which nothing else is known (a sequence
// start that is empty): family 0 for one or two channels, family 1 with the stream layout of
// libopus's surround encoder for three to eight; no pre-skip (no sample is dropped). Nothing for
// no channel or more than eight.
std::optional<IdHeader> MakeIdHeader(int channels, std::uint32_t inputSampleRate = kSampleRate);

// The bytes of an ID header (version 1 as written).
std::vector<std::uint8_t> WriteIdHeader(const IdHeader& header);

// Whether two ID headers decode the same packets alike: channels, streams and mapping.
bool SameLayout(const IdHeader& a, const IdHeader& b);

// The samples (at 48 kHz) that a packet decodes to, from its TOC byte and, for code 3, its frame
// count byte. Nothing for an empty packet, a code 3 packet without its count or with a count of
// 0, or more than 120 ms.
std::optional<int> PacketSamples(std::span<const std::uint8_t> packet);

}  // namespace tunelift::opus

/*
 * Reads, builds and writes the Ogg Opus identification header, and counts the 48 kHz samples in
 * one Opus packet. ParseIdHeader checks the fixed 19 bytes, then, for families other than 0, the
 * stream counts and each mapping entry. MakeIdHeader fills a header from a channel count through
 * the kSurround table. WriteIdHeader lays the fields out again little-endian, adding stream counts
 * and mapping only for families other than 0. PacketSamples combines the frame duration from the
 * TOC configuration with the frame count code.
 */
#include "codecs/OpusHeader.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace tunelift::opus {
namespace {

constexpr std::string_view kMagic = "OpusHead";
constexpr std::size_t kFixedSize = 19;  // magic to the mapping family
constexpr int kWrittenVersion = 1;
constexpr int kMostChannelsMade = 8;
// A mapping entry of 255 marks a channel decoded as silence, so it is exempt from the index check.
constexpr std::uint8_t kSilentChannel = 255;

// Samples of one frame at 48 kHz by the TOC's configuration number (RFC 6716, Table 2).
int FrameSamples(int config) {
  // Configurations 0 to 11 come in fours per bandwidth, so config % 4 picks the duration: config 9
  // gives 960 samples (20 ms).
  if (config < 12) {  // SILK: 10, 20, 40, 60 ms
    static constexpr std::array<int, 4> kSilk = {480, 960, 1920, 2880};
    return kSilk[static_cast<std::size_t>(config % 4)];
  }
  if (config < 16) {  // hybrid: 10, 20 ms
    return config % 2 == 0 ? 480 : 960;
  }
  // Configurations 16 to 31; packet[0] >> 3 never exceeds 31, so every index stays in its table.
  static constexpr std::array<int, 4> kCelt = {120, 240, 480, 960};  // 2.5, 5, 10, 20 ms
  return kCelt[static_cast<std::size_t>(config % 4)];
}

// libopus's surround layouts (Vorbis channel order) for 3 to 8 channels: streams, coupled
// streams and the mapping.
struct Layout {
  int streams;
  int coupled;
  std::array<std::uint8_t, 8> mapping;
};
// Indexed by channels - 3. Unused mapping entries are zero-filled, and only the first `channels`
// of them are copied.
constexpr std::array<Layout, 6> kSurround = {{
    {2, 1, {0, 2, 1}},
    {2, 2, {0, 1, 2, 3}},
    {3, 2, {0, 4, 1, 2, 3}},
    {4, 2, {0, 4, 1, 2, 3, 5}},
    {4, 3, {0, 4, 1, 2, 3, 5, 6}},
    {5, 3, {0, 6, 1, 2, 3, 4, 5, 7}},
}};

// Least significant byte first: 48000 as 4 bytes is 80 BB 00 00.
void PutLe(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out.push_back(static_cast<std::uint8_t>(value >> (8 * i) & 0xFF));
  }
}

}  // namespace

std::optional<IdHeader> ParseIdHeader(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kFixedSize || !std::equal(kMagic.begin(), kMagic.end(), bytes.begin())) {
    return std::nullopt;
  }
  IdHeader header;
  header.version = bytes[8];
  header.channels = bytes[9];
  header.preSkip = bytes[10] | bytes[11] << 8;
  header.inputSampleRate = std::uint32_t{bytes[12]} | std::uint32_t{bytes[13]} << 8 |
                           std::uint32_t{bytes[14]} << 16 | std::uint32_t{bytes[15]} << 24;
  // The cast makes the two bytes a signed gain.
  header.outputGain = static_cast<std::int16_t>(bytes[16] | bytes[17] << 8);
  header.mappingFamily = bytes[18];
  // Any version of 16 or more has a major version other than 0.
  if (header.version >> 4 != 0 || header.channels == 0) {
    return std::nullopt;
  }
  // Family 0 carries no stream table: one channel gives one uncoupled stream, two channels one
  // coupled stream.
  if (header.mappingFamily == 0) {
    if (header.channels > 2) {
      return std::nullopt;
    }
    header.streams = 1;
    header.coupledStreams = header.channels - 1;
    return header;
  }
  const auto channels = static_cast<std::size_t>(header.channels);
  // Two count bytes, then one mapping byte per channel.
  if (bytes.size() < kFixedSize + 2 + channels) {
    return std::nullopt;
  }
  header.streams = bytes[kFixedSize];
  header.coupledStreams = bytes[kFixedSize + 1];
  // Valid mapping indices lie below streams + coupled streams: with 2 streams and 1 coupled,
  // indices 0 to 2. The 255 cap keeps 255 free for silence.
  if (header.streams == 0 || header.coupledStreams > header.streams ||
      header.streams + header.coupledStreams > 255) {
    return std::nullopt;
  }
  const auto mapping = bytes.subspan(kFixedSize + 2, channels);
  for (const std::uint8_t index : mapping) {
    if (index != kSilentChannel && index >= header.streams + header.coupledStreams) {
      return std::nullopt;
    }
  }
  header.mapping.assign(mapping.begin(), mapping.end());
  return header;
}

std::optional<IdHeader> MakeIdHeader(int channels, std::uint32_t inputSampleRate) {
  if (channels < 1 || channels > kMostChannelsMade) {
    return std::nullopt;
  }
  IdHeader header;
  header.version = kWrittenVersion;
  header.channels = channels;
  header.inputSampleRate = inputSampleRate;
  // Family 0 keeps the default single stream and an empty mapping.
  if (channels <= 2) {
    header.coupledStreams = channels - 1;
    return header;
  }
  const Layout& layout = kSurround[static_cast<std::size_t>(channels - 3)];
  header.mappingFamily = 1;
  header.streams = layout.streams;
  header.coupledStreams = layout.coupled;
  header.mapping.assign(layout.mapping.begin(),
                        layout.mapping.begin() + static_cast<std::ptrdiff_t>(channels));
  return header;
}

std::vector<std::uint8_t> WriteIdHeader(const IdHeader& header) {
  std::vector<std::uint8_t> out(kMagic.begin(), kMagic.end());
  out.push_back(static_cast<std::uint8_t>(header.version));
  out.push_back(static_cast<std::uint8_t>(header.channels));
  PutLe(out, static_cast<std::uint32_t>(header.preSkip), 2);
  PutLe(out, header.inputSampleRate, 4);
  PutLe(out, static_cast<std::uint16_t>(header.outputGain), 2);
  out.push_back(static_cast<std::uint8_t>(header.mappingFamily));
  if (header.mappingFamily != 0) {
    out.push_back(static_cast<std::uint8_t>(header.streams));
    out.push_back(static_cast<std::uint8_t>(header.coupledStreams));
    out.insert(out.end(), header.mapping.begin(), header.mapping.end());
  }
  return out;
}

bool SameLayout(const IdHeader& a, const IdHeader& b) {
  return a.channels == b.channels && a.mappingFamily == b.mappingFamily && a.streams == b.streams &&
         a.coupledStreams == b.coupledStreams && a.mapping == b.mapping;
}

std::optional<int> PacketSamples(std::span<const std::uint8_t> packet) {
  if (packet.empty()) {
    return std::nullopt;
  }
  const int frame = FrameSamples(packet[0] >> 3);
  int frames = 0;
  // Codes 0 to 2 fix the frame count; code 3 takes it from the low six bits of the second byte.
  switch (packet[0] & 0x3) {
    case 0:
      frames = 1;
      break;
    case 1:
    case 2:
      frames = 2;
      break;
    default:
      if (packet.size() < 2) {
        return std::nullopt;
      }
      frames = packet[1] & 0x3F;
      break;
  }
  // For example, config 31 (960 samples) with code 3 and a count of 6 gives 5760 and passes; a
  // count of 7 gives 6720 and is rejected.
  const int samples = frame * frames;
  if (frames == 0 || samples > kMostPacketSamples) {
    return std::nullopt;
  }
  return samples;
}

}  // namespace tunelift::opus

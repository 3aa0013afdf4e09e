/*
 * Reads the headers of enhanced FLV audio and video tag bodies and walks their track payloads.
 * ParseVideoHeader and ParseAudioHeader take the packet type from the first byte, follow any ModEx
 * prefixes with ReadModEx, then let ReadTracksHeader read the multitrack byte and FourCC and
 * record in tracksAt where the track data starts. A TrackWalk built from that header and the same
 * body returns one TrackPacket per Next() call, and notes whether it stopped because of damage or
 * an unknown layout. ReadTrackPayload separates the composition time from coded video frames.
 * ParseClassicAvcStyle maps legacy AVC and HEVC tags onto the same TrackPacket, while
 * ParseMultichannelConfig and ParseColourInfo read a channel layout and an AMF0 colorInfo value.
 */
#include "codecs/EnhancedFlv.h"

#include "codecs/Amf0.h"

namespace tunelift::eflv {
namespace {

constexpr std::size_t kFourCcSize = 4;
// The size in front of each track's data in the many-track layouts, 24 bits.
constexpr std::size_t kTrackSizeSize = 3;
constexpr std::size_t kCompositionTimeSize = 3;
constexpr std::size_t kNanosecondOffsetSize = 3;
// A one-byte ModEx size of 255 announces a 16-bit size.
constexpr std::size_t kModExSizeEscape = 256;

// Big-endian over `count` bytes (at most 4); callers check the range first.
std::uint32_t Be(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t count) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    value = value << 8 | bytes[at + i];
  }
  return value;
}

std::int32_t SignExtend24(std::uint32_t raw) {
  return static_cast<std::int32_t>(raw ^ 0x800000u) - 0x800000;
}

// Whether `count` bytes from `at` lie within `bytes`.
bool Has(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t count) {
  // Comparing the remaining length avoids overflowing `at + count`; an `at` past the end fails.
  return at <= bytes.size() && bytes.size() - at >= count;
}

// Reads the ModEx prefixes from `at` (just after the byte that held packet type 7) and leaves
// `packetType` at the packet type after them. False when a prefix runs past the end.
bool ReadModEx(std::span<const std::uint8_t> body, std::size_t& at, int modExType, int& packetType,
               ModEx& modEx) {
  // Each prefix ends with a new packet type, which may be ModEx again, so prefixes chain.
  while (packetType == modExType) {
    if (!Has(body, at, 1)) {
      return false;
    }
    // The byte holds the size minus one: 0x02 means 3 bytes of data, and 0xFF means a 16-bit size
    // minus one follows (up to 65536).
    std::size_t size = std::size_t{body[at]} + 1;
    ++at;
    if (size == kModExSizeEscape) {
      if (!Has(body, at, 2)) {
        return false;
      }
      size = std::size_t{Be(body, at, 2)} + 1;
      at += 2;
    }
    // The data, then the byte of the ModEx type and the next packet type.
    if (!Has(body, at, size + 1)) {
      return false;
    }
    const std::size_t data = at;
    at += size;
    // The high nibble is the ModEx type; the low nibble is the next packet type.
    const int type = body[at] >> 4;
    packetType = body[at] & 0x0F;
    ++at;
    ++modEx.count;
    // A nanosecond offset needs 3 bytes; a shorter one counts as unknown, and a later offset
    // overwrites an earlier one.
    if (type == kModExTimestampOffsetNano && size >= kNanosecondOffsetSize) {
      modEx.nanosecondOffset = Be(body, data, kNanosecondOffsetSize);
    } else {
      ++modEx.unknownTypes;
    }
  }
  return true;
}

// What follows the packet type (after any ModEx) in both headers: a multitrack byte and the
// FourCC, or the FourCC alone; nothing more for a packet type of unknown layout.
bool ReadTracksHeader(std::span<const std::uint8_t> body, std::size_t at, int multitrackType,
                      int modExType, bool known, EnhancedHeader& header) {
  // In the multitrack byte, the high nibble is the kind and the low nibble replaces the packet
  // type for the tracks.
  if (header.packetType == multitrackType) {
    if (!Has(body, at, 1)) {
      return false;
    }
    header.multitrack = body[at] >> 4;
    header.packetType = body[at] & 0x0F;
    ++at;
    // The tracks' packet type is never multitrack or ModEx again.
    if (header.packetType == multitrackType || header.packetType == modExType) {
      return false;
    }
    // Only the shared-codec kinds have one FourCC here; the many-codecs kind has one per track,
    // read in Next, and an unknown kind has none.
    if (*header.multitrack != static_cast<int>(MultitrackKind::kManyTracksManyCodecs) &&
        header.KnownMultitrackKind()) {
      if (!Has(body, at, kFourCcSize)) {
        return false;
      }
      header.fourCc = Be(body, at, kFourCcSize);
      at += kFourCcSize;
    }
    header.tracksAt = at;
    return true;
  }
  // The layout after an unknown packet type is not known, so no FourCC is read.
  if (!known) {
    header.tracksAt = at;
    return true;
  }
  if (!Has(body, at, kFourCcSize)) {
    return false;
  }
  header.fourCc = Be(body, at, kFourCcSize);
  header.tracksAt = at + kFourCcSize;
  return true;
}

// Coded frames whose codec gives each frame a composition time.
bool HasCompositionTime(std::uint32_t fourCc) {
  return fourCc == kAvc1 || fourCc == kHvc1 || fourCc == kVvc1;
}

// Nothing when the name is absent or its value is not a number.
std::optional<double> NumberIn(const amf0::Object& object, std::string_view name) {
  if (const amf0::Value* value = object.Find(name)) {
    if (const double* number = value->As<double>()) {
      return *number;
    }
  }
  return std::nullopt;
}

const amf0::Object* ObjectIn(const amf0::Object& object, std::string_view name) {
  const amf0::Value* value = object.Find(name);
  return value != nullptr ? value->As<amf0::Object>() : nullptr;
}

}  // namespace

// The highest byte comes first and non-printable bytes show as '?': 0x61766331 gives "avc1".
std::string FourCcText(std::uint32_t fourCc) {
  std::string text(4, '?');
  for (int i = 0; i < 4; ++i) {
    const auto c = static_cast<char>(fourCc >> (24 - 8 * i) & 0xFF);
    if (c >= 0x20 && c < 0x7F) {
      text[static_cast<std::size_t>(i)] = c;
    }
  }
  return text;
}

// Every number from kVideoSequenceStart through kVideoModEx counts as known.
bool KnownVideoPacketType(int packetType) {
  return packetType >= kVideoSequenceStart && packetType <= kVideoModEx;
}

bool KnownAudioPacketType(int packetType) {
  switch (packetType) {
    case kAudioSequenceStart:
    case kAudioCodedFrames:
    case kAudioSequenceEnd:
    case kAudioMultichannelConfig:
    case kAudioMultitrack:
    case kAudioModEx:
      return true;
    default:
      return false;
  }
}

std::optional<EnhancedHeader> ParseVideoHeader(std::span<const std::uint8_t> body) {
  if (body.empty() || !IsEnhancedVideo(body[0])) {
    return std::nullopt;
  }
  EnhancedHeader header;
  header.frameType = EnhancedFrameType(body[0]);
  header.packetType = body[0] & 0x0F;
  std::size_t at = 1;
  if (!ReadModEx(body, at, kVideoModEx, header.packetType, header.modEx)) {
    return std::nullopt;
  }
  // A command frame holds one command byte; a metadata packet is never a command.
  if (header.frameType == kFrameCommand && header.packetType != kVideoMetadata) {
    // The command byte is optional; without it commandByte keeps its default and the header is
    // still returned.
    header.command = true;
    if (Has(body, at, 1)) {
      header.commandByte = body[at];
      ++at;
    }
    header.tracksAt = at;
    return header;
  }
  // For an unknown packet type, `known` is false, which stops before the FourCC.
  if (!ReadTracksHeader(body, at, kVideoMultitrack, kVideoModEx,
                        KnownVideoPacketType(header.packetType), header)) {
    return std::nullopt;
  }
  return header;
}

// Audio has no frame type, so it has no command frames.
std::optional<EnhancedHeader> ParseAudioHeader(std::span<const std::uint8_t> body) {
  if (body.empty() || !IsEnhancedAudio(body[0])) {
    return std::nullopt;
  }
  EnhancedHeader header;
  header.packetType = body[0] & 0x0F;
  std::size_t at = 1;
  if (!ReadModEx(body, at, kAudioModEx, header.packetType, header.modEx) ||
      !ReadTracksHeader(body, at, kAudioMultitrack, kAudioModEx,
                        KnownAudioPacketType(header.packetType), header)) {
    return std::nullopt;
  }
  return header;
}

TrackPacket ReadTrackPayload(std::uint8_t trackId, std::uint32_t fourCc, int packetType,
                             std::span<const std::uint8_t> bytes, bool video) {
  TrackPacket packet{trackId, fourCc, packetType, 0, bytes, false};
  // Only coded video frames of avc1, hvc1 and vvc1 begin with a 3-byte composition time.
  if (video && packetType == kVideoCodedFrames && HasCompositionTime(fourCc)) {
    if (bytes.size() < kCompositionTimeSize) {
      // An empty view at the end of `bytes`, with the offset left at 0.
      packet.payload = bytes.last(0);
      packet.cutShort = true;
      return packet;
    }
    packet.compositionTimeMs = SignExtend24(Be(bytes, 0, kCompositionTimeSize));
    packet.payload = bytes.subspan(kCompositionTimeSize);
  }
  return packet;
}

TrackWalk::TrackWalk(std::span<const std::uint8_t> body, const EnhancedHeader& header, bool video)
    : body_(body), header_(header), video_(video), at_(header.tracksAt) {
  // A command frame or an unknown layout makes the first Next() return nothing, and unknown_
  // records why.
  if (header_.command) {
    done_ = true;  // a command frame has no tracks
  } else if (!header_.KnownMultitrackKind() ||
             (!header_.multitrack && !(video ? KnownVideoPacketType(header_.packetType)
                                             : KnownAudioPacketType(header_.packetType)))) {
    done_ = true;
    unknown_ = true;
  }
}

// Ends the walk for good and marks it damaged; every later Next() returns nothing.
std::optional<TrackPacket> TrackWalk::Fail() {
  done_ = true;
  damaged_ = true;
  return std::nullopt;
}

std::optional<TrackPacket> TrackWalk::Next() {
  if (done_) {
    return std::nullopt;
  }
  // tracksAt must lie within the body the walk was given.
  if (at_ > body_.size()) {
    return Fail();
  }
  // Without a multitrack byte, the rest of the body is a single packet with track id 0.
  if (!header_.multitrack) {
    done_ = true;
    return ReadTrackPayload(0, header_.fourCc, header_.packetType, body_.subspan(at_), video_);
  }
  const auto kind = static_cast<MultitrackKind>(*header_.multitrack);
  // The many-track kinds end cleanly only at the exact end; the one-track kind still needs its id,
  // so it fails below.
  if (kind != MultitrackKind::kOneTrack && at_ == body_.size()) {
    done_ = true;  // the last track ended with the tag
    return std::nullopt;
  }
  std::uint32_t fourCc = header_.fourCc;
  if (kind == MultitrackKind::kManyTracksManyCodecs) {
    if (!Has(body_, at_, kFourCcSize)) {
      return Fail();
    }
    // In the many-codecs kind, each track names its own codec before its id.
    fourCc = Be(body_, at_, kFourCcSize);
    at_ += kFourCcSize;
  }
  if (!Has(body_, at_, 1)) {
    return Fail();
  }
  const std::uint8_t trackId = body_[at_];
  ++at_;
  if (kind == MultitrackKind::kOneTrack) {
    done_ = true;
    // The single track of this kind has no size and runs to the end of the body.
    return ReadTrackPayload(trackId, fourCc, header_.packetType, body_.subspan(at_), video_);
  }
  if (!Has(body_, at_, kTrackSizeSize)) {
    return Fail();
  }
  const std::size_t size = Be(body_, at_, kTrackSizeSize);
  at_ += kTrackSizeSize;
  // A size larger than what remains is damage rather than a short track.
  if (!Has(body_, at_, size)) {
    return Fail();
  }
  const std::span<const std::uint8_t> bytes = body_.subspan(at_, size);
  // Moves past this track so that the next call starts at the next one.
  at_ += size;
  return ReadTrackPayload(trackId, fourCc, header_.packetType, bytes, video_);
}

std::optional<ClassicPacket> ParseClassicAvcStyle(std::span<const std::uint8_t> body) {
  constexpr std::size_t kHeaderSize = 5;  // frame byte, packet type, composition time
  constexpr int kClassicCodecAvc = 7;
  if (body.size() < kHeaderSize) {
    return std::nullopt;
  }
  ClassicPacket classic;
  classic.frameType = body[0] >> 4;
  classic.codecId = body[0] & 0x0F;
  // Codec 7 is AVC; any other codec than these two gives nothing.
  if (classic.codecId != kClassicCodecAvc && classic.codecId != kClassicCodecHevc) {
    return std::nullopt;
  }
  const int packetType = body[1];
  // Only the classic types 0 to kVideoSequenceEnd are mapped; higher ones give nothing.
  if (packetType > kVideoSequenceEnd) {
    return std::nullopt;
  }
  // The classic packet types 0, 1 and 2 are the enhanced ones of the same numbers.
  TrackPacket& packet = classic.packet;
  // The payload starts after all five header bytes for every packet type, while the composition
  // time is read only for coded frames.
  packet.fourCc = classic.codecId == kClassicCodecAvc ? kAvc1 : kHvc1;
  packet.packetType = packetType;
  packet.payload = body.subspan(kHeaderSize);
  if (packetType == kVideoCodedFrames) {
    packet.compositionTimeMs = SignExtend24(Be(body, 2, kCompositionTimeSize));
  }
  return classic;
}

std::optional<MultichannelConfig> ParseMultichannelConfig(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 2) {
    return std::nullopt;
  }
  MultichannelConfig config;
  // Byte 0 is the channel order and byte 1 the channel count; other orders read nothing more.
  config.order = bytes[0];
  config.channels = bytes[1];
  if (config.order == static_cast<int>(MultichannelConfig::Order::kCustom)) {
    // A custom order has one mapping byte per channel, and a zero count gives an empty mapping.
    if (!Has(bytes, 2, static_cast<std::size_t>(config.channels))) {
      return std::nullopt;
    }
    const auto mapping = bytes.subspan(2, static_cast<std::size_t>(config.channels));
    config.mapping.assign(mapping.begin(), mapping.end());
  } else if (config.order == static_cast<int>(MultichannelConfig::Order::kNative)) {
    if (!Has(bytes, 2, 4)) {
      return std::nullopt;
    }
    // A native order has a 32-bit big-endian mask of channel flags.
    config.channelFlags = Be(bytes, 2, 4);
  }
  return config;
}

std::optional<ColourInfo> ParseColourInfo(std::span<const std::uint8_t> metadata) {
  // Depth and value count are limited for this small object; the result is read only if the name
  // is "colorInfo" and its argument is an object.
  const amf0::Decoded decoded =
      amf0::Decode(metadata, amf0::Limits{.maxDepth = 4, .maxValues = 64});
  const std::string* name = decoded.Name();
  const amf0::Value* argument = decoded.Argument();
  const amf0::Object* info = argument != nullptr ? argument->As<amf0::Object>() : nullptr;
  if (name == nullptr || *name != "colorInfo" || info == nullptr) {
    return std::nullopt;
  }
  ColourInfo colour;
  // A missing or non-object group, or a missing number, leaves its fields empty.
  if (const amf0::Object* config = ObjectIn(*info, "colorConfig")) {
    colour.bitDepth = NumberIn(*config, "bitDepth");
    colour.colourPrimaries = NumberIn(*config, "colorPrimaries");
    colour.transferCharacteristics = NumberIn(*config, "transferCharacteristics");
    colour.matrixCoefficients = NumberIn(*config, "matrixCoefficients");
  }
  if (const amf0::Object* light = ObjectIn(*info, "hdrCll")) {
    colour.maxFall = NumberIn(*light, "maxFall");
    colour.maxCll = NumberIn(*light, "maxCLL");
  }
  if (const amf0::Object* display = ObjectIn(*info, "hdrMdcv")) {
    colour.maxLuminance = NumberIn(*display, "maxLuminance");
    colour.minLuminance = NumberIn(*display, "minLuminance");
  }
  return colour;
}

}  // namespace tunelift::eflv

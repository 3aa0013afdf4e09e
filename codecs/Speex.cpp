#include "codecs/Speex.h"

#include <array>
#include <cstring>

#include "core/ByteOrder.h"

namespace tunelift::speex {
namespace {

// Bits of a narrowband layer by its mode, the wideband flag and the 4-bit mode included; 0 for
// the codes that are no mode (9 to 12 are invalid, 13 to 15 are handled apart).
constexpr std::array<std::size_t, 16> kNarrowbandBits = {5,  43, 119, 160, 220, 300, 364, 492,
                                                         79, 0,  0,   0,   0,   0,   0,   0};
// Bits of a wideband layer by its mode, the flag and the 3-bit mode included; 0: invalid.
constexpr std::array<std::size_t, 8> kWidebandBits = {4, 36, 112, 192, 352, 0, 0, 0};
// Bits of an in-band request after its 4-bit code, by the code.
constexpr std::array<std::size_t, 16> kInBandBits = {1, 1, 4,  4,  4,  4,  4,  4,
                                                     8, 8, 16, 16, 32, 32, 64, 64};
constexpr std::size_t kLayerHeaderBits = 5;  // the wideband flag and the narrowband mode
constexpr std::uint32_t kLastMode = 8;
constexpr std::uint32_t kUserInBand = 13;
constexpr std::uint32_t kInBand = 14;
constexpr std::uint32_t kTerminator = 15;
// A decoder skips at most two wideband layers where a narrowband layer belongs.
constexpr int kMostSkippedLayers = 2;

constexpr std::size_t kHeaderSize = 80;
constexpr int kWidebandMode = 1;
constexpr int kBitstreamVersion = 4;

// Reads a packet bit by bit, the most significant bit of each byte first.
class Bits {
 public:
  explicit Bits(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::size_t Left() const { return bytes_.size() * 8 - position_; }
  std::size_t Position() const { return position_; }
  // The next `count` bits (at most 32, and no more than are left) without moving on.
  std::uint32_t Peek(std::size_t count) const {
    std::uint32_t value = 0;
    for (std::size_t at = position_; at < position_ + count; ++at) {
      value = value << 1 | ((bytes_[at / 8] >> (7 - at % 8)) & 1u);
    }
    return value;
  }
  std::uint32_t Read(std::size_t count) {
    const std::uint32_t value = Peek(count);
    position_ += count;
    return value;
  }
  // False, and at the end, when fewer than `count` bits are left.
  bool Skip(std::size_t count) {
    if (count > Left()) {
      position_ = bytes_.size() * 8;
      return false;
    }
    position_ += count;
    return true;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

// Passes over a wideband layer (its flag first). False when it is invalid or cut short.
bool SkipWidebandLayer(Bits& bits) {
  if (bits.Left() < 4) {
    return false;
  }
  bits.Read(1);
  const std::size_t size = kWidebandBits[bits.Read(3)];
  return size != 0 && bits.Skip(size - 4);
}

enum class Layer { kFound, kEnd, kDamaged };

// Moves to the start of a narrowband layer's frame data, past in-band requests and wideband
// layers that stand where it belongs, as a decoder does; *mode takes the layer's mode.
Layer FindNarrowbandLayer(Bits& bits, std::uint32_t* mode) {
  int skippedLayers = 0;
  for (;;) {
    if (bits.Left() < kLayerHeaderBits) {
      return Layer::kEnd;  // the padding of the last byte
    }
    if (bits.Peek(1) == 1) {
      if (++skippedLayers > kMostSkippedLayers || !SkipWidebandLayer(bits)) {
        return Layer::kDamaged;
      }
      continue;
    }
    skippedLayers = 0;
    bits.Read(1);
    *mode = bits.Read(4);
    if (*mode == kTerminator) {
      return Layer::kEnd;
    }
    if (*mode == kInBand || *mode == kUserInBand) {
      if (bits.Left() < 4) {
        return Layer::kDamaged;
      }
      const std::uint32_t code = bits.Read(4);
      // A user request's code is its size in bytes; libspeex passes over 5 bits more.
      if (!bits.Skip(*mode == kInBand ? kInBandBits[code] : 5 + 8 * std::size_t{code})) {
        return Layer::kDamaged;
      }
      continue;
    }
    return *mode <= kLastMode ? Layer::kFound : Layer::kDamaged;
  }
}

}  // namespace

void SplitFrames(std::span<const std::uint8_t> packet, PacketFrames& result) {
  result.frames.clear();
  result.damaged = false;
  Bits bits(packet);
  for (;;) {
    const std::size_t begin = bits.Position();
    std::uint32_t mode = 0;
    switch (FindNarrowbandLayer(bits, &mode)) {
      case Layer::kEnd:
        return;
      case Layer::kDamaged:
        result.damaged = true;
        return;
      case Layer::kFound:
        break;
    }
    if (!bits.Skip(kNarrowbandBits[mode] - kLayerHeaderBits)) {
      result.damaged = true;  // cut short
      return;
    }
    // The frame's wideband layer, when one follows (the padding starts with a 0 bit).
    if (bits.Left() > 0 && bits.Peek(1) == 1 && !SkipWidebandLayer(bits)) {
      result.damaged = true;
      return;
    }
    result.frames.push_back({begin, bits.Position() - begin});
  }
}

void AppendFramePacket(std::span<const std::uint8_t> packet, const FrameBits& frame,
                       std::vector<std::uint8_t>& out) {
  const std::size_t shift = frame.begin % 8;
  const std::size_t first = frame.begin / 8;
  const std::size_t bytes = (frame.count + 7) / 8;
  for (std::size_t i = 0; i < bytes; ++i) {
    const std::size_t at = first + i;
    const unsigned high = packet[at];
    const unsigned low = at + 1 < packet.size() ? packet[at + 1] : 0u;
    out.push_back(static_cast<std::uint8_t>(((high << 8 | low) >> (8 - shift)) & 0xFF));
  }
  if (const std::size_t used = frame.count % 8; used != 0) {
    // The frame's bits, a 0 bit, then 1 bits to the end of the byte.
    const auto keep = static_cast<std::uint8_t>(0xFF << (8 - used));
    const auto pad = static_cast<std::uint8_t>((1u << (7 - used)) - 1);
    out.back() = static_cast<std::uint8_t>((out.back() & keep) | pad);
  }
}

std::vector<std::uint8_t> WidebandHeader(int framesPerPacket) {
  std::vector<std::uint8_t> header(kHeaderSize, 0);
  std::memcpy(header.data(), "Speex   ", 8);
  std::memcpy(header.data() + 8, "speex-1.2", 9);  // the version, in 20 bytes
  const std::int32_t fields[] = {
      1,                      // version id
      kHeaderSize,            // header size
      kWidebandRate,          // rate
      kWidebandMode,          // mode
      kBitstreamVersion,      // mode bitstream version
      1,                      // channels
      -1,                     // bit rate: not stated
      kWidebandFrameSamples,  // frame size
      0,                      // vbr
      framesPerPacket,        // frames per packet
      0,                      // extra headers
      0,                      // reserved
      0,                      // reserved
  };
  std::size_t at = 28;
  for (const std::int32_t field : fields) {
    StoreLittleEndian(header.data() + at, static_cast<std::uint32_t>(field), 4);
    at += 4;
  }
  return header;
}

}  // namespace tunelift::speex

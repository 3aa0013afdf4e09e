// Where the Speex frames of a packet lie, and each frame as a packet of its own, on packets built
// bit by bit from the mode sizes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "codecs/BitWriter.h"
#include "codecs/Speex.h"

namespace tunelift::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;
using speex::FrameBits;

// Bits of a narrowband layer by its mode, and of a wideband layer by its mode, headers included.
constexpr int kNarrowband[] = {5, 43, 119, 160, 220, 300, 364, 492, 79};
constexpr int kWideband[] = {4, 36, 112, 192, 352};

// Writes packets and notes where their frames lie. The frames' bits after their headers count
// up, so that two frames never look alike.
class PacketBuilder {
 public:
  // A frame: a narrowband layer of `mode`, then a wideband layer of `wideband` (or none: -1).
  PacketBuilder& Frame(int mode, int wideband = -1) {
    const std::size_t begin = bits_.BitCount();
    Layer(0, 4, static_cast<std::uint32_t>(mode), kNarrowband[mode]);
    if (wideband >= 0) {
      Layer(1, 3, static_cast<std::uint32_t>(wideband), kWideband[wideband]);
    }
    frames_.push_back({begin, bits_.BitCount() - begin});
    return *this;
  }
  // Raw bits before the next frame (in-band requests, skipped layers): part of that frame.
  PacketBuilder& Before(std::uint64_t value, int count) {
    pending_ += static_cast<std::size_t>(count);
    bits_.Put(value, count);
    return *this;
  }
  PacketBuilder& FrameAfterPrefix(int mode, int wideband = -1) {
    const std::size_t prefix = pending_;
    pending_ = 0;
    Frame(mode, wideband);
    frames_.back().begin -= prefix;
    frames_.back().count += prefix;
    return *this;
  }
  // libspeex's end of a packet: a 0 bit, then 1 bits to the byte's end.
  Bytes Padded() {
    if (bits_.BitCount() % 8 != 0) {
      bits_.Put(0, 1);
      while (bits_.BitCount() % 8 != 0) {
        bits_.Put(1, 1);
      }
    }
    return bits_.bytes();
  }
  codec::BitWriter& bits() { return bits_; }
  const std::vector<FrameBits>& frames() const { return frames_; }

 private:
  void Layer(std::uint32_t flag, int modeBits, std::uint32_t mode, int size) {
    bits_.Put(flag, 1).Put(mode, modeBits);
    for (int i = 1 + modeBits; i < size; ++i) {
      bits_.Put(counter_++ % 3 == 0 ? 1 : 0, 1);
    }
  }

  codec::BitWriter bits_;
  std::vector<FrameBits> frames_;
  std::size_t pending_ = 0;
  unsigned counter_ = 0;
};

speex::PacketFrames Split(const Bytes& packet) {
  speex::PacketFrames result;
  speex::SplitFrames(packet, result);
  return result;
}

TEST(SpeexFrames, EveryModeAlone) {
  for (int mode = 0; mode <= 8; ++mode) {
    for (int wideband = -1; wideband <= 4; ++wideband) {
      SCOPED_TRACE(::testing::Message() << mode << "/" << wideband);
      PacketBuilder packet;
      packet.Frame(mode, wideband);
      const speex::PacketFrames found = Split(packet.Padded());
      EXPECT_FALSE(found.damaged);
      EXPECT_EQ(found.frames, packet.frames());
    }
  }
}

TEST(SpeexFrames, SeveralFramesOfMixedModesInOnePacket) {
  // As Flash Player and ffmpeg's -frames_per_packet write them: frames one after the other,
  // wideband ones and narrowband ones (silence) mixed.
  PacketBuilder packet;
  packet.Frame(6, 3).Frame(0, 0).Frame(0).Frame(8, 1).Frame(5, 4).Frame(1, 2).Frame(7, 3);
  const speex::PacketFrames found = Split(packet.Padded());
  EXPECT_FALSE(found.damaged);
  EXPECT_EQ(found.frames, packet.frames());
}

TEST(SpeexFrames, ATerminatorEndsThePacketAndRequestsBelongToTheirFrame) {
  PacketBuilder packet;
  packet.Frame(6, 3);
  // An in-band request (mode 14) with code 9 and its 8 bits, then a user request (mode 13) of 2
  // bytes: 4 bits of size, then 5 + 16 bits, before the next frame.
  packet.Before(0b01110, 5).Before(9, 4).Before(0xA5, 8);
  packet.Before(0b01101, 5).Before(2, 4).Before(0, 21);
  packet.FrameAfterPrefix(3, 1);
  // The terminator (mode 15) and the unused slots after it, as ffmpeg's encoder fills a last
  // packet: no frames.
  packet.bits().Put(0b01111, 5).Put(0b01111, 5);
  const speex::PacketFrames found = Split(packet.Padded());
  EXPECT_FALSE(found.damaged);
  EXPECT_EQ(found.frames, packet.frames());
}

TEST(SpeexFrames, WidebandLayersWhereANarrowbandOneBelongsAreSkippedAsDecodersDo) {
  PacketBuilder packet;
  // Two layers to skip (an ultra-wideband layer of a 32 kHz stream follows a frame so): their
  // bits belong to the next frame.
  packet.Before(0b1010, 4).Before(0, 108).Before(0b1001, 4).Before(0, 32);
  packet.FrameAfterPrefix(2, 2);
  const speex::PacketFrames found = Split(packet.Padded());
  EXPECT_FALSE(found.damaged);
  EXPECT_EQ(found.frames, packet.frames());

  // A third one is damage (the first layer after a frame is its own wideband layer).
  PacketBuilder three;
  three.Frame(4, 0);
  three.bits().Put(0b1000, 4).Put(0b1000, 4).Put(0b1000, 4);
  three.bits().Put(0, 200);
  const speex::PacketFrames damaged = Split(three.Padded());
  EXPECT_TRUE(damaged.damaged);
  EXPECT_EQ(damaged.frames, three.frames());
}

TEST(SpeexFrames, DamageEndsThePacketAfterTheWholeFrames) {
  struct Case {
    const char* name;
    std::uint64_t bits;
    int count;
  };
  // After two whole frames: an invalid narrowband mode, an invalid wideband mode, a frame cut
  // short by the end of the packet.
  for (const Case& c :
       {Case{"mode 9", 0b01001, 5}, Case{"mode 12", 0b01100, 5},
        Case{"wideband mode 5", 0b00000'1101, 9}, Case{"cut frame", 0b00011'0101'0101'0101, 17}}) {
    SCOPED_TRACE(c.name);
    PacketBuilder packet;
    packet.Frame(5, 2).Frame(3);
    packet.bits().Put(c.bits, c.count);
    packet.bits().Put(0, 8);
    const speex::PacketFrames found = Split(packet.Padded());
    EXPECT_TRUE(found.damaged);
    EXPECT_EQ(found.frames, packet.frames());
  }
  // An empty packet, and one of padding only, hold no frame and no damage.
  EXPECT_EQ(Split({}).frames.size(), 0u);
  EXPECT_FALSE(Split({0x7F}).damaged);
  EXPECT_EQ(Split({0x7F}).frames.size(), 0u);
}

TEST(SpeexFrames, EachFrameAsAPacketOfItsOwnKeepsItsBits) {
  PacketBuilder packet;
  packet.Frame(6, 3).Frame(0, 0).Frame(2).Frame(7, 4);
  const Bytes bytes = packet.Padded();
  const speex::PacketFrames found = Split(bytes);
  ASSERT_EQ(found.frames.size(), 4u);
  for (const FrameBits& frame : found.frames) {
    Bytes alone;
    speex::AppendFramePacket(bytes, frame, alone);
    // The frame's bits from the first bit on, then a 0 bit and 1 bits to the byte's end.
    codec::BitWriter expected;
    for (std::size_t i = 0; i < frame.count; ++i) {
      const std::size_t at = frame.begin + i;
      expected.Put((bytes[at / 8] >> (7 - at % 8)) & 1, 1);
    }
    if (frame.count % 8 != 0) {
      expected.Put(0, 1);
      while (expected.BitCount() % 8 != 0) {
        expected.Put(1, 1);
      }
    }
    EXPECT_EQ(alone, expected.bytes()) << frame.begin;
    // As a packet, it is one frame again.
    const speex::PacketFrames again = Split(alone);
    EXPECT_FALSE(again.damaged);
    EXPECT_EQ(again.frames, (std::vector<FrameBits>{{0, frame.count}}));
  }
  // A packet of one frame, padded as libspeex pads it, stays the same bytes.
  PacketBuilder single;
  single.Frame(6, 3);
  const Bytes one = single.Padded();
  Bytes alone;
  speex::AppendFramePacket(one, Split(one).frames.at(0), alone);
  EXPECT_EQ(alone, one);
}

TEST(SpeexHeader, StatesWidebandMonoAndFramesPerPacket) {
  const Bytes header = speex::WidebandHeader(1);
  ASSERT_EQ(header.size(), 80u);
  EXPECT_EQ(std::string(header.begin(), header.begin() + 8), "Speex   ");
  const auto field = [&header](std::size_t at) {
    return static_cast<std::int32_t>(header[at] | header[at + 1] << 8 | header[at + 2] << 16 |
                                     header[at + 3] << 24);
  };
  EXPECT_EQ(field(28), 1);      // version id
  EXPECT_EQ(field(32), 80);     // header size
  EXPECT_EQ(field(36), 16000);  // rate
  EXPECT_EQ(field(40), 1);      // wideband
  EXPECT_EQ(field(44), 4);      // bitstream version
  EXPECT_EQ(field(48), 1);      // channels
  EXPECT_EQ(field(52), -1);     // bit rate not stated
  EXPECT_EQ(field(56), 320);    // frame size
  EXPECT_EQ(field(64), 1);      // frames per packet
}

}  // namespace
}  // namespace tunelift::testing

// Speex in FLV: an audio tag holds one or more Speex frames (20 ms each), packed bit after bit
// without regard to bytes, the last one followed by a terminator pattern up to the next byte
// (a 0 bit, then 1 bits), as libspeex writes a packet. How many frames a tag holds is said
// nowhere: Flash Player sends two by default, ffmpeg one unless told otherwise. An Ogg Speex
// stream states one number of frames for every packet in its header; a decoder that meets a
// packet of another number loses frames or its way. So each frame becomes an Ogg packet of its
// own, its bits unchanged and padded as libspeex pads a packet: a tag that holds one frame gives
// the same bytes.
//
// This file finds the frames of a packet by the sizes of the Speex modes, as the decoder walks
// them: a narrowband layer (in-band requests before it are part of its frame), then a wideband
// layer when one follows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tunelift::speex {

// Samples of one wideband frame (16 kHz, 20 ms).
inline constexpr int kWidebandFrameSamples = 320;
inline constexpr int kWidebandRate = 16000;

// One frame's place in its packet, in bits from the packet's first bit.
struct FrameBits {
  std::size_t begin = 0;
  std::size_t count = 0;
  friend bool operator==(const FrameBits&, const FrameBits&) = default;
};

struct PacketFrames {
  std::vector<FrameBits> frames;
  // Bits that could not be read as a whole frame (an invalid mode, a frame cut short by the
  // end of the packet) followed the frames; they are no frame.
  bool damaged = false;
};

// The frames of a packet, up to a terminator, to fewer bits than a frame header, or to damage.
// `frames` of the result is filled anew (its storage is reused).
void SplitFrames(std::span<const std::uint8_t> packet, PacketFrames& result);

// Appends one frame's bits as a packet of its own: the bits unchanged from the first bit of the
// first byte on, then a 0 bit and 1 bits up to the byte's end, as libspeex pads a packet.
void AppendFramePacket(std::span<const std::uint8_t> packet, const FrameBits& frame,
                       std::vector<std::uint8_t>& out);

// The 80-byte Speex header of an Ogg Speex stream: wideband at 16 kHz, mono, `framesPerPacket`
// frames in every packet, bit rate not stated.
std::vector<std::uint8_t> WidebandHeader(int framesPerPacket);

}  // namespace tunelift::speex

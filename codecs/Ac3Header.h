// AC-3 and E-AC-3 in FLV (an enhanced audio header with the FourCC ac-3 or ec-3): every frame is
// one or more sync frames of ATSC A/52, and there is no sequence start. This file reads a sync
// frame's header (the sample rate, the channels, the frame's size) and checks that a packet holds
// whole sync frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace tunelift::ac3 {

struct SyncFrame {
  bool enhanced = false;  // E-AC-3 (bsid 11 to 16); AC-3 otherwise (bsid up to 10)
  int bsid = 0;
  int sampleRate = 0;
  int acmod = 0;  // audio coding mode: which full-band channels
  bool lfe = false;
  int channels = 0;      // full-band channels and the LFE channel
  std::size_t size = 0;  // bytes of the whole sync frame
  int samples = 0;       // per channel: 1536 for AC-3, 256 per block for E-AC-3
  // E-AC-3: 0 an independent stream, 1 a dependent substream (more channels of the stream
  // before it), 2 an AC-3 stream converted; and the substream's id.
  int streamType = 0;
  int substreamId = 0;
};

// Reads the header of the sync frame at the start of `bytes`. Nothing for fewer than the header's
// bytes, no sync word 0B 77, a bsid above 16, a reserved sample rate, frame size code or stream
// type.
std::optional<SyncFrame> ParseSyncFrame(std::span<const std::uint8_t> bytes);

// Whether `packet` is one or more whole sync frames, one after the other up to its end, each
// with the right CRC (crc2: the CRC-16 of the frame after its sync word comes to 0).
bool WholeFrames(std::span<const std::uint8_t> packet);

}  // namespace tunelift::ac3

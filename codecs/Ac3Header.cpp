#include "codecs/Ac3Header.h"

#include <array>

#include "codecs/BitReader.h"
#include "codecs/Crc16.h"

namespace tunelift::ac3 {
namespace {

using codec::BitReader;

constexpr std::size_t kHeaderBytes = 7;  // enough for every field read below
constexpr std::uint32_t kSyncWord = 0x0B77;
constexpr std::size_t kSyncWordSize = 2;
constexpr int kLastAc3Bsid = 10;
constexpr int kLastEac3Bsid = 16;
constexpr int kAc3Samples = 1536;
constexpr int kBlockSamples = 256;

constexpr std::array<int, 3> kSampleRates = {48000, 44100, 32000};
// E-AC-3's reduced rates (fscod 3, by fscod2).
constexpr std::array<int, 3> kReducedSampleRates = {24000, 22050, 16000};
// Full-band channels by acmod: 1+1 (two mono channels), 1/0, 2/0, 3/0, 2/1, 3/1, 2/2, 3/2.
constexpr std::array<int, 8> kChannels = {2, 1, 2, 3, 3, 4, 4, 5};
// Bit rates in kbit/s by frmsizecod / 2.
constexpr std::array<int, 19> kBitRates = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                           192, 224, 256, 320, 384, 448, 512, 576, 640};
constexpr std::array<int, 4> kBlocks = {1, 2, 3, 6};

// Bytes of an AC-3 sync frame at 48, 44.1 or 32 kHz: a frame lasts 1536 samples, so it holds
// rate * 1536 / sampleRate bits, in 16-bit words; at 44.1 kHz an odd code adds a word to the
// rounded-down count.
std::size_t Ac3FrameSize(int fscod, int frmsizecod) {
  const int kbps = kBitRates[static_cast<std::size_t>(frmsizecod / 2)];
  std::size_t words = 0;
  switch (fscod) {
    case 0:
      words = static_cast<std::size_t>(kbps) * 2;
      break;
    case 1:
      words = static_cast<std::size_t>(kbps) * 1536000 / (44100 * 16) +
              static_cast<std::size_t>(frmsizecod & 1);
      break;
    default:
      words = static_cast<std::size_t>(kbps) * 3;
      break;
  }
  return words * 2;
}

std::optional<SyncFrame> ParseAc3(BitReader& bits, int bsid) {
  SyncFrame frame;
  frame.bsid = bsid;
  bits.Skip(16);  // crc1
  const int fscod = static_cast<int>(bits.Bits(2));
  const int frmsizecod = static_cast<int>(bits.Bits(6));
  bits.Skip(5 + 3);  // bsid, bsmod
  frame.acmod = static_cast<int>(bits.Bits(3));
  if ((frame.acmod & 1) != 0 && frame.acmod != 1) {
    bits.Skip(2);  // cmixlev
  }
  if ((frame.acmod & 4) != 0) {
    bits.Skip(2);  // surmixlev
  }
  if (frame.acmod == 2) {
    bits.Skip(2);  // dsurmod
  }
  frame.lfe = bits.Bit() != 0;
  if (fscod == 3 || frmsizecod > 37 || !bits.Ok()) {
    return std::nullopt;
  }
  // bsid 9 and 10 halve and quarter the rate.
  const int shift = bsid > 8 ? bsid - 8 : 0;
  frame.sampleRate = kSampleRates[static_cast<std::size_t>(fscod)] >> shift;
  frame.size = Ac3FrameSize(fscod, frmsizecod);
  frame.samples = kAc3Samples;
  frame.channels = kChannels[static_cast<std::size_t>(frame.acmod)] + (frame.lfe ? 1 : 0);
  return frame;
}

std::optional<SyncFrame> ParseEac3(BitReader& bits, int bsid) {
  SyncFrame frame;
  frame.enhanced = true;
  frame.bsid = bsid;
  frame.streamType = static_cast<int>(bits.Bits(2));
  frame.substreamId = static_cast<int>(bits.Bits(3));
  frame.size = (std::size_t{bits.Bits(11)} + 1) * 2;
  const int fscod = static_cast<int>(bits.Bits(2));
  int blocks = 6;
  if (fscod == 3) {
    const int fscod2 = static_cast<int>(bits.Bits(2));
    if (fscod2 == 3) {
      return std::nullopt;
    }
    frame.sampleRate = kReducedSampleRates[static_cast<std::size_t>(fscod2)];
  } else {
    frame.sampleRate = kSampleRates[static_cast<std::size_t>(fscod)];
    blocks = kBlocks[bits.Bits(2)];
  }
  frame.acmod = static_cast<int>(bits.Bits(3));
  frame.lfe = bits.Bit() != 0;
  if (frame.streamType == 3 || !bits.Ok()) {
    return std::nullopt;
  }
  frame.samples = kBlockSamples * blocks;
  frame.channels = kChannels[static_cast<std::size_t>(frame.acmod)] + (frame.lfe ? 1 : 0);
  return frame;
}

}  // namespace

std::optional<SyncFrame> ParseSyncFrame(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kHeaderBytes) {
    return std::nullopt;
  }
  BitReader bits(bytes.first(kHeaderBytes));
  if (bits.Bits(16) != kSyncWord) {
    return std::nullopt;
  }
  // bsid lies at the same place in both headers: bits 40 to 44.
  const int bsid = bytes[5] >> 3;
  if (bsid <= kLastAc3Bsid) {
    return ParseAc3(bits, bsid);
  }
  if (bsid <= kLastEac3Bsid) {
    return ParseEac3(bits, bsid);
  }
  return std::nullopt;
}

bool WholeFrames(std::span<const std::uint8_t> packet) {
  std::size_t at = 0;
  while (at < packet.size()) {
    const std::optional<SyncFrame> frame = ParseSyncFrame(packet.subspan(at));
    if (!frame || frame->size > packet.size() - at ||
        codec::Crc16(packet.subspan(at + kSyncWordSize, frame->size - kSyncWordSize)) != 0) {
      return false;
    }
    at += frame->size;
  }
  return !packet.empty();
}

}  // namespace tunelift::ac3

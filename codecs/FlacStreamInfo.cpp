#include "codecs/FlacStreamInfo.h"

#include <algorithm>
#include <string_view>

#include "codecs/Crc16.h"

namespace tunelift::flac {
namespace {

constexpr std::string_view kSignature = "fLaC";
constexpr int kSmallestBlockSize = 16;
constexpr int kLargestSampleRate = 655350;
constexpr std::size_t kFrameCrcSize = 2;

constexpr std::array<std::uint8_t, 256> MakeCrc8Table() {
  std::array<std::uint8_t, 256> table{};
  for (int i = 0; i < 256; ++i) {
    int r = i;
    for (int bit = 0; bit < 8; ++bit) {
      r = (r & 0x80) != 0 ? (r << 1) ^ 0x07 : r << 1;
    }
    table[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(r);
  }
  return table;
}
constexpr std::array<std::uint8_t, 256> kCrc8 = MakeCrc8Table();

// The size of the frame header that starts at `at` (sync code to CRC-8 included), when there is
// a whole one there with the right CRC-8; 0 otherwise.
std::size_t FrameHeaderSize(std::span<const std::uint8_t> bytes, std::size_t at) {
  const auto header = bytes.subspan(at);
  // Sync code (14 bits), a reserved 0, the blocking strategy.
  if (header.size() < 5 || header[0] != 0xFF || (header[1] & 0xFE) != 0xF8) {
    return 0;
  }
  const int blockSizeCode = header[2] >> 4;
  const int sampleRateCode = header[2] & 0x0F;
  // The frame or sample number: one to seven bytes coded as UTF-8 is.
  std::size_t numberBytes = 1;
  const std::uint8_t lead = header[4];
  if ((lead & 0x80) != 0) {
    numberBytes = 0;
    for (std::uint8_t mask = 0x80; (lead & mask) != 0 && mask != 0; mask >>= 1) {
      ++numberBytes;
    }
    if (numberBytes < 2 || numberBytes > 7) {
      return 0;
    }
  }
  std::size_t size = 4 + numberBytes;
  size += blockSizeCode == 6 ? 1 : blockSizeCode == 7 ? 2 : 0;
  size += sampleRateCode == 12 ? 1 : (sampleRateCode == 13 || sampleRateCode == 14) ? 2 : 0;
  if (header.size() < size + 1 || Crc8(header.first(size)) != header[size]) {
    return 0;
  }
  return size + 1;
}

}  // namespace

std::uint8_t Crc8(std::span<const std::uint8_t> bytes) {
  std::uint8_t crc = 0;
  for (const std::uint8_t byte : bytes) {
    crc = kCrc8[crc ^ byte];
  }
  return crc;
}

std::optional<StreamInfo> ParseStreamInfo(std::span<const std::uint8_t> block) {
  if (block.size() < kStreamInfoSize) {
    return std::nullopt;
  }
  const auto be = [&block](std::size_t at, std::size_t count) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      value = value << 8 | block[at + i];
    }
    return value;
  };
  StreamInfo info;
  info.minBlockSize = static_cast<int>(be(0, 2));
  info.maxBlockSize = static_cast<int>(be(2, 2));
  info.minFrameSize = static_cast<std::uint32_t>(be(4, 3));
  info.maxFrameSize = static_cast<std::uint32_t>(be(7, 3));
  // 20 bits of sample rate, 3 of channels - 1, 5 of bits per sample - 1, 36 of total samples.
  const std::uint64_t packed = be(10, 8);
  info.sampleRate = static_cast<int>(packed >> 44);
  info.channels = static_cast<int>((packed >> 41) & 0x7) + 1;
  info.bitsPerSample = static_cast<int>((packed >> 36) & 0x1F) + 1;
  info.totalSamples = packed & 0xFFFFFFFFFull;
  std::copy_n(block.begin() + 18, info.md5.size(), info.md5.begin());
  if (info.sampleRate == 0 || info.sampleRate > kLargestSampleRate ||
      info.minBlockSize < kSmallestBlockSize || info.maxBlockSize < info.minBlockSize) {
    return std::nullopt;
  }
  return info;
}

std::optional<SequenceStart> ParseSequenceStart(std::span<const std::uint8_t> bytes) {
  std::span<const std::uint8_t> block;
  if (bytes.size() == kStreamInfoSize) {
    block = bytes;
  } else {
    if (bytes.size() < kSignature.size() + kBlockHeaderSize + kStreamInfoSize ||
        !std::equal(kSignature.begin(), kSignature.end(), bytes.begin())) {
      return std::nullopt;
    }
    const auto header = bytes.subspan(kSignature.size(), kBlockHeaderSize);
    const std::size_t length = std::size_t{header[1]} << 16 | header[2] << 8 | header[3];
    if ((header[0] & 0x7F) != kBlockStreamInfo || length < kStreamInfoSize) {
      return std::nullopt;
    }
    block = bytes.subspan(kSignature.size() + kBlockHeaderSize, kStreamInfoSize);
  }
  const std::optional<StreamInfo> info = ParseStreamInfo(block);
  if (!info) {
    return std::nullopt;
  }
  SequenceStart start;
  start.info = *info;
  std::copy(block.begin(), block.end(), start.block.begin());
  return start;
}

std::vector<std::uint8_t> FileHeader(const std::array<std::uint8_t, kStreamInfoSize>& block) {
  constexpr std::uint8_t kLastBlock = 0x80;
  const std::array<std::uint8_t, kBlockHeaderSize> blockHeader = {
      kLastBlock | kBlockStreamInfo, 0, 0, static_cast<std::uint8_t>(kStreamInfoSize)};
  std::vector<std::uint8_t> header;
  header.reserve(kSignature.size() + blockHeader.size() + block.size());
  for (const char c : kSignature) {
    header.push_back(static_cast<std::uint8_t>(c));
  }
  header.insert(header.end(), blockHeader.begin(), blockHeader.end());
  header.insert(header.end(), block.begin(), block.end());
  return header;
}

bool WholeFrames(std::span<const std::uint8_t> packet) {
  std::size_t start = 0;
  std::size_t headerSize = FrameHeaderSize(packet, 0);
  if (headerSize == 0) {
    return false;
  }
  // A frame ends where the CRC-16 of its bytes so far, its own CRC included, comes to 0, and
  // the packet or the next frame's header starts. The CRC runs on across frames: it is 0 at each
  // end, as a new one starts.
  std::uint16_t crc = 0;
  for (std::size_t at = 0; at < packet.size(); ++at) {
    crc = codec::Crc16Step(crc, packet[at]);
    const std::size_t end = at + 1;
    if (crc != 0 || end - start < headerSize + 1 + kFrameCrcSize) {
      continue;
    }
    if (end == packet.size()) {
      return true;
    }
    if (const std::size_t next = FrameHeaderSize(packet, end); next != 0) {
      start = end;
      headerSize = next;
    }
  }
  return false;
}

}  // namespace tunelift::flac

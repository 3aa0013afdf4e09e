// FLAC in FLV (an enhanced audio header with the FourCC fLaC): the sequence start carries the
// stream's signature "fLaC" and its STREAMINFO metadata block (or, as some writers put it, the
// 34 bytes of STREAMINFO alone), each frame one or more FLAC frames. This file reads STREAMINFO,
// makes the start of a .flac file from it, and checks that a packet holds whole frames.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tunelift::flac {

inline constexpr std::size_t kStreamInfoSize = 34;
inline constexpr std::size_t kBlockHeaderSize = 4;
inline constexpr int kBlockStreamInfo = 0;

struct StreamInfo {
  int minBlockSize = 0;  // samples per channel in a frame
  int maxBlockSize = 0;
  std::uint32_t minFrameSize = 0;  // bytes; 0 unknown
  std::uint32_t maxFrameSize = 0;
  int sampleRate = 0;
  int channels = 0;
  int bitsPerSample = 0;
  std::uint64_t totalSamples = 0;      // per channel; 0 unknown (a live stream)
  std::array<std::uint8_t, 16> md5{};  // of the decoded samples; all zero unknown

  friend bool operator==(const StreamInfo&, const StreamInfo&) = default;
};

// A sequence start as read: the facts and the block's 34 bytes as they are.
struct SequenceStart {
  StreamInfo info;
  std::array<std::uint8_t, kStreamInfoSize> block{};
};

// Reads the 34 bytes of a STREAMINFO block. Nothing for fewer bytes, a sample rate of 0 or above
// 655350 Hz, a block size below 16 or a largest one below the smallest.
std::optional<StreamInfo> ParseStreamInfo(std::span<const std::uint8_t> block);

// Reads a sequence start: "fLaC", then a metadata block header of type STREAMINFO of at least 34
// bytes and the block (later blocks are not read); or exactly the 34 bytes of the block.
std::optional<SequenceStart> ParseSequenceStart(std::span<const std::uint8_t> bytes);

// The start of a .flac file: "fLaC" and the STREAMINFO block, marked as the last block.
std::vector<std::uint8_t> FileHeader(const std::array<std::uint8_t, kStreamInfoSize>& block);

// Whether `packet` is one or more whole FLAC frames: each starts with the frame sync code and a
// header whose CRC-8 is right, and ends with its CRC-16, the last where the packet does.
bool WholeFrames(std::span<const std::uint8_t> packet);

// The CRC-8 of a FLAC frame header: polynomial 0x07, starting at 0, nothing reflected. (The
// frame's CRC-16 is codec::Crc16.)
std::uint8_t Crc8(std::span<const std::uint8_t> bytes);

}  // namespace tunelift::flac

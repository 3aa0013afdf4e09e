/*
 * Builds inputs for the codec tests and inspects what the muxers write. BitString and BitWriter
 * pack bits and Exp-Golomb codes, and NalUnit escapes a payload into a NAL unit. AvcStreamOf and
 * AacStreamOf pull the first sequence header and every frame out of parsed FLV tags. MemorySink is
 * a file in memory that can refuse bytes from an offset on, and ExpectValidMp4 checks a finished
 * file with ffprobe.
 */
#include "tests/codecs/CodecFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <string>

#include "tests/support/Workspace.h"

namespace tunelift::testing {

Bytes BitString(std::string_view bits) {
  BitWriter writer;
  for (const char c : bits) {
    if (c == '0' || c == '1') {
      writer.Put(c == '1' ? 1 : 0, 1);
    }
  }
  return writer.bytes();
}

BitWriter& BitWriter::Ue(std::uint64_t value) {
  // The code is bit_width - 1 zeros, then value + 1 in bit_width bits: for 3, 4 is 100, so 00100.
  const int bits = std::bit_width(value + 1);
  Put(0, bits - 1);
  return Put(value + 1, bits);
}

BitWriter& BitWriter::Se(std::int64_t value) {
  // Positive v maps to 2v - 1 and the rest to -2v: 1 gives 1, -1 gives 2, 2 gives 3.
  return Ue(value > 0 ? 2 * static_cast<std::uint64_t>(value) - 1
                      : 2 * static_cast<std::uint64_t>(-value));
}

Bytes NalUnit(std::uint8_t header, const Bytes& rbsp) {
  Bytes nal = {header};
  int zeros = 0;
  for (const std::uint8_t byte : rbsp) {
    // Resetting the count after the 03 means 00 00 00 00 becomes 00 00 03 00 00.
    if (zeros >= 2 && byte <= 3) {
      nal.push_back(3);
      zeros = 0;
    }
    nal.push_back(byte);
    zeros = byte == 0 ? zeros + 1 : 0;
  }
  return nal;
}

AvcStream AvcStreamOf(const std::vector<FlvTag>& tags) {
  constexpr int kVideo = 9;
  constexpr int kCodecH264 = 7;
  AvcStream stream;
  for (const FlvTag& tag : tags) {
    if (tag.type != kVideo || tag.body.size() < 5 || (tag.body[0] & 0x0F) != kCodecH264) {
      continue;
    }
    const Bytes payload(tag.body.begin() + 5, tag.body.end());
    // Later sequence headers are dropped, so only the first record is kept.
    if (tag.body[1] == 0 && stream.record.empty()) {
      stream.record = payload;
    } else if (tag.body[1] == 1) {
      // Bytes 2 to 4 hold a signed 24-bit composition time; the xor and subtraction sign-extend
      // it, so FF FF FE gives 0x7FFFFE - 0x800000 = -2.
      const auto offset =
          static_cast<std::int32_t>(
              (std::uint32_t{tag.body[2]} << 16 | tag.body[3] << 8 | tag.body[4]) ^ 0x800000u) -
          0x800000;
      stream.frames.push_back(
          {payload, tag.timestamp, std::int64_t{tag.timestamp} + offset, (tag.body[0] >> 4) == 1});
    }
  }
  return stream;
}

AacStream AacStreamOf(const std::vector<FlvTag>& tags) {
  constexpr int kAudio = 8;
  constexpr int kSoundFormatAac = 10;
  AacStream stream;
  for (const FlvTag& tag : tags) {
    if (tag.type != kAudio || tag.body.size() < 2 || (tag.body[0] >> 4) != kSoundFormatAac) {
      continue;
    }
    const Bytes payload(tag.body.begin() + 2, tag.body.end());
    if (tag.body[1] == 0 && stream.config.empty()) {
      stream.config = payload;
    } else if (tag.body[1] == 1) {
      stream.frames.push_back(payload);
    }
  }
  return stream;
}

bool MemorySink::Write(const std::uint8_t* data, std::size_t size) {
  ++writes_;
  if (refused_) {
    ++callsAfterRefusal_;
    return false;
  }
  std::size_t taken = size;
  // At position 10 with refuseFrom_ 12, a 5-byte write keeps 2 bytes and returns false.
  if (position_ + size > refuseFrom_) {
    taken = refuseFrom_ > position_ ? static_cast<std::size_t>(refuseFrom_ - position_) : 0;
    refused_ = true;
  }
  // The buffer grows only when a write extends it, so writing after a Seek back overwrites bytes
  // in place.
  if (bytes_.size() < position_ + taken) {
    bytes_.resize(position_ + taken);
  }
  std::copy_n(data, taken, bytes_.begin() + static_cast<std::ptrdiff_t>(position_));
  position_ += taken;
  return !refused_;
}

bool MemorySink::WritePieces(std::span<const platform::WritePiece> pieces) {
  ++pieceWrites_;
  return GatheringSink::WritePieces(pieces);
}

bool MemorySink::Seek(std::int64_t offset) {
  if (refused_) {
    ++callsAfterRefusal_;
    return false;
  }
  if (offset < 0) {
    return false;
  }
  // A seek past the end does not grow the buffer; the next write's resize fills the gap with
  // zeros.
  position_ = static_cast<std::uint64_t>(offset);
  return true;
}

void ExpectValidMp4(const std::string& file, std::size_t frames) {
  const ProcessResult probe =
      RunProcess({"ffprobe", "-v", "error", "-count_packets", "-show_entries",
                  "stream=nb_read_packets", "-of", "csv=p=0", file});
  EXPECT_EQ(probe.status, 0);
  EXPECT_EQ(probe.err, "");
  // ffprobe prints one packet count per stream, so this expects exactly one stream.
  EXPECT_EQ(probe.out, std::to_string(frames) + "\n");
}

}  // namespace tunelift::testing

// Helpers for the codec tests: bit strings, a walk over the tags of an FLV file, and a byte sink
// in memory that can refuse bytes from a chosen offset on.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codecs/BitWriter.h"
#include "tests/support/FlvBuilder.h"
#include "tests/support/FlvTags.h"
#include "writers/BackgroundMuxer.h"
#include "writers/Mp4Muxer.h"

namespace tunelift::testing {

// Bytes from a text of '0' and '1' (other characters are ignored), most significant bit first;
// the last byte is filled with zero bits.
Bytes BitString(std::string_view bits);

// Appends bits and H.264's Exp-Golomb codes.
class BitWriter {
 public:
  BitWriter& Put(std::uint64_t value, int count) {
    bits_.Put(value, count);
    return *this;
  }
  BitWriter& Ue(std::uint64_t value);
  BitWriter& Se(std::int64_t value);
  // The rbsp_trailing_bits: a 1, then zeros to the byte boundary.
  BitWriter& Trailing() {
    bits_.Put(1, 1).AlignToByte();
    return *this;
  }
  const Bytes& bytes() const { return bits_.bytes(); }

 private:
  codec::BitWriter bits_;
};

// A NAL unit from its header byte and payload, with emulation prevention bytes put in (a 03
// after two zero bytes that a byte of 0 to 3 follows).
Bytes NalUnit(std::uint8_t header, const Bytes& rbsp);

// Expects a whole MP4 that ffprobe reads without a complaint, with `frames` frames.
void ExpectValidMp4(const std::string& file, std::size_t frames);

// A frame of an H.264 FLV tag, as the MP4 muxer takes it.
struct AvcFrame {
  Bytes data;
  std::int64_t dts = 0;
  std::int64_t pts = 0;
  bool key = false;
};

struct AvcStream {
  Bytes record;  // the configuration record of the first sequence header
  std::vector<AvcFrame> frames;
};

// The H.264 video of FLV tags: the first sequence header's record and every NALU tag's frame.
AvcStream AvcStreamOf(const std::vector<FlvTag>& tags);

// The first AAC sequence header's AudioSpecificConfig and every raw frame.
struct AacStream {
  Bytes config;
  std::vector<Bytes> frames;
};
AacStream AacStreamOf(const std::vector<FlvTag>& tags);

// A file in memory. Writes at the current position overwrite or extend it; a byte at or past
// `refuseFrom` is refused (the bytes before it are kept), as is every write and seek after that.
class MemorySink : public mp4::GatheringSink {
 public:
  explicit MemorySink(std::uint64_t refuseFrom = std::numeric_limits<std::uint64_t>::max())
      : refuseFrom_(refuseFrom) {}

  bool Write(const std::uint8_t* data, std::size_t size) override;
  // Counted, then one Write after the other.
  bool WritePieces(std::span<const platform::WritePiece> pieces) override;
  bool Seek(std::int64_t offset) override;

  const Bytes& bytes() const { return bytes_; }
  bool refused() const { return refused_; }
  // Writes and seeks asked for after the first refusal.
  std::size_t callsAfterRefusal() const { return callsAfterRefusal_; }
  // Writes asked for, refused ones included (a piece of WritePieces counts as one).
  std::size_t writes() const { return writes_; }
  std::size_t pieceWrites() const { return pieceWrites_; }

 private:
  Bytes bytes_;
  std::uint64_t position_ = 0;
  std::uint64_t refuseFrom_;
  bool refused_ = false;
  std::size_t callsAfterRefusal_ = 0;
  std::size_t writes_ = 0;
  std::size_t pieceWrites_ = 0;
};

}  // namespace tunelift::testing

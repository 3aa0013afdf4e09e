/*
 * Writes the Speex frames of the audio tags as an Ogg Speex stream. Open writes the Speex header
 * and comment header as standalone pages. Write splits each tag into whole frames, makes each
 * frame a packet, and passes it on with a running sample count. Finish writes the end-of-stream
 * page and closes the file.
 */
#include "writers/OggSpeexWriter.h"

#include <algorithm>

#include "core/ByteOrder.h"

namespace tunelift::modOggWriter {
namespace {

constexpr std::string_view kVendor = "Tunelift";

// The comment header: the vendor string and no comments.
std::vector<std::uint8_t> CommentHeader() {
  // Unlike the Opus one, this comment header has no magic: vendor length, vendor, then a zero
  // comment count.
  std::vector<std::uint8_t> header(4 + kVendor.size() + 4, 0);
  StoreLittleEndian(header.data(), static_cast<std::uint32_t>(kVendor.size()), 4);
  std::copy(kVendor.begin(), kVendor.end(), header.begin() + 4);
  return header;
}

}  // namespace

Writer::Writer(const WriterEnvironment& where)
    : out_(where.section),
      folder_(where.folder),
      input_(where.input),
      pages_(where.section, kSerialNumber) {}

void Writer::Open(const StreamParameters&) {
  if (!out_.Open(folder_, kFileName, input_) || out_.Dummy()) {
    return;
  }
  // Each header stands alone on its page.
  pages_.AddPacket(speex::WidebandHeader(1), 0);
  pages_.WritePage(false);
  pages_.AddPacket(CommentHeader(), 0);
  pages_.WritePage(false);
}

FrameResult Writer::Write(const StreamFrame& frame) {
  // When the file is not being written (Dummy mode or a failed open), the tag counts as written
  // and is never split.
  if (!out_.Writing()) {
    return FrameResult::kWritten;
  }
  // frames_ and packet_ are reused across calls to avoid reallocating for every tag.
  speex::SplitFrames(frame.payload, frames_);
  for (const speex::FrameBits& bits : frames_.frames) {
    packet_.clear();
    speex::AppendFramePacket(frame.payload, bits, packet_);
    // Each frame adds kWidebandFrameSamples, so the third frame of a stream ends at granule 960.
    granule_ += speex::kWidebandFrameSamples;
    pages_.AddPacket(packet_, static_cast<std::int64_t>(granule_));
  }
  return FrameResult::kWritten;
}

void Writer::Finish() {
  if (out_.Writing()) {
    pages_.WritePage(true);
  }
  out_.Close();
}

}  // namespace tunelift::modOggWriter

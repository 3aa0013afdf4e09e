/*
 * Writes a stream's Opus packets into Ogg pages through an OggPageWriter. Open settles the ID
 * header, either taken from the sequence start or made up, and writes it and the comment header as
 * two standalone pages. Write adds each packet's TOC duration to granule_ and hands the packet to
 * the pages with that running total. ChangeConfiguration sets stopped_ when the channel layout
 * changes, and every later Write is then refused. Finish flushes the last page with the
 * end-of-stream flag and closes the file, so Open must come first.
 */
#include "writers/OggOpusWriter.h"

#include <string_view>
#include <vector>

#include "core/ByteOrder.h"

namespace tunelift {
namespace {

// The comment header must begin with this magic, ahead of the vendor length.
constexpr std::string_view kTagsMagic = "OpusTags";
constexpr std::string_view kVendor = "Tunelift";

// The comment header: the vendor string and no comments.
std::vector<std::uint8_t> CommentHeader() {
  // The size is magic (8) + vendor length (4) + vendor (8) + comment count (4) = 24 bytes;
  // zero-filling leaves the trailing count at 0.
  std::vector<std::uint8_t> header(kTagsMagic.size() + 4 + kVendor.size() + 4, 0);
  std::copy(kTagsMagic.begin(), kTagsMagic.end(), header.begin());
  // The vendor length goes little-endian at offset 8, straight after the magic.
  StoreLittleEndian(header.data() + kTagsMagic.size(), static_cast<std::uint32_t>(kVendor.size()),
                    4);
  // The vendor string starts at offset 12; the last four bytes stay zero, meaning no user
  // comments.
  std::copy(kVendor.begin(), kVendor.end(),
            header.begin() + static_cast<std::ptrdiff_t>(kTagsMagic.size() + 4));
  return header;
}

}  // namespace

OggOpusWriter::OggOpusWriter(const WriterEnvironment& where, std::string_view fileName)
    : out_(where.section),
      folder_(where.folder),
      fileName_(fileName),
      input_(where.input),
      pages_(where.section, kSerialNumber) {}

void OggOpusWriter::Open(const StreamParameters& stream) {
  std::vector<std::uint8_t> idHeader;
  // A readable sequence start is kept byte for byte as the first page's packet.
  if (std::optional<opus::IdHeader> given = opus::ParseIdHeader(stream.configuration)) {
    header_ = std::move(given);
    idHeader.assign(stream.configuration.begin(), stream.configuration.end());
  } else {
    // A non-positive channel count or rate from the stream falls back to 2 channels and
    // opus::kSampleRate.
    const int channels = stream.channels > 0 ? stream.channels : 2;
    const auto rate =
        static_cast<std::uint32_t>(stream.sampleRate > 0 ? stream.sampleRate : opus::kSampleRate);
    header_ = opus::MakeIdHeader(channels, rate);
    // When no header can be made, nothing is opened and header_ stays empty, so Write drops every
    // frame.
    if (!header_) {
      return;
    }
    madeUp_ = true;
    idHeader = opus::WriteIdHeader(*header_);
  }
  // In Dummy mode the open succeeds but no header pages go out; Write still counts samples.
  if (!out_.Open(folder_, fileName_, input_) || out_.Dummy()) {
    return;
  }
  // Each header stands alone on its page; the audio starts on a page of its own.
  pages_.AddPacket(idHeader, 0);
  pages_.WritePage(false);
  pages_.AddPacket(CommentHeader(), 0);
  pages_.WritePage(false);
}

void OggOpusWriter::ChangeConfiguration(const StreamParameters& stream) {
  const std::optional<opus::IdHeader> next = opus::ParseIdHeader(stream.configuration);
  // Nothing happens when already stopped, before any header, when the new configuration is
  // unreadable, or when only pre-skip, gain or rate differ.
  if (stopped_ || !header_ || !next || opus::SameLayout(*header_, *next)) {
    return;
  }
  stopped_ = true;
  out_.StopAtLimit(MessageId::kOpusConfigurationChanged);
}

FrameResult OggOpusWriter::Write(const StreamFrame& frame) {
  if (stopped_) {
    return FrameResult::kStopped;
  }
  // The duration comes from the packet's TOC; no count means no granule position could include it.
  const std::optional<int> samples = opus::PacketSamples(frame.payload);
  if (!samples || !header_) {
    return FrameResult::kDropped;
  }
  // The total grows even while nothing is written, so Samples() stays right in Dummy mode; two 20
  // ms packets give 960, then 1920.
  granule_ += *samples;
  if (out_.Writing()) {
    pages_.AddPacket(frame.payload, granule_);
  }
  return FrameResult::kWritten;
}

void OggOpusWriter::Finish() {
  if (out_.Writing()) {
    // If the last packet already filled a page, this page is empty and takes the last packet's
    // granule.
    pages_.WritePage(true);
  }
  out_.Close();
}

}  // namespace tunelift

// Writes audio.opus: the Opus packets of a stream in an Ogg Opus file (RFC 7845). The first page
// holds the ID header (the sequence start's as it is, or one made from the channel facts when the
// sequence start is empty), the second the comment header; then every packet goes unchanged. Each
// page's granule position counts the samples of the packets that end on it and before, from each
// packet's own duration (its TOC), the pre-skip of the ID header among them; FLV carries no end
// trim, so the last page's granule position is the stream's whole decoded length.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "codecs/OpusHeader.h"
#include "writers/OggPageWriter.h"
#include "writers/StreamWriter.h"

namespace tunelift {

class OggOpusWriter final : public StreamWriter {
 public:
  static constexpr std::string_view kFileName = "audio.opus";
  // The stream's serial number: fixed, so that the same input gives the same file.
  static constexpr std::uint32_t kSerialNumber = 0x544C4F50;
  explicit OggOpusWriter(const WriterEnvironment& where, std::string_view fileName = kFileName);

  // Opens the file and writes the two header pages. The ID header is the one of
  // `stream.configuration` when it can be read; otherwise one is made for `stream.channels` (two
  // when 0) and `stream.sampleRate`. Nothing is opened for more than eight channels without an
  // ID header: no layout can be made up for them.
  void Open(const StreamParameters& stream) override;
  // An ID header of the same layout (only its pre-skip, gain or rate differ) changes nothing;
  // another layout ends the file here, with a warning: its packets cannot be decoded with the
  // first header.
  void ChangeConfiguration(const StreamParameters& stream) override;
  // A packet whose duration its TOC does not give (an empty one, a code 3 packet cut short) is
  // left out: no granule position could count it.
  FrameResult Write(const StreamFrame& frame) override;
  // The last page, flagged as the end of the stream, then the close.
  void Finish() override;

  // The ID header the file starts with; nothing before Open made one.
  const std::optional<opus::IdHeader>& IdHeader() const { return header_; }
  // Whether that header was made up rather than taken from the sequence start.
  bool MadeUpHeader() const { return madeUp_; }
  // Samples at 48 kHz of the packets written: the last granule position.
  std::int64_t Samples() const { return granule_; }

 private:
  SectionOutput& out_;
  std::string folder_;
  std::string fileName_;
  platform::FileHandle input_;
  OggPageWriter pages_;
  std::optional<opus::IdHeader> header_;
  bool madeUp_ = false;
  bool stopped_ = false;
  std::int64_t granule_ = 0;
};

}  // namespace tunelift

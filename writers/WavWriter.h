// Writes audio.wav for the batch front end's --all-codecs: a RIFF WAVE file whose data chunk holds
// the audio tags' samples. PCM (8-bit unsigned, 16-bit little-endian) and G.711 (A-law, µ-law)
// go in as they are, behind a header with the format tag, rate and channels of the stream;
// ADPCM and Nellymoser, which no common container holds as they are, are decoded to 16-bit PCM
// (the one place the program decodes). The header is written on the first audio tag and its
// sizes are patched in place at the end.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "writers/AudioDecoder.h"
#include "writers/StreamWriter.h"

namespace tunelift::modWAVWriter {

inline constexpr std::string_view kFileName = "audio.wav";

// The WAVE format tags of the streams written.
inline constexpr std::uint16_t kFormatPcm = 1;
inline constexpr std::uint16_t kFormatAlaw = 6;
inline constexpr std::uint16_t kFormatMulaw = 7;

class Writer final : public StreamWriter {
 public:
  // `decoded`: the frames are decoded (ADPCM, Nellymoser); otherwise their samples go in as they
  // are (PCM, G.711).
  Writer(const WriterEnvironment& where, bool decoded);
  ~Writer() override;

  // Opens audio.wav (and the decoder) and writes the header.
  void Open(const StreamParameters& stream) override;
  // The frame's whole samples (a byte that completes no sample of every channel is left out, as
  // decoders leave it out); a frame that would take the file past 4 GiB (its sizes are 32-bit
  // fields; WriterSettings::MaxWavBytes) is not written and the section stops at the limit.
  FrameResult Write(const StreamFrame& frame) override;
  // The sizes patched into the header, then the close. A file whose decoder could not be made
  // is removed instead of being left empty.
  void Finish() override;

  std::uint64_t DataSize() const { return dataSize_; }

 private:
  void WriteHeader();
  // Appends samples that fit the file; false once the section stopped at the limit.
  bool Append(const std::uint8_t* bytes, std::size_t size);
  bool AppendDecoded(const std::vector<std::int16_t>& samples);
  void Patch(std::uint32_t offset, std::uint32_t value);

  SectionOutput& out_;  // the audio section
  std::string folder_;
  platform::FileHandle input_;
  const WriterSettings& settings_;
  const bool decoded_;
  std::unique_ptr<decode::AudioDecoder> decoder_;
  bool decoderFailed_ = false;  // the decoder could not be made or started: no file
  std::vector<std::int16_t> samples_;

  std::uint16_t formatTag_ = kFormatPcm;
  std::uint16_t channels_ = 1;
  std::uint32_t sampleRate_ = 0;
  std::uint16_t bitsPerSample_ = 16;
  std::uint32_t headerSize_ = 0;
  std::uint32_t dataSizeAt_ = 0;  // offset of the data chunk's size
  std::uint32_t factAt_ = 0;      // offset of the fact chunk's sample count; 0 without one
  std::uint64_t dataSize_ = 0;
};

}  // namespace tunelift::modWAVWriter

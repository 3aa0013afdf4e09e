/*
 * Writes a RIFF WAVE file in three steps. Open picks the format tag, channels, rate and sample
 * width, opens the section and, for decoded streams, starts a decoder whose channel count and rate
 * replace the stream's; WriteHeader then writes the header with zero sizes and records where those
 * sizes sit. Each Write appends the frame's whole sample blocks, or its decoded 16-bit samples,
 * through Append, which holds the file within WriterSettings::MaxWavBytes. Finish flushes the
 * decoder, adds the pad byte and patches the RIFF, fact and data sizes at the recorded offsets, so
 * it must come after the last Write.
 */
#include "writers/WavWriter.h"

#include <bit>
#include <cstring>

#include "core/ByteOrder.h"
#include "core/FlvFormat.h"

namespace tunelift::modWAVWriter {
namespace {

constexpr std::uint32_t kChunkHeaderSize = 8;  // four-character code and size
constexpr std::uint32_t kRiffSizeAt = 4;
constexpr std::uint32_t kPcmFormatSize = 16;       // WAVEFORMAT and its bits per sample
constexpr std::uint32_t kExtendedFormatSize = 18;  // WAVEFORMATEX: cbSize follows, 0 here

// Decoded streams are always 16-bit PCM; undecoded A-law and µ-law keep their own tags, and every
// other sound format is taken as PCM.
std::uint16_t FormatTagOf(int soundFormat, bool decoded) {
  if (decoded) {
    return kFormatPcm;
  }
  switch (soundFormat) {
    case flv::kSoundFormatAlaw:
      return kFormatAlaw;
    case flv::kSoundFormatMulaw:
      return kFormatMulaw;
    default:
      return kFormatPcm;
  }
}

// Little-endian, low byte first: 0x1234 goes out as 34 12.
void Put16(std::vector<std::uint8_t>& bytes, std::uint16_t value) {
  bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
  bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

// Little-endian: 0x12345678 goes out as 78 56 34 12.
void Put32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) {
    bytes.push_back(static_cast<std::uint8_t>((value >> shift) & 0xFF));
  }
}

void PutFourCC(std::vector<std::uint8_t>& bytes, std::string_view code) {
  bytes.insert(bytes.end(), code.begin(), code.end());
}

}  // namespace

// The section and the settings are held by reference, so both must outlive the writer.
Writer::Writer(const WriterEnvironment& where, bool decoded)
    : out_(where.section),
      folder_(where.folder),
      input_(where.input),
      settings_(where.settings),
      decoded_(decoded) {}

Writer::~Writer() = default;

void Writer::Open(const StreamParameters& stream) {
  formatTag_ = FormatTagOf(stream.codec, decoded_);
  channels_ = static_cast<std::uint16_t>(stream.channels);
  sampleRate_ = static_cast<std::uint32_t>(stream.sampleRate);
  // Decoded output is always 16 bits per sample, whatever the stream states.
  bitsPerSample_ = static_cast<std::uint16_t>(decoded_ ? 16 : stream.bitsPerSample);
  // When the open fails or the section is a dummy, no decoder is made and no header is written.
  if (!out_.Open(folder_, kFileName, input_) || out_.Dummy()) {
    return;
  }
  if (decoded_) {
    // An empty MakeDecoder gives no decoder, which takes the failure path below.
    decoder_ = settings_.MakeDecoder ? settings_.MakeDecoder() : nullptr;
    if (!decoder_ || !decoder_->Open(stream.codec, stream.sampleRate, stream.channels)) {
      // Makes Finish discard the file instead of patching and closing it.
      decoderFailed_ = true;
      decoder_.reset();
      out_.ReportWriteFailure();  // no decoder to write with
      return;
    }
    // The header states what the decoder gives.
    channels_ = static_cast<std::uint16_t>(decoder_->Channels());
    sampleRate_ = static_cast<std::uint32_t>(decoder_->SampleRate());
  }
  WriteHeader();
}

void Writer::WriteHeader() {
  // A-law and µ-law get the 18-byte WAVEFORMATEX with cbSize and a fact chunk; PCM gets neither.
  const bool extended = formatTag_ != kFormatPcm;
  // Bytes per sample frame across all channels, e.g. 2 channels at 16 bits give 4 and mono 8-bit
  // G.711 gives 1.
  const std::uint16_t blockAlign = static_cast<std::uint16_t>(channels_ * (bitsPerSample_ / 8));
  std::vector<std::uint8_t> header;
  PutFourCC(header, "RIFF");
  Put32(header, 0);  // patched: the file's size less 8
  PutFourCC(header, "WAVE");
  PutFourCC(header, "fmt ");
  Put32(header, extended ? kExtendedFormatSize : kPcmFormatSize);
  Put16(header, formatTag_);
  Put16(header, channels_);
  Put32(header, sampleRate_);
  // For 44100 Hz stereo 16-bit this is 44100 × 4 = 176400.
  Put32(header, sampleRate_ * blockAlign);  // bytes per second
  Put16(header, blockAlign);
  Put16(header, bitsPerSample_);
  if (extended) {
    Put16(header, 0);  // cbSize: nothing more
    // A format other than PCM has a fact chunk: the samples per channel, patched.
    PutFourCC(header, "fact");
    Put32(header, 4);
    // With the extended format the fact count sits at 46 (12 for RIFF/WAVE, 8 + 18 for fmt, 8 for
    // the fact header), so data's size lands at 54 and the header is 58 bytes; plain PCM gives 40
    // and 44.
    factAt_ = static_cast<std::uint32_t>(header.size());
    Put32(header, 0);
  }
  PutFourCC(header, "data");
  dataSizeAt_ = static_cast<std::uint32_t>(header.size());
  Put32(header, 0);  // patched
  headerSize_ = static_cast<std::uint32_t>(header.size());
  out_.Write(header);
}

bool Writer::Append(const std::uint8_t* bytes, std::size_t size) {
  if (out_.LimitReached()) {
    return false;
  }
  // The data, its pad byte and the header within 4 GiB.
  const std::uint64_t data = dataSize_ + size;
  // The pad byte Finish will add is counted now: header 44, 100 bytes held, 3 more gives 44 + 103
  // + 1 = 148 checked against the limit.
  if (headerSize_ + data + (data & 1) > settings_.MaxWavBytes) {
    out_.StopAtLimit(MessageId::kWavSizeLimit);
    return false;
  }
  out_.Write(bytes, size);
  dataSize_ = data;
  return true;
}

bool Writer::AppendDecoded(const std::vector<std::int16_t>& samples) {
  // The samples' memory bytes go out as they are, which matches WAV's little-endian order only on
  // a little-endian host; other hosts fail to compile.
  static_assert(std::endian::native == std::endian::little, "16-bit samples are written as held");
  return Append(reinterpret_cast<const std::uint8_t*>(samples.data()),
                samples.size() * sizeof(std::int16_t));
}

FrameResult Writer::Write(const StreamFrame& frame) {
  // While the section is not writing, frames still count as written unless the size limit stopped
  // it.
  if (!out_.Writing()) {
    return out_.LimitReached() ? FrameResult::kStopped : FrameResult::kWritten;
  }
  if (!decoded_) {
    const std::size_t blockAlign = std::size_t{channels_} * (bitsPerSample_ / 8);
    // A trailing partial block is dropped: stereo 16-bit (block 4) with a 1023-byte payload writes
    // 1020.
    const std::size_t whole = frame.payload.size() - frame.payload.size() % blockAlign;
    return Append(frame.payload.data(), whole) ? FrameResult::kWritten : FrameResult::kStopped;
  }
  // The buffer is reused across frames, so only its contents are cleared.
  samples_.clear();
  if (!decoder_->Decode(frame.payload, samples_)) {
    out_.ReportWriteFailure();  // the decoder cannot go on: the file stops here
    return FrameResult::kWritten;
  }
  return AppendDecoded(samples_) ? FrameResult::kWritten : FrameResult::kStopped;
}

// Leaves the file position after the patched field, so it is only used in Finish once all data is
// out.
void Writer::Patch(std::uint32_t offset, std::uint32_t value) {
  std::uint8_t bytes[4];
  StoreLittleEndian(bytes, value, 4);
  out_.Seek(offset);
  out_.Write(bytes, sizeof bytes);
}

void Writer::Finish() {
  if (decoderFailed_) {
    out_.Discard();  // a file that could not be made at all leaves nothing behind
    return;
  }
  // Flushed samples still go through Append, so the size limit holds for them too.
  if (decoder_ && out_.Writing() && !out_.LimitReached()) {
    samples_.clear();
    if (!decoder_->Flush(samples_)) {
      out_.ReportWriteFailure();
    } else {
      AppendDecoded(samples_);
    }
  }
  if (out_.Writing()) {
    if (dataSize_ & 1) {
      const std::uint8_t pad = 0;
      out_.Write(&pad, 1);  // chunks take an even number of bytes
    }
    // For a 44-byte header and 1000 data bytes the RIFF size patched is 1044 − 8 = 1036.
    const std::uint64_t fileSize = headerSize_ + dataSize_ + (dataSize_ & 1);
    Patch(kRiffSizeAt, static_cast<std::uint32_t>(fileSize - kChunkHeaderSize));
    if (factAt_ != 0) {
      const std::uint32_t blockAlign = std::uint32_t{channels_} * (bitsPerSample_ / 8);
      // Samples per channel: 8000 bytes of mono A-law (block 1) give 8000.
      Patch(factAt_, static_cast<std::uint32_t>(dataSize_ / blockAlign));
    }
    // The data chunk's size leaves out the pad byte.
    Patch(dataSizeAt_, static_cast<std::uint32_t>(dataSize_));
  }
  decoder_.reset();
  out_.Close();
}

}  // namespace tunelift::modWAVWriter

/*
 * Connects the output kinds to their file names, their section, and the writer that produces them.
 * ChooseOutput picks a section's output from the first tag byte through the codec table, honoring
 * --all-codecs. It refuses the section when the byte's row has no output. OutputHolds then
 * decides, tag by tag, whether a later tag still belongs to the chosen output. MakeStreamWriter
 * builds the writer for that kind. SectionOfOutputName maps a file name back to its section
 * through the name patterns.
 */
#include "writers/OutputTable.h"

#include "codecs/EnhancedFlv.h"
#include "core/FlvFormat.h"
#include "writers/Ac3Writer.h"
#include "writers/CodecTable.h"
#include "writers/FlacWriter.h"
#include "writers/OggOpusWriter.h"
#include "writers/OggSpeexWriter.h"
#include "writers/WavWriter.h"
#include "writers/modAACWriter.h"
#include "writers/modAVIWriter.h"
#include "writers/modMP3Writer.h"
#include "writers/modMP4Writer.h"
#include "writers/modTimeStampWriter.h"

namespace tunelift {
namespace {

// A chosen output always carries the file name of its kind and no refusal.
OutputChoice Write(OutputKind kind) {
  return {kind, OutputFileName(kind), Refusal::kNone};
}

// A refusal carries kNone and no file name.
OutputChoice Refuse(Refusal refusal) {
  return {OutputKind::kNone, {}, refusal};
}

// The row's output with the options, or the section's refusal. Without --all-codecs only MP3,
// Sorenson H.263 and VP6 are written; with it, every row that has an output. The sound formats
// that FLV reserves (9, 12, 13), keeps for its maker (14) or leaves to a device (15) have no row:
// nothing says how to read them. No fourcc fits the video that has none (Screen Video 2, which no
// common container holds as it is, and the codec ids that FLV does not name): an AVI would
// declare the wrong one.
OutputChoice Choose(StreamKind kind, std::uint8_t firstByte, const OutputOptions& options) {
  // A null row (no codec for that byte) is handled like a row without an output.
  const CodecRow* row = CodecOfFirstByte(kind, firstByte);
  const OutputKind output = row != nullptr ? OutputOf(*row, options.allCodecs) : OutputKind::kNone;
  if (output != OutputKind::kNone) {
    return Write(output);
  }
  // The refusal reason depends only on the stream kind, not on why no output was found.
  return Refuse(kind == StreamKind::kAudio ? Refusal::kAudioNotMp3 : Refusal::kVideoNotSupported);
}

}  // namespace

std::string_view OutputFileName(OutputKind kind) {
  switch (kind) {
    case OutputKind::kMp3:
      return FileName(Section::kAudio);
    case OutputKind::kAdts:
      return modAACWriter::kFileName;
    case OutputKind::kWav:
    // Both WAV kinds write the same file; only the writer's flag differs.
    case OutputKind::kDecodedWav:
      return modWAVWriter::kFileName;
    case OutputKind::kOgg:
      return modOggWriter::kFileName;
    case OutputKind::kAvi:
      return FileName(Section::kVideo);
    case OutputKind::kMp4:
      return modMP4Writer::kFileName;
    case OutputKind::kTimecodes:
      return FileName(Section::kTimeStamps);
    case OutputKind::kOpus:
      return OggOpusWriter::kFileName;
    case OutputKind::kFlac:
      return FlacWriter::kFileName;
    case OutputKind::kAc3:
      return Ac3Writer::kAc3FileName;
    case OutputKind::kEac3:
      return Ac3Writer::kEac3FileName;
    case OutputKind::kWebm:
      return modMP4Writer::kWebmFileName;
    case OutputKind::kNone:
      break;
  }
  return {};
}

Section OutputSection(OutputKind kind) {
  switch (kind) {
    case OutputKind::kMp3:
    case OutputKind::kAdts:
    case OutputKind::kWav:
    case OutputKind::kDecodedWav:
    case OutputKind::kOgg:
    case OutputKind::kOpus:
    case OutputKind::kFlac:
    case OutputKind::kAc3:
    case OutputKind::kEac3:
      return Section::kAudio;
    case OutputKind::kAvi:
    case OutputKind::kMp4:
    case OutputKind::kWebm:
      return Section::kVideo;
    case OutputKind::kTimecodes:
    // Timecodes and kNone both fall to the timestamps section below.
    case OutputKind::kNone:
      break;
  }
  return Section::kTimeStamps;
}

std::optional<Section> SectionOfOutputName(std::string_view name) {
  // The outputs of every codec row (the timestamps' among them, which no codec names).
  for (const OutputKind kind : kFileOutputKinds) {
    // The first kind in kFileOutputKinds whose pattern matches decides the section.
    if (OutputNamePatternOf(kind).Matches(name, kTrackNamesWritten)) {
      return OutputSection(kind);
    }
  }
  return std::nullopt;
}

OutputChoice ChooseOutput(Section section, std::uint8_t firstByte, const OutputOptions& options) {
  switch (section) {
    case Section::kAudio:
      return Choose(StreamKind::kAudio, firstByte, options);
    case Section::kVideo:
      return Choose(StreamKind::kVideo, firstByte, options);
    case Section::kTimeStamps:
      break;
  }
  // Timestamps are written whatever the first byte is.
  return Write(OutputKind::kTimecodes);
}

bool OutputHolds(OutputKind kind, std::uint8_t firstByte, std::uint8_t tagByte) {
  switch (kind) {
    case OutputKind::kTimecodes:
      return true;
    case OutputKind::kNone:
      return false;
    case OutputKind::kOpus:
    case OutputKind::kFlac:
    case OutputKind::kAc3:
    case OutputKind::kEac3:
      // These outputs accept any enhanced tag of their stream, whatever the first tag was.
      return eflv::IsEnhancedAudio(tagByte);
    case OutputKind::kWebm:
      return eflv::IsEnhancedVideo(tagByte);
    default:
      break;
  }
  // The rest by the row of the stream's first tag.
  const StreamKind stream =
      OutputSection(kind) == Section::kAudio ? StreamKind::kAudio : StreamKind::kVideo;
  const CodecRow* first = CodecOfFirstByte(stream, firstByte);
  if (first == nullptr) {
    return false;
  }
  // The tag's row may be null; kSameCodec and kAviFamily then refuse it, and kSameFirstByte
  // compares bytes only.
  const CodecRow* tag = CodecOfFirstByte(stream, tagByte);
  switch (first->later) {
    case LaterTags::kSameCodec:
      // Rows are compared as pointers, so two bytes on the same row match.
      return tag == first;
    case LaterTags::kSameFirstByte:
      return tagByte == firstByte;
    case LaterTags::kAviFamily:
      // Any AVI-family codec may follow one another in the same AVI.
      return tag != nullptr && tag->later == LaterTags::kAviFamily;
    case LaterTags::kEnhanced:
      return stream == StreamKind::kAudio ? eflv::IsEnhancedAudio(tagByte)
                                          : eflv::IsEnhancedVideo(tagByte);
  }
  return false;
}

std::unique_ptr<StreamWriter> MakeStreamWriter(OutputKind kind, const WriterEnvironment& where) {
  switch (kind) {
    case OutputKind::kMp3:
      return std::make_unique<modMP3Writer::Writer>(where);
    case OutputKind::kAdts:
      return std::make_unique<modAACWriter::Writer>(where);
    case OutputKind::kWav:
      return std::make_unique<modWAVWriter::Writer>(where, false);
    case OutputKind::kDecodedWav:
      return std::make_unique<modWAVWriter::Writer>(where, true);
    case OutputKind::kOgg:
      return std::make_unique<modOggWriter::Writer>(where);
    case OutputKind::kAvi:
      return std::make_unique<modAVIWriter::Writer>(where);
    case OutputKind::kMp4:
      return std::make_unique<modMP4Writer::Writer>(where);
    case OutputKind::kTimecodes:
      return std::make_unique<modTimeStampWriter::Writer>(where);
    case OutputKind::kOpus:
      return std::make_unique<OggOpusWriter>(where);
    case OutputKind::kFlac:
      return std::make_unique<FlacWriter>(where);
    case OutputKind::kAc3:
      return std::make_unique<Ac3Writer>(where, Ac3Writer::kAc3FileName);
    case OutputKind::kEac3:
      return std::make_unique<Ac3Writer>(where, Ac3Writer::kEac3FileName);
    case OutputKind::kWebm:
      // WebM goes through the MP4 writer under its own file name.
      return std::make_unique<modMP4Writer::Writer>(where, modMP4Writer::kWebmFileName);
    case OutputKind::kNone:
      break;
  }
  // kNone has no writer, so callers get a null pointer.
  return nullptr;
}

}  // namespace tunelift

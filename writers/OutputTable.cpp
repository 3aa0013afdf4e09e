#include "writers/OutputTable.h"

#include "codecs/EnhancedFlv.h"
#include "core/FlvFormat.h"
#include "writers/Ac3Writer.h"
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

int CodecIdOf(std::uint8_t firstByte) {
  return firstByte & 0x0F;
}

// The video codecs that video.avi holds as they are: Sorenson H.263 and VP6 with or without
// alpha channel (switches among them are written as they come).
bool AviHolds(int codecId) {
  return codecId == flv::kCodecSorensonH263 || codecId == flv::kCodecVp6 ||
         codecId == flv::kCodecVp6Alpha;
}

OutputChoice Write(OutputKind kind) {
  return {kind, OutputFileName(kind), Refusal::kNone};
}

OutputChoice Refuse(Refusal refusal) {
  return {OutputKind::kNone, {}, refusal};
}

OutputChoice ChooseAudio(std::uint8_t firstByte, const OutputOptions& options) {
  const int format = flv::SoundFormatOf(firstByte);
  if (format == flv::kSoundFormatMp3) {
    return Write(OutputKind::kMp3);
  }
  if (!options.allCodecs) {
    return Refuse(Refusal::kAudioNotMp3);
  }
  switch (format) {
    case flv::kSoundFormatAac:
      return Write(OutputKind::kAdts);
    case flv::kSoundFormatPcm:
    case flv::kSoundFormatPcmLittleEndian:
    case flv::kSoundFormatAlaw:
    case flv::kSoundFormatMulaw:
      return Write(OutputKind::kWav);
    case flv::kSoundFormatAdpcm:
    case flv::kSoundFormatNellymoser16kMono:
    case flv::kSoundFormatNellymoser8kMono:
    case flv::kSoundFormatNellymoser:
      return Write(OutputKind::kDecodedWav);
    case flv::kSoundFormatSpeex:
      return Write(OutputKind::kOgg);
    default:
      // 9, 12 and 13 are reserved, 14 (MP3 at 8 kHz) is kept for the maker's own use, 15 is
      // specific to a device: nothing says how to read them.
      return Refuse(Refusal::kAudioNotMp3);
  }
}

OutputChoice ChooseVideo(std::uint8_t firstByte, const OutputOptions& options) {
  const int codecId = CodecIdOf(firstByte);
  if (AviHolds(codecId)) {
    return Write(OutputKind::kAvi);
  }
  if (options.allCodecs) {
    switch (codecId) {
      case flv::kCodecScreenVideo:
        // "FSV1", the frames as they are.
        return Write(OutputKind::kAvi);
      case flv::kCodecAvc:
        return Write(OutputKind::kMp4);
      default:
        break;
    }
  }
  // No fourcc fits the others (screen video without the flag, Screen Video 2, which no common
  // container holds as it is, H.264 without the flag and the codec ids that FLV does not name):
  // an AVI would declare the wrong one.
  return Refuse(Refusal::kVideoNotSupported);
}

}  // namespace

std::string_view OutputFileName(OutputKind kind) {
  switch (kind) {
    case OutputKind::kMp3:
      return FileName(Section::kAudio);
    case OutputKind::kAdts:
      return modAACWriter::kFileName;
    case OutputKind::kWav:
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
    case OutputKind::kNone:
      break;
  }
  return Section::kTimeStamps;
}

std::optional<Section> SectionOfOutputName(std::string_view name) {
  for (const OutputKind kind : kFileOutputKinds) {
    if (name == OutputFileName(kind)) {
      return OutputSection(kind);
    }
  }
  return std::nullopt;
}

OutputChoice ChooseOutput(Section section, std::uint8_t firstByte, const OutputOptions& options) {
  switch (section) {
    case Section::kAudio:
      return ChooseAudio(firstByte, options);
    case Section::kVideo:
      return ChooseVideo(firstByte, options);
    case Section::kTimeStamps:
      break;
  }
  return Write(OutputKind::kTimecodes);
}

bool OutputHolds(OutputKind kind, std::uint8_t firstByte, std::uint8_t tagByte) {
  switch (kind) {
    case OutputKind::kMp3:
      return flv::SoundFormatOf(tagByte) == flv::kSoundFormatMp3;
    case OutputKind::kAdts:
      return flv::SoundFormatOf(tagByte) == flv::kSoundFormatAac;
    case OutputKind::kWav:
    case OutputKind::kDecodedWav:
    case OutputKind::kOgg:
      // The header states the first tag's format, rate, size and channels: the same byte only.
      return tagByte == firstByte;
    case OutputKind::kAvi:
      // A Screen Video AVI declares "FSV1": Screen Video only.
      if (CodecIdOf(firstByte) == flv::kCodecScreenVideo) {
        return CodecIdOf(tagByte) == flv::kCodecScreenVideo;
      }
      return AviHolds(CodecIdOf(tagByte));
    case OutputKind::kMp4:
      return CodecIdOf(tagByte) == flv::kCodecAvc;
    case OutputKind::kTimecodes:
      return true;
    case OutputKind::kOpus:
    case OutputKind::kFlac:
    case OutputKind::kAc3:
    case OutputKind::kEac3:
      return eflv::IsEnhancedAudio(tagByte);
    case OutputKind::kWebm:
      return eflv::IsEnhancedVideo(tagByte);
    case OutputKind::kNone:
      break;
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
      return std::make_unique<modMP4Writer::Writer>(where, modMP4Writer::kWebmFileName);
    case OutputKind::kNone:
      break;
  }
  return nullptr;
}

}  // namespace tunelift

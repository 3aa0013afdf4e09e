#include "engine/FileInfo.h"

#include <cstring>
#include <string_view>

#include "core/ByteOrder.h"
#include "core/FlvFormat.h"
#include "engine/Captions.h"
#include "engine/FramesBeforeConfiguration.h"
#include "platform/BlockFile.h"
#include "writers/CodecTable.h"

namespace tunelift {
namespace {

constexpr std::string_view kMetaDataName = "onMetaData";

// The body of a script data tag starts with the name onMetaData (an AMF0 string).
bool NamesMetaData(std::span<const std::uint8_t> body) {
  constexpr std::size_t kNameAt = 3;  // the string marker and its 16-bit length
  return body.size() >= kNameAt + kMetaDataName.size() && body[0] == amf0::kMarkerString &&
         LoadBigEndian(body.data() + 1, 2) == kMetaDataName.size() &&
         std::memcmp(body.data() + kNameAt, kMetaDataName.data(), kMetaDataName.size()) == 0;
}

// The first tag with a body of a stream chooses its output, as in a run; later tags with a body
// in a codec that the output cannot hold are counted.
void TakeStreamTag(StreamInfo& stream, Section section, std::span<const std::uint8_t> body,
                   const OutputOptions& options) {
  if (body.empty()) {
    return;
  }
  if (!stream.present) {
    stream.present = true;
    stream.firstByte = body[0];
    stream.output = ChooseOutput(section, body[0], options);
    for (std::size_t tagByte = 0; tagByte < stream.holds.size(); ++tagByte) {
      stream.holds[tagByte] =
          OutputHolds(stream.output.kind, stream.firstByte, static_cast<std::uint8_t>(tagByte));
    }
    // The captions as a run with --all-codecs shows them; AAC and H.264 take their format from
    // the configuration.
    const OutputChoice named = ChooseOutput(section, body[0], {.allCodecs = true});
    if (section == Section::kAudio) {
      stream.codec = AudioCodecCaption(flv::SoundFormatOf(body[0]), true);
      if (named.kind != OutputKind::kAdts) {
        stream.format = modFLVReader::AudioFormatCaption(body[0]);
      }
    } else {
      stream.codec = VideoCodecCaption(flv::VideoCodecIdOf(body[0]), true);
      if (named.kind != OutputKind::kMp4) {
        stream.format = modFLVReader::VideoFormatCaption(body, named.Refused());
      }
    }
  } else if (!stream.output.Refused() && !stream.holds[body[0]]) {
    ++stream.otherCodecTags;
  }
}

void TakeAudio(FileInfo& info, bool& configSeen, FramesBeforeConfiguration& held, TagClass tagClass,
               std::span<const std::uint8_t> body, const OutputOptions& options) {
  AudioInfo& audio = info.audio;
  TakeStreamTag(audio, Section::kAudio, body, options);
  if (tagClass == TagClass::kFrame) {
    ++audio.frameTags;
  }
  const bool aacStream =
      audio.present && flv::SoundFormatOf(audio.firstByte) == flv::kSoundFormatAac;
  const bool aacTag =
      body.size() >= flv::kAacTagHeaderSize && flv::SoundFormatOf(body[0]) == flv::kSoundFormatAac;
  // Frames of an AAC stream before its first configuration: kept back or left out as a run
  // keeps them.
  if (aacStream && !configSeen && aacTag && body[1] == flv::kAacRaw &&
      body.size() > flv::kAacTagHeaderSize) {
    ++audio.framesBeforeConfiguration;
    held.Add(body.subspan(flv::kAacTagHeaderSize), 0);
  }
  // The first AAC sequence header decides, as in a run: one that cannot be read refuses the
  // stream.
  if (!configSeen && aacTag && body[1] == flv::kAacSequenceHeader) {
    configSeen = true;
    audio.aacConfig = aac::ParseAudioSpecificConfig(body.subspan(flv::kAacTagHeaderSize));
    if (audio.aacConfig && flv::SoundFormatOf(audio.firstByte) == flv::kSoundFormatAac) {
      audio.format = aac::FormatCaption(*audio.aacConfig);
    }
    if (audio.aacConfig) {
      held.Release({});  // written with the configuration
    }
  }
  audio.framesLeftOut = held.LeftOut();
}

void TakeVideo(FileInfo& info, bool& configSeen, TagClass tagClass,
               std::span<const std::uint8_t> body, const OutputOptions& options) {
  VideoInfo& video = info.video;
  if (flv::IsCommandFrame(body)) {
    ++video.commandFrames;  // no frame, and it starts nothing
    return;
  }
  TakeStreamTag(video, Section::kVideo, body, options);
  if (tagClass == TagClass::kFrame) {
    ++video.frameTags;
    switch (flv::FrameTypeOf(body[0])) {
      case flv::kFrameKey:
        ++video.keyFrames;
        break;
      case flv::kFrameInter:
        ++video.interFrames;
        break;
      case flv::kFrameDisposable:
        ++video.disposableFrames;
        break;
      default:
        ++video.otherFrames;
        break;
    }
  }
  if (!configSeen && body.size() >= avc::kVideoTagHeaderSize &&
      flv::VideoCodecIdOf(body[0]) == flv::kCodecAvc && body[1] == flv::kAvcSequenceHeader) {
    configSeen = true;
    video.avcConfig = avc::ParseDecoderConfiguration(body.subspan(avc::kVideoTagHeaderSize));
    if (video.avcConfig && flv::VideoCodecIdOf(video.firstByte) == flv::kCodecAvc) {
      video.format = std::to_string(video.avcConfig->first.width) + "x" +
                     std::to_string(video.avcConfig->first.height);
    }
  }
}

}  // namespace

bool FileInfo::AudioRefused() const {
  return audio.output.Refused() || (audio.output.kind == OutputKind::kAdts && !audio.aacConfig);
}

bool FileInfo::VideoRefused() const {
  return video.output.Refused() || (video.output.kind == OutputKind::kMp4 && !video.avcConfig);
}

FileInfo ReadFileInfo(platform::FileSystem& files, const std::string& path,
                      const OutputOptions& options) {
  FileInfo info;
  platform::InputFile input;
  if (!input.Open(files, path, &info.openError)) {
    info.open = InfoOpen::kCannotOpen;
    return info;
  }
  info.size = input.Size();
  info.sized = info.size >= 0;

  // The header as a run reads it: signature and version, flags, data offset (missing bytes of a
  // cut header read as 0), then the size field that leads the tags.
  std::uint8_t header[flv::kSignatureAndVersionSize + flv::kFlagsSize + flv::kDataOffsetSize] = {};
  std::int64_t position =
      static_cast<std::int64_t>(input.Read(header, flv::kSignatureAndVersionSize));
  if (position < flv::kSignatureAndVersionSize ||
      std::memcmp(header, flv::kSignature, sizeof flv::kSignature) != 0) {
    info.open = InfoOpen::kNotFlv;
    return info;
  }
  info.version = header[3];
  if (info.version != flv::kSupportedVersion) {
    info.open = InfoOpen::kVersionUnsupported;
    return info;
  }
  info.open = InfoOpen::kOpened;
  position += static_cast<std::int64_t>(
      input.Read(header + flv::kSignatureAndVersionSize, flv::kFlagsSize + flv::kDataOffsetSize));
  info.headerFlags = header[flv::kSignatureAndVersionSize];
  info.dataOffset =
      LoadBigEndian(header + flv::kSignatureAndVersionSize + flv::kFlagsSize, flv::kDataOffsetSize);
  input.Seek(info.dataOffset);
  position = info.dataOffset;
  std::uint8_t sizeField[flv::kSizeFieldSize];
  position += static_cast<std::int64_t>(input.Read(sizeField, flv::kSizeFieldSize));

  TagWalker walker(input, position, info.size, info.walk);
  WalkedTag tag;
  bool audioConfigSeen = false;
  bool videoConfigSeen = false;
  FramesBeforeConfiguration heldAudio(false);
  while (walker.Next(tag) == TagWalker::Step::kTag) {
    const std::span<const std::uint8_t> body(tag.Body, static_cast<std::size_t>(tag.Size));
    switch (tag.Type) {
      case flv::kTagAudio: {
        ++info.audioTags;
        const TagClass tagClass = ClassifyAudioTag(body);
        info.timing.AddAudio(tag.Timestamp, tagClass);
        TakeAudio(info, audioConfigSeen, heldAudio, tagClass, body, options);
        break;
      }
      case flv::kTagVideo: {
        ++info.videoTags;
        const TagClass tagClass = ClassifyVideoTag(body);
        info.timing.AddVideo(tag.Timestamp, tagClass);
        TakeVideo(info, videoConfigSeen, tagClass, body, options);
        break;
      }
      case flv::kTagScript:
        ++info.scriptTags;
        if (!info.metaData && NamesMetaData(body)) {
          info.metaData = amf0::Decode(body);
        }
        break;
      default:
        ++info.otherTags;
        ++info.otherTagTypes[tag.Header[0]];
        break;
    }
  }
  const std::int64_t end = walker.Position();
  // A file keeps its size during the walk; ending before it means the reads came up short.
  info.readFailed = input.Failed() || (info.sized && end < info.size);
  if (!info.sized) {
    info.size = end;
  }
  return info;
}

}  // namespace tunelift

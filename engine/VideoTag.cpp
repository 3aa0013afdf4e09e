// The video tag handler: analyses the first video tag of a run (codec, frame size), decides the
// video section, and hands every video tag as one frame to the writer that the table chose for
// the stream (but command frames, which carry no picture).
#include <algorithm>
#include <charconv>
#include <span>
#include <string>

#include "codecs/AvcConfig.h"
#include "codecs/H263Picture.h"
#include "core/FlvFormat.h"
#include "core/MessageCatalogue.h"
#include "engine/Captions.h"
#include "engine/RunContext.h"
#include "writers/CodecTable.h"

namespace tunelift::modFLVReader {

namespace {

struct FrameSize {
  std::int32_t width;
  std::int32_t height;
};

void TakeFrameByte(const State& r, Stream& video) {
  const std::uint8_t b = r.BodyByte(0);
  video.facts.frameType = flv::FrameTypeOf(b);
  video.facts.codecId = flv::VideoCodecIdOf(b);
}

// A tag body as the analysis reads it: byte `index`, 0 past the body's real bytes.
struct BodyBytes {
  std::span<const std::uint8_t> body;
  std::uint8_t operator()(std::size_t index) const { return index < body.size() ? body[index] : 0; }
};

// The frame size that the first video tag of a stream gives, with VP6's adjustments.
struct Picture {
  FrameSize size{0, 0};
  std::int32_t horizontalAdjustment = 0;
  std::int32_t verticalAdjustment = 0;
  std::int32_t pictureSize = 0;  // H.263's picture size code
};

// A refused stream keeps 0x0.
// A Screen Video frame starts with the block width (4 bits), the image width (12 bits), the block
// height (4 bits) and the image height (12 bits).
void ReadScreenVideoSize(BodyBytes at, FrameSize& size) {
  size.width = (at(1) & 0x0F) << 8 | at(2);
  size.height = (at(3) & 0x0F) << 8 | at(4);
}

Picture ReadPicture(BodyBytes at, bool refused) {
  Picture picture;
  const CodecRow* row = CodecOfFirstByte(StreamKind::kVideo, at(0));
  if (refused || row == nullptr) {
    return picture;
  }
  FrameSize& size = picture.size;
  switch (row->reading) {
    case FirstTagReading::kH263Picture: {
      const h263::PictureSize h263 =
          h263::ReadPictureSize(at.body.subspan(at.body.empty() ? 0 : 1));
      picture.pictureSize = h263.code;
      size = {h263.width, h263.height};
      break;
    }
    case FirstTagReading::kVp6Picture: {
      // VP6 with alpha carries a three-byte offset of the alpha data before the VP6 data.
      const std::size_t sizeBytes = row->classicId == flv::kCodecVp6 ? 5 : 8;
      size.width = at(sizeBytes) * 16;
      size.height = at(sizeBytes + 1) * 16;
      picture.horizontalAdjustment = at(1) >> 4;
      picture.verticalAdjustment = at(1) & 0x0F;
      break;
    }
    case FirstTagReading::kScreenPicture:
      // Written only with --all-codecs; refused, its size stays 0x0 as the window shows it.
      ReadScreenVideoSize(at, size);
      break;
    default:
      break;
  }
  return picture;
}

std::string PictureCaption(const Picture& picture) {
  const FrameSize& size = picture.size;
  std::string format = std::to_string(size.width + picture.horizontalAdjustment) + "x" +
                       std::to_string(size.height + picture.verticalAdjustment);
  if (picture.horizontalAdjustment != 0 || picture.verticalAdjustment != 0) {
    format += " (crop to " + std::to_string(size.width) + "x" + std::to_string(size.height) + ")";
  }
  return format;
}

void RefuseVideo(RunContext& run) {
  run.view.ShowMessage(MakeMessage(MessageId::kVideoNotSupported));
  run.policy.Video.SetDummy(true);
  run.policy.Video.MarkCodecRefused();
}

// Runs once a run: kept out of the handler that runs for every tag.
[[gnu::noinline]] void AnalyseFirstVideoTag(RunContext& run) {
  State& r = run.reader;
  TakeFrameByte(r, run.video);
  Stream& track = run.video;
  track.Choose(Section::kVideo, r.BodyByte(0), {run.allCodecs});
  if (const std::string_view caption = VideoCodecCaption(run.video.facts.codecId, run.allCodecs);
      !caption.empty()) {
    run.view.SetCaption(Label::kVideoCodec, std::string(caption));
  }
  if (track.choice.kind == OutputKind::kMp4) {
    // video.mp4 and the format caption come with the configuration of the sequence header.
    MakeWriter(run, track, Section::kVideo);
    return;
  }
  if (track.choice.Refused()) {
    RefuseVideo(run);
  }

  const Picture picture = ReadPicture({r.Body()}, track.choice.Refused());
  run.video.facts.pictureSizeCode = picture.pictureSize;
  run.view.SetCaption(Label::kVideoFormat, PictureCaption(picture));

  MakeWriter(run, track, Section::kVideo);
  if (track.writer) {
    StreamParameters stream;
    stream.codec = run.video.facts.codecId;
    stream.width = picture.size.width;
    stream.height = picture.size.height;
    track.writer->Open(stream);
  }
}

// Number of leading tag body bytes that are FLV's own and not part of the video payload.
std::size_t LeadingBytes(std::int32_t codecId) {
  switch (codecId) {
    case flv::kCodecVp6:
      return 2;  // frame byte and size adjustment byte
    case flv::kCodecVp6Alpha:
      return 5;  // frame byte, size adjustment byte and the offset of the alpha data
    default:
      return 1;  // frame byte
  }
}

void CountFrame(Stream& video) {
  FrameCounts& counts = video.counts;
  switch (video.facts.frameType) {
    case flv::kFrameKey:
      ++counts.key;
      break;
    case flv::kFrameInter:
      ++counts.inter;
      break;
    case flv::kFrameDisposable:
      ++counts.disposable;
      break;
    default:
      break;
  }
}

// Runs for every video tag; appending to the cleared text reuses its storage.
void BuildFramesText(Stream& video) {
  std::string& text = video.caption;
  const auto number = [&text](std::int64_t value) {
    char digits[20];
    text.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
  };
  text.clear();
  number(video.counts.key);
  text += " K, ";
  number(video.counts.inter);
  text += " I";
  if (video.facts.codecId == flv::kCodecSorensonH263) {
    text += ", ";
    number(video.counts.disposable);
    text += " DI";
  }
}

void RefuseAvc(RunContext& run) {
  run.view.ShowMessage(MakeMessage(MessageId::kAvcWithoutConfiguration));
  run.policy.Video.SetDummy(true);
  run.policy.Video.MarkCodecRefused();
}

}  // namespace

void ProcessAvcTag(RunContext& run) {
  State& r = run.reader;
  Stream& track = run.video;
  if (r.TagSize == 0) {
    return;  // nothing to write, and no frame
  }
  if (!track.Holds(r.BodyByte(0))) {
    LeaveOutOtherCodec(run, Section::kVideo);  // video.mp4 holds H.264 only
    return;
  }
  TakeFrameByte(r, run.video);
  const std::span<const std::uint8_t> body = r.Body();
  const std::span<const std::uint8_t> payload =
      body.subspan(std::min(body.size(), avc::kVideoTagHeaderSize));
  switch (r.Class) {
    case TagClass::kSequenceHeader: {
      const std::optional<avc::DecoderConfiguration> config =
          avc::ParseDecoderConfiguration(payload);
      StreamParameters stream;
      stream.codec = flv::kCodecAvc;
      stream.configuration = payload;
      stream.videoConfig = config ? &*config : nullptr;
      if (!track.configuration.empty()) {
        // The same configuration again, or a damaged one, changes nothing; another one ends
        // the file here.
        if (config && !std::ranges::equal(payload, track.configuration)) {
          track.writer->ChangeConfiguration(stream);
        }
        return;
      }
      if (!config) {
        RefuseAvc(run);
        return;
      }
      run.view.SetCaption(Label::kVideoFormat, std::to_string(config->first.width) + "x" +
                                                   std::to_string(config->first.height));
      track.configuration.assign(payload.begin(), payload.end());
      track.writer->Open(stream);
      return;
    }
    case TagClass::kFrame: {
      // Frames before the first configuration, and those before the first key frame after it,
      // cannot be decoded from the file: left out, as ffmpeg's stream copy leaves them out.
      const bool key = run.video.facts.frameType == flv::kFrameKey;
      if (track.configuration.empty() || (!track.counts.keyFrameWritten && !key)) {
        ++track.counts.beforeKeyFrame;
        return;
      }
      const std::int64_t dts = r.TagTimestamp;
      const std::int64_t pts = dts + avc::CompositionTimeOffset(body).value_or(0);
      if (track.writer->Write({payload, dts, pts, key, r.BodyOwner()}) != FrameResult::kWritten) {
        return;  // a damaged frame, or the file stopped: no frame of it
      }
      track.counts.keyFrameWritten = track.counts.keyFrameWritten || key;
      CountFrame(track);
      BuildFramesText(track);
      return;
    }
    default:
      // The end of the sequence, other packets and tags of no frame (a first byte only, a packet
      // type with nothing after it) are no frames.
      return;
  }
}

void RefuseVideoWithoutConfiguration(RunContext& run) {
  if (run.video.choice.kind == OutputKind::kMp4 && run.video.configuration.empty() &&
      !run.policy.Video.Dummy()) {
    RefuseAvc(run);
  }
}

void ProcessVideoTag(RunContext& run) {
  State& r = run.reader;
  SectionOutput& video = run.policy.Video;
  if (!run.video.started) {
    if (r.TagSize == 0) {
      return;  // an empty tag starts nothing: the first video tag with a byte does
    }
    video.SetDummy(run.view.CheckValue(CheckBox::kVideo) != 1);
    if (video.Dummy()) {
      run.video.started = true;
      return;
    }
    AnalyseFirstVideoTag(run);
    run.video.started = true;
  }
  Stream& track = run.video;
  if (video.Dummy() || !track.writer) {
    return;
  }
  if (track.choice.kind == OutputKind::kMp4) {
    ProcessAvcTag(run);
    return;
  }
  if (r.TagSize == 0) {
    // An empty frame: a chunk of 0 bytes, not a key frame; no count or caption changes.
    track.writer->Write({{}, r.TagTimestamp, r.TagTimestamp, false, nullptr});
    return;
  }
  if (!track.Holds(r.BodyByte(0))) {
    LeaveOutOtherCodec(run, Section::kVideo);
    return;
  }
  TakeFrameByte(r, run.video);
  const std::span<const std::uint8_t> body = r.Body();
  const StreamFrame frame{
      body.subspan(std::min(body.size(), LeadingBytes(run.video.facts.codecId))), r.TagTimestamp,
      r.TagTimestamp, run.video.facts.frameType == flv::kFrameKey, r.BodyOwner()};
  if (track.writer->Write(frame) != FrameResult::kWritten) {
    return;  // the video section stopped at the size limit: later tags are no frames of it
  }
  CountFrame(track);
  BuildFramesText(track);
}

}  // namespace tunelift::modFLVReader

namespace tunelift::modFLVReader {

std::string VideoFormatCaption(std::span<const std::uint8_t> body, bool refused) {
  return PictureCaption(ReadPicture({body}, refused));
}

}  // namespace tunelift::modFLVReader

// The video tag handler: analyses the first video tag of a run (codec, frame size), decides the
// video section, and hands every video tag as one frame to the writer that the table chose for
// the stream (but command frames, which carry no picture).
#include <algorithm>
#include <charconv>
#include <span>
#include <string>

#include "codecs/AvcConfig.h"
#include "core/FlvFormat.h"
#include "core/MessageCatalogue.h"
#include "engine/Captions.h"
#include "engine/RunContext.h"

namespace tunelift::modFLVReader {

namespace {

struct FrameSize {
  std::int32_t width;
  std::int32_t height;
};

// Sizes of the H.263 picture size codes 2 to 6.
constexpr FrameSize kH263Sizes[] = {{352, 288}, {176, 144}, {128, 96}, {320, 240}, {160, 120}};

// Picture header bit positions, counted from 1 at the most significant bit of body byte 1.
constexpr int kPictureSizeBit = 31;
constexpr int kSizeFieldBit = 34;

void TakeFrameByte(State& r) {
  const std::uint8_t b = r.BodyByte(0);
  r.VideoFrameType = b >> 4;
  r.VideoCodecId = b & 0x0F;
}

// Bits `count` characters long from 1-based `position` of the picture header text.
std::int32_t BitsAt(const std::string& bits, int position, int count) {
  return BitsToLong(
      bits.substr(static_cast<std::size_t>(position - 1), static_cast<std::size_t>(count)));
}

// A tag body as the analysis reads it: byte `index`, 0 past the body's real bytes.
struct BodyBytes {
  std::span<const std::uint8_t> body;
  std::uint8_t operator()(std::size_t index) const { return index < body.size() ? body[index] : 0; }
};

// Returns the picture size code.
std::int32_t ReadH263PictureSize(BodyBytes at, FrameSize& size) {
  std::string pictureBits;
  for (std::size_t i = 1; i <= 9; ++i) {
    pictureBits += ByteToBits(at(i));
  }
  const std::int32_t pictureSize = BitsAt(pictureBits, kPictureSizeBit, 3);
  switch (pictureSize) {
    case 0:
      size.width = BitsAt(pictureBits, kSizeFieldBit, 8);
      size.height = BitsAt(pictureBits, kSizeFieldBit + 8, 8);
      break;
    case 1:
      size.width =
          BitsAt(pictureBits, kSizeFieldBit, 8) * 256 + BitsAt(pictureBits, kSizeFieldBit + 8, 8);
      size.height = BitsAt(pictureBits, kSizeFieldBit + 16, 8) * 256 +
                    BitsAt(pictureBits, kSizeFieldBit + 24, 8);
      break;
    case 7:
      break;  // no size
    default:
      size = kH263Sizes[pictureSize - 2];
      break;
  }
  return pictureSize;
}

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
  if (refused) {
    return picture;
  }
  FrameSize& size = picture.size;
  const std::int32_t codecId = at(0) & 0x0F;
  switch (codecId) {
    case flv::kCodecSorensonH263:
      picture.pictureSize = ReadH263PictureSize(at, size);
      break;
    case flv::kCodecVp6:
    case flv::kCodecVp6Alpha: {
      // VP6 with alpha carries a three-byte offset of the alpha data before the VP6 data.
      const std::size_t sizeBytes = codecId == flv::kCodecVp6 ? 5 : 8;
      size.width = at(sizeBytes) * 16;
      size.height = at(sizeBytes + 1) * 16;
      picture.horizontalAdjustment = at(1) >> 4;
      picture.verticalAdjustment = at(1) & 0x0F;
      break;
    }
    case flv::kCodecScreenVideo:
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

// The codec caption; none for the codec ids that have no name here.
std::string_view CodecCaption(int codecId, bool allCodecs) {
  switch (codecId) {
    case flv::kCodecSorensonH263:
      return "Sorenson H.263";
    case flv::kCodecScreenVideo:
      return "Screen Video";
    case flv::kCodecVp6:
      return "On2 VP6";
    case flv::kCodecVp6Alpha:
      return "On2 VP6 with alpha channel";
    case flv::kCodecScreenVideo2:
      return "Screen Video version 2";
    case flv::kCodecAvc:
      return allCodecs ? "H.264" : "";
    default:
      return "";
  }
}

// Runs once a run: kept out of the handler that runs for every tag.
[[gnu::noinline]] void AnalyseFirstVideoTag(RunContext& run) {
  State& r = run.reader;
  TakeFrameByte(r);
  Track& track = run.video;
  track.Choose(Section::kVideo, r.BodyByte(0), {run.allCodecs});
  if (const std::string_view caption = CodecCaption(r.VideoCodecId, run.allCodecs);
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
  r.PictureSize = picture.pictureSize;
  run.view.SetCaption(Label::kVideoFormat, PictureCaption(picture));

  MakeWriter(run, track, Section::kVideo);
  if (track.writer) {
    StreamParameters stream;
    stream.codec = r.VideoCodecId;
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

void CountFrame(State& r) {
  switch (r.VideoFrameType) {
    case flv::kFrameKey:
      ++r.KeyFrameCount;
      break;
    case flv::kFrameInter:
      ++r.InterFrameCount;
      break;
    case flv::kFrameDisposable:
      ++r.DisposableFrameCount;
      break;
    default:
      break;
  }
}

// Runs for every video tag; appending to the cleared text reuses its storage.
void BuildFramesText(State& r) {
  std::string& text = r.FramesText;
  const auto number = [&text](std::int64_t value) {
    char digits[20];
    text.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
  };
  text.clear();
  number(r.KeyFrameCount);
  text += " K, ";
  number(r.InterFrameCount);
  text += " I";
  if (r.VideoCodecId == flv::kCodecSorensonH263) {
    text += ", ";
    number(r.DisposableFrameCount);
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
  Track& track = run.video;
  if (r.TagSize == 0) {
    return;  // nothing to write, and no frame
  }
  if (!track.Holds(r.BodyByte(0))) {
    LeaveOutOtherCodec(run, Section::kVideo);  // video.mp4 holds H.264 only
    return;
  }
  TakeFrameByte(r);
  const std::span<const std::uint8_t> body = r.Body();
  const std::span<const std::uint8_t> payload =
      body.subspan(std::min(body.size(), avc::kVideoTagHeaderSize));
  switch (r.BodyByte(1)) {
    case flv::kAvcSequenceHeader: {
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
    case flv::kAvcNalUnits: {
      if (payload.empty()) {
        return;
      }
      // Frames before the first configuration, and those before the first key frame after it,
      // cannot be decoded from the file: left out, as ffmpeg's stream copy leaves them out.
      const bool key = r.VideoFrameType == flv::kFrameKey;
      if (track.configuration.empty() || (!r.AvcKeyFrameWritten && !key)) {
        ++r.AvcFramesBeforeKeyFrame;
        return;
      }
      const std::int64_t dts = r.TagTimestamp;
      const std::int64_t pts = dts + avc::CompositionTimeOffset(body).value_or(0);
      if (track.writer->Write({payload, dts, pts, key, r.BodyOwner()}) != FrameResult::kWritten) {
        return;  // a damaged frame, or the file stopped: no frame of it
      }
      r.AvcKeyFrameWritten = r.AvcKeyFrameWritten || key;
      CountFrame(r);
      BuildFramesText(r);
      return;
    }
    default:
      return;  // the end of the sequence and other packets are no frames
  }
}

void RefuseVideoWithoutConfiguration(RunContext& run) {
  if (run.video.choice.kind == OutputKind::kMp4 && run.video.configuration.empty() &&
      !run.policy.Video.Dummy()) {
    RefuseAvc(run);
  }
}

std::string ByteToBits(std::uint8_t value) {
  std::string bits(8, '0');
  for (int i = 0; i < 8; ++i) {
    if (value & (0x80 >> i)) {
      bits[static_cast<std::size_t>(i)] = '1';
    }
  }
  return bits;
}

std::int32_t BitsToLong(const std::string& bits) {
  std::uint32_t value = 0;
  std::uint32_t weight = 1;
  for (auto it = bits.rbegin(); it != bits.rend(); ++it, weight <<= 1) {
    if (*it == '1') {
      value += weight;
    }
  }
  return static_cast<std::int32_t>(value);
}

void ProcessVideoTag(RunContext& run) {
  State& r = run.reader;
  SectionOutput& video = run.policy.Video;
  if (!r.VideoStarted) {
    if (r.TagSize == 0) {
      return;  // an empty tag starts nothing: the first video tag with a byte does
    }
    video.SetDummy(run.view.CheckValue(CheckBox::kVideo) != 1);
    if (video.Dummy()) {
      r.VideoStarted = true;
      return;
    }
    AnalyseFirstVideoTag(run);
    r.VideoStarted = true;
  }
  Track& track = run.video;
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
  TakeFrameByte(r);
  const std::span<const std::uint8_t> body = r.Body();
  const StreamFrame frame{body.subspan(std::min(body.size(), LeadingBytes(r.VideoCodecId))),
                          r.TagTimestamp, r.TagTimestamp, r.VideoFrameType == flv::kFrameKey,
                          r.BodyOwner()};
  if (track.writer->Write(frame) != FrameResult::kWritten) {
    return;  // the video section stopped at the size limit: later tags are no frames of it
  }
  CountFrame(r);
  BuildFramesText(r);
}

}  // namespace tunelift::modFLVReader

namespace tunelift::modFLVReader {

std::string VideoCodecCaption(std::int32_t codecId, bool allCodecs) {
  return std::string(CodecCaption(codecId, allCodecs));
}

std::string VideoFormatCaption(std::span<const std::uint8_t> body, bool refused) {
  return PictureCaption(ReadPicture({body}, refused));
}

}  // namespace tunelift::modFLVReader

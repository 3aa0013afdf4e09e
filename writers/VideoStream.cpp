/*
 * Reads what a video file needs of a stream from its codec's configuration bytes, and checks the
 * stream's frames. ReadVideoStream parses the record once, at the sequence start, and fills the
 * track: its picture size, the NAL length size for H.264 and HEVC, VP9's profile and colour
 * fields, and a copy of the record for the codecs whose file keeps it. PictureSizeInKeyFrame later
 * takes from a key frame a size that the record did not give. WholeFrame uses the stored NAL
 * length size to tell whether a frame's bytes are complete.
 */
#include "writers/VideoStream.h"

#include "codecs/Av1Config.h"
#include "codecs/AvcConfig.h"
#include "codecs/EnhancedFlv.h"
#include "codecs/HevcConfig.h"
#include "codecs/VpConfig.h"

namespace tunelift {
namespace {

using mp4::VideoCodec;

// Whether the NAL units of a frame, each behind its length, fill it exactly.
bool NalUnitsFill(std::span<const std::uint8_t> frame, int lengthSize) {
  if (lengthSize < 1 || lengthSize > 4) {
    return false;  // no stream's lengths (a writer that was never opened)
  }
  const auto size = static_cast<std::size_t>(lengthSize);
  std::size_t at = 0;
  // Each pass reads one big-endian length and steps past its unit. For example, with 4-byte
  // lengths the frame 00 00 00 02 AA BB ends with `at` at 6 and fills exactly. A tail shorter than
  // a length field ends the loop with `at` short of the end, so the frame does not fill. `at`
  // never passes the frame's size, so the subtraction cannot wrap.
  while (frame.size() - at >= size) {
    std::uint64_t length = 0;
    for (std::size_t i = 0; i < size; ++i) {
      length = length << 8 | frame[at + i];
    }
    at += size;
    // The length is compared with what is left rather than added to `at`, so even a 4-byte length
    // near 2^32 cannot overflow the offset.
    if (length > frame.size() - at) {
      return false;
    }
    at += static_cast<std::size_t>(length);
  }
  // A frame with no bytes holds no unit and does not count as filled.
  return at == frame.size() && !frame.empty();
}

}  // namespace

std::optional<VideoCodec> VideoCodecOfFourCc(std::uint32_t fourCc) {
  switch (fourCc) {
    case eflv::kAvc1:
      return VideoCodec::kH264;
    case eflv::kHvc1:
      return VideoCodec::kHevc;
    case eflv::kAv01:
      return VideoCodec::kAv1;
    case eflv::kVp09:
      return VideoCodec::kVp9;
    case eflv::kVp08:
      return VideoCodec::kVp8;
    default:
      return std::nullopt;
  }
}

std::string_view VideoCodecName(VideoCodec codec) {
  switch (codec) {
    case VideoCodec::kH264:
      return "H.264";
    case VideoCodec::kHevc:
      return "HEVC";
    case VideoCodec::kAv1:
      return "AV1";
    case VideoCodec::kVp9:
      return "VP9";
    case VideoCodec::kVp8:
      break;
  }
  return "VP8";
}

std::optional<VideoStream> ReadVideoStream(VideoCodec codec,
                                           std::span<const std::uint8_t> configuration) {
  VideoStream stream;
  mp4::VideoTrack& track = stream.track;
  track.codec = codec;
  switch (codec) {
    case VideoCodec::kH264: {
      const auto config = avc::ParseDecoderConfiguration(configuration);
      if (!config) {
        return std::nullopt;
      }
      track.width = config->first.width;
      track.height = config->first.height;
      stream.nalLengthSize = config->nalLengthSize;
      break;
    }
    case VideoCodec::kHevc: {
      const auto config = hevc::ParseDecoderConfiguration(configuration);
      if (!config) {
        return std::nullopt;
      }
      // The record may carry no readable sequence, and AV1's below likewise; the track's size then
      // stays as it was, for PictureSizeInKeyFrame to supply.
      if (config->sequence) {
        track.width = config->sequence->width;
        track.height = config->sequence->height;
      }
      stream.nalLengthSize = config->nalLengthSize;
      break;
    }
    case VideoCodec::kAv1: {
      const auto config = av1::ParseCodecConfiguration(configuration);
      if (!config) {
        return std::nullopt;
      }
      if (config->sequence) {
        track.width = config->sequence->width;
        track.height = config->sequence->height;
      }
      break;
    }
    case VideoCodec::kVp9: {
      const auto config = vp::ParseCodecConfiguration(configuration);
      if (!config) {
        return std::nullopt;
      }
      track.profile = config->profile;
      track.level = config->level;
      track.bitDepth = config->bitDepth;
      track.chromaSubsampling = config->chromaSubsampling;
      track.fullRange = config->fullRange;
      track.colourPrimaries = config->colourPrimaries;
      track.transferCharacteristics = config->transferCharacteristics;
      track.matrixCoefficients = config->matrixCoefficients;
      break;
    }
    case VideoCodec::kVp8:
      // VP8 accepts an empty configuration; one that is present must still parse as a VP record.
      if (!configuration.empty() && !vp::ParseCodecConfiguration(configuration)) {
        return std::nullopt;
      }
      break;
  }
  if (mp4::KeepsConfigurationRecord(codec)) {
    track.configuration.assign(configuration.begin(), configuration.end());
    // The first byte of an HEVC record is its configuration version, which the MP4 format sets to
    // 1; a 0 there is written out as 1.
    if (codec == VideoCodec::kHevc && track.configuration[0] == 0) {
      track.configuration[0] = 1;
    }
  }
  return stream;
}

std::optional<PictureSize> PictureSizeInKeyFrame(const VideoStream& stream,
                                                 std::span<const std::uint8_t> frame) {
  switch (stream.track.codec) {
    case VideoCodec::kH264:
      break;  // the record always states it
    case VideoCodec::kHevc:
      if (const auto sps = hevc::FindSequenceParameterSet(frame, stream.nalLengthSize)) {
        return PictureSize{sps->width, sps->height};
      }
      break;
    case VideoCodec::kAv1:
      if (const auto header = av1::FindSequenceHeader(frame)) {
        return PictureSize{header->width, header->height};
      }
      break;
    case VideoCodec::kVp9:
      // A VP9 or VP8 key frame states its own size in its header, which is read only when the
      // frame parses.
      if (const auto key = vp::ParseVp9KeyFrame(frame)) {
        return PictureSize{key->width, key->height};
      }
      break;
    case VideoCodec::kVp8:
      if (const auto key = vp::ParseVp8KeyFrame(frame)) {
        return PictureSize{key->width, key->height};
      }
      break;
  }
  return std::nullopt;
}

bool WholeFrame(const VideoStream& stream, std::span<const std::uint8_t> frame) {
  switch (stream.track.codec) {
    case VideoCodec::kH264:
    case VideoCodec::kHevc:
      return NalUnitsFill(frame, stream.nalLengthSize);
    case VideoCodec::kAv1:
      return av1::ObusFill(frame);
    case VideoCodec::kVp9:
    // Frames of VP9 and VP8 have no inner framing that is checked here, so any frame that is not
    // empty counts as whole.
    case VideoCodec::kVp8:
      break;
  }
  return !frame.empty();
}

}  // namespace tunelift

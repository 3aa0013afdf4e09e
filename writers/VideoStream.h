// A video stream as video.mp4 (or video.webm) takes it: the muxer's track, read from the
// stream's configuration record (the sequence start), and how its frames are framed. H.264 and
// HEVC frames are NAL units behind lengths, AV1 frames OBUs, VP8 and VP9 frames whole frames.
// The picture size is in the record for H.264, and for HEVC and AV1 when the record holds a
// sequence parameter set or sequence header; otherwise (and always for VP8 and VP9) it is read
// from the first key frame, which PictureSizeInKeyFrame does.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "writers/Mp4Muxer.h"

namespace tunelift {

struct VideoStream {
  mp4::VideoTrack track;  // width and height 0 while the first key frame must give them
  // H.264 and HEVC: bytes of the length before each NAL unit of a frame; 0 for the others.
  int nalLengthSize = 0;

  bool SizeKnown() const { return track.width > 0 && track.height > 0; }
};

// The muxer's codec for an FLV FourCC (avc1, hvc1, av01, vp09, vp08); nothing for another.
std::optional<mp4::VideoCodec> VideoCodecOfFourCc(std::uint32_t fourCc);
// "H.264", "HEVC", "AV1", "VP9", "VP8".
std::string_view VideoCodecName(mp4::VideoCodec codec);

// Reads the stream's configuration record. Nothing when it cannot be read (a damaged avcC, hvcC,
// av1C or vpcC), when an H.264 record gives no picture size, and for VP8 when bytes are there
// that are no vpcC (VP8 needs none: an empty sequence start is fine). An HEVC record of version 0
// (early writers) is kept as version 1, which is what MP4 readers take.
std::optional<VideoStream> ReadVideoStream(mp4::VideoCodec codec,
                                           std::span<const std::uint8_t> configuration);

struct PictureSize {
  int width = 0;
  int height = 0;
};
// The picture size that a key frame of `stream`'s codec states: an HEVC sequence parameter set
// among its NAL units, an AV1 sequence header among its OBUs, a VP9 or VP8 key frame header.
// Nothing when the frame states none.
std::optional<PictureSize> PictureSizeInKeyFrame(const VideoStream& stream,
                                                 std::span<const std::uint8_t> frame);

// Whether a frame can be an MP4 (or WebM) sample as it is: H.264 and HEVC NAL units that fill it
// exactly, AV1 OBUs that do, a VP8 or VP9 frame that is not empty.
bool WholeFrame(const VideoStream& stream, std::span<const std::uint8_t> frame);

}  // namespace tunelift

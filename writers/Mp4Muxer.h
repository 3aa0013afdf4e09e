// video.mp4: H.264, HEVC, AV1 and VP9 frames copied unchanged into an MP4 file by libavformat;
// video.webm: VP8 frames the same way into WebM (Debian's MP4 muxer refuses VP8). The muxer never
// opens a file: every byte goes through a ByteSink, so the caller decides where they land and
// how a refused write is reported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tunelift::mp4 {

enum class VideoCodec { kH264, kHevc, kAv1, kVp9, kVp8 };

// The file a codec's frames go into.
enum class Container { kMp4, kWebm };
constexpr Container ContainerOf(VideoCodec codec) {
  return codec == VideoCodec::kVp8 ? Container::kWebm : Container::kMp4;
}

// Whether the codec's file keeps a configuration record (VP9's vpcC is made from the fields of
// its track, VP8 needs none).
constexpr bool KeepsConfigurationRecord(VideoCodec codec) {
  return codec == VideoCodec::kH264 || codec == VideoCodec::kHevc || codec == VideoCodec::kAv1;
}

// What a muxer needs of a video stream to start its file.
struct VideoTrack {
  VideoCodec codec = VideoCodec::kH264;
  // The configuration record that the file keeps as it is: H.264's AVCDecoderConfigurationRecord,
  // HEVC's hvcC, AV1's av1C. VP9's vpcC is written from the fields below, VP8 has none.
  std::vector<std::uint8_t> configuration;
  // The displayed picture size.
  int width = 0;
  int height = 0;
  // VP9, as its VPCodecConfigurationRecord states them: profile, level (10 times the level; 0
  // unknown), bit depth, chroma subsampling (0 and 1 4:2:0 with chroma between or at the luma
  // rows, 2 4:2:2, 3 4:4:4), range and H.273 colour description.
  int profile = 0;
  int level = 0;
  int bitDepth = 8;
  int chromaSubsampling = 1;
  bool fullRange = false;
  int colourPrimaries = 2;
  int transferCharacteristics = 2;
  int matrixCoefficients = 2;
};

// Where the MP4 bytes go. Writes continue at the current position; Seek moves it to an absolute
// offset (the muxer goes back once, at the end, to patch the size of the media data). Both
// report whether every byte was taken. Neither may throw.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual bool Write(const std::uint8_t* data, std::size_t size) = 0;
  virtual bool Seek(std::int64_t offset) = 0;
};

// One video stream in an MP4 (or WebM) file, times in milliseconds.
//
// Timestamps. MP4 needs decoding times that rise strictly and presentation times not before
// them; FLV files do not always give that. The muxer keeps every frame and the file valid:
// - a stream whose first presentation time is negative (FLV times are signed) is moved as a
//   whole to be decoded from 0, because MP4 players cut what would be presented before 0. A
//   first decoding time before 0 with a presentation time from 0 on (a stream with B-frames
//   whose time is counted from its first presentation, as ffmpeg counts it) stays: the file's
//   edit list then starts the stream where its first frame is presented;
// - a decoding time that is not above the previous one (equal timestamps, times that go back)
//   becomes the previous one + 1 ms. The correction is local: once the file's times pass the
//   corrected ones again, frames keep their own times, so the video does not drift against the
//   audio after a glitch. A stream whose times restart far back (two files joined) gets 1 ms
//   steps until its times catch up; a running offset would instead move everything after any
//   glitch for good;
// - a presentation time before the (corrected) decoding time, from a negative composition
//   offset, becomes the decoding time.
// The corrections are counted. Decoders order H.264 pictures by their own picture order, so
// the decoded frames stay the same; only their times move. (VP8, VP9 and AV1 have no frames
// presented out of order: their presentation time is their decoding time.)
//
// Empty frames (a tag with no NAL unit data) are not written: MP4 has no empty samples. They
// are counted.
//
// Memory: libavformat keeps an index entry for every frame until Finish writes the index:
// about 70 bytes per frame measured at the peak (a million frames: 67 MB; an hour at 25 frames
// per second: 6 MB). FramesWritten lets the caller stop a stream that would take too much. The
// muxer neither keeps nor copies the frames' bytes: each goes to the sink as one write,
// straight from the caller's span.
//
// Every failure (the sink refused bytes, libavformat reported an error) makes the call return
// false and leaves the muxer failed: every later call returns false and writes nothing.
// libavformat's log is silenced for the whole process.
// What the engine's MP4 writer needs of a muxer. The program gets its muxer from a plugin that
// it loads only when a run meets H.264 (libavformat and the codec libraries it pulls in cost
// tens of MiB and milliseconds at every start otherwise); tests use Mp4Muxer directly.
class Muxer {
 public:
  virtual ~Muxer() = default;
  // Starts the file of the track's container: the picture size must be positive, and H.264,
  // HEVC and AV1 need their configuration record. Writes the file's first bytes.
  virtual bool Open(const VideoTrack& track) = 0;
  // Starts an H.264 file: the configuration record is the stream's decoder configuration, the
  // size that of the displayed picture.
  bool Open(std::span<const std::uint8_t> configurationRecord, int width, int height) {
    VideoTrack track;
    track.configuration.assign(configurationRecord.begin(), configurationRecord.end());
    track.width = width;
    track.height = height;
    return Open(track);
  }
  // One frame: the NAL units as the tag holds them (each behind its length).
  virtual bool WriteFrame(std::span<const std::uint8_t> frame, std::int64_t dtsMs,
                          std::int64_t ptsMs, bool key) = 0;
  // Writes the index and patches the header. The muxer is done afterwards, whatever the result;
  // a call out of this order (a frame before Open or after Finish) returns false and does
  // nothing else.
  virtual bool Finish() = 0;
  virtual std::uint64_t FramesWritten() const = 0;
  // Why it failed, for diagnostics; empty while it has not.
  virtual const std::string& Error() const = 0;
};

class Mp4Muxer final : public Muxer {
 public:
  explicit Mp4Muxer(ByteSink& sink);
  ~Mp4Muxer() override;
  Mp4Muxer(const Mp4Muxer&) = delete;
  Mp4Muxer& operator=(const Mp4Muxer&) = delete;

  using Muxer::Open;
  bool Open(const VideoTrack& track) override;
  bool WriteFrame(std::span<const std::uint8_t> frame, std::int64_t dtsMs, std::int64_t ptsMs,
                  bool key) override;
  bool Finish() override;

  bool Failed() const { return state_ == State::kFailed; }
  const std::string& Error() const override { return error_; }

  std::uint64_t FramesWritten() const override { return framesWritten_; }
  std::uint64_t DecodingTimesAdjusted() const { return decodingTimesAdjusted_; }
  std::uint64_t PresentationTimesAdjusted() const { return presentationTimesAdjusted_; }
  std::uint64_t EmptyFramesDropped() const { return emptyFramesDropped_; }
  // What was added to every time because the first presentation time was negative; 0 otherwise.
  std::int64_t TimeShiftMs() const { return shiftMs_; }

 private:
  struct Context;

  bool Fail(const std::string& what, int code);

  enum class State { kNew, kOpen, kFinished, kFailed };

  ByteSink& sink_;
  std::unique_ptr<Context> context_;
  State state_ = State::kNew;
  std::string error_;
  bool haveDts_ = false;
  std::int64_t lastDts_ = 0;
  std::int64_t shiftMs_ = 0;
  std::uint64_t framesWritten_ = 0;
  std::uint64_t decodingTimesAdjusted_ = 0;
  std::uint64_t presentationTimesAdjusted_ = 0;
  std::uint64_t emptyFramesDropped_ = 0;
};

// The name of the function that the MP4 plugin exports: it makes an Mp4Muxer for a sink.
inline constexpr const char* kPluginFactoryName = "tunelift_make_mp4_muxer";
using PluginFactory = Muxer* (*)(ByteSink* sink);

}  // namespace tunelift::mp4

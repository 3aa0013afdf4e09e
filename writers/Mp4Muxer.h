// video.mp4: H.264 frames copied unchanged into an MP4 file by libavformat. The muxer never
// opens a file: every byte goes through a ByteSink, so the caller decides where they land and
// how a refused write is reported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace tunelift::mp4 {

// Where the MP4 bytes go. Writes continue at the current position; Seek moves it to an absolute
// offset (the muxer goes back once, at the end, to patch the size of the media data). Both
// report whether every byte was taken. Neither may throw.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual bool Write(const std::uint8_t* data, std::size_t size) = 0;
  virtual bool Seek(std::int64_t offset) = 0;
};

// One H.264 stream in an MP4 file, times in milliseconds.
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
// the decoded frames stay the same; only their times move.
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
  // Starts the file: the configuration record is the stream's decoder configuration, the size
  // that of the displayed picture (both positive). Writes the file's first bytes.
  virtual bool Open(std::span<const std::uint8_t> configurationRecord, int width, int height) = 0;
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

  bool Open(std::span<const std::uint8_t> configurationRecord, int width, int height) override;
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

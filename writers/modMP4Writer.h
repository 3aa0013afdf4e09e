// Writes video.mp4 for the batch front end's --all-codecs: the H.264 frames of the video tags
// copied unchanged into an MP4 file by libavformat, the configuration record of the sequence
// header as the stream's configuration, times in milliseconds. HEVC, AV1 and VP9 go the same
// way, and VP8 into video.webm (see VideoStream.h), under the same timeline rules.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/BlockFile.h"
#include "writers/BackgroundMuxer.h"
#include "writers/Mp4Muxer.h"
#include "writers/SectionOutput.h"
#include "writers/StreamWriter.h"
#include "writers/VideoStream.h"

namespace tunelift::modMP4Writer {

inline constexpr std::string_view kFileName = "video.mp4";
inline constexpr std::string_view kWebmFileName = "video.webm";

enum class FrameWritten {
  kYes,
  kDamaged,  // its NAL units do not fill it exactly (a frame cut short): not written
  kStopped,  // the file stopped at its frame limit or a changed configuration
};

class Writer final : public StreamWriter {
 public:
  // `fileName`: kFileName, kWebmFileName for VP8, or a track's name.
  explicit Writer(const WriterEnvironment& where, std::string_view fileName = kFileName);
  ~Writer() override;

  // Starts the file with the stream's configuration: `stream.video` when set (any codec),
  // otherwise H.264's `stream.videoConfig` with `stream.configuration`.
  void Open(const StreamParameters& stream) override;
  // Another configuration ends the file here, with a warning.
  void ChangeConfiguration(const StreamParameters& stream) override;
  FrameResult Write(const StreamFrame& frame) override;
  void Finish() override;

  // Starts video.mp4 with a sequence header's configuration record, the size of the lengths
  // before its NAL units and the picture size. False when the muxer cannot start (reported as a
  // write failure).
  bool OpenMP4(std::span<const std::uint8_t> record, int nalLengthSize, int width, int height);
  // Starts the file of a stream of any codec. While its picture size is not known, the file waits
  // for the first frame that states it (a key frame): frames before it are left out (kDamaged),
  // and no file is made when none comes.
  bool OpenVideo(const VideoStream& stream);
  // Writes one frame: the NAL units, each behind its length (or the OBUs, or the VP8/VP9 frame).
  // `owner`: who owns the memory the frame lies in, if anyone may keep it; a muxer in the
  // background then keeps that memory instead of copying the frame.
  //
  // The file's time is ffmpeg's when it copies the stream: 0 is where the earliest stream of
  // the FLV file starts (StreamStarts), its audio too. Where that is may not be known at the
  // first frame (the first audio frame may come after it in the file, and a stream with
  // B-frames presents its first frame after it decodes it); the first frames then wait until it
  // is, or until they hold kMaxHeldBytes, and go on together.
  FrameWritten WriteMP4Frame(std::span<const std::uint8_t> frame, std::int64_t dtsMs,
                             std::int64_t ptsMs, bool key, const PayloadOwner* owner = nullptr);
  // No more frames go into the file: the configuration of `codec` ("H.264", "HEVC", ...)
  // changed. Says so once.
  void StopMP4(std::string_view codec);
  // Writes the index and the header's sizes, then closes the file. A file that the muxer never
  // wrote to (it could not be made) is removed instead of being left empty.
  void FinishMP4();

  // What the first frames may hold while the file's origin is not known.
  static constexpr std::size_t kMaxHeldBytes = 4u << 20;
  static constexpr std::size_t kMaxHeldFrames = 64;

 private:
  struct HeldFrame {
    std::vector<std::uint8_t> bytes;
    std::int64_t dtsMs;
    std::int64_t ptsMs;
    bool key;
  };
  // Whether the file's origin can be fixed now (or the frames held must go on anyway).
  bool OriginSettled(std::size_t nextFrameSize) const;
  // Fixes the origin and hands the held frames to the muxer.
  bool SettleOrigin();
  bool Mux(std::span<const std::uint8_t> frame, std::int64_t dtsMs, std::int64_t ptsMs, bool key,
           const PayloadOwner* owner);
  // Creates the file and starts the muxer on stream_, whose size is known.
  bool StartFile();

  SectionOutput& MP4Handle;  // the video section
  std::string folder_;
  std::string fileName_;
  platform::FileHandle input_;
  const WriterSettings& settings_;
  std::unique_ptr<mp4::GatheringSink> sink_;    // the section, as the muxer writes to it
  std::unique_ptr<mp4::Muxer> muxer_;           // none before the first sequence header
  mp4::BackgroundMuxer* background_ = nullptr;  // muxer_, when it works in the background
  const StreamStarts& starts_;                  // where the run's streams start
  std::optional<std::int64_t> origin_;          // the tags' time that is 0 in the file, once known
  std::vector<HeldFrame> held_;                 // the first frames, while the origin is not known
  std::size_t heldBytes_ = 0;
  bool stopped_ = false;         // no more frames: a changed configuration or the limit
  VideoStream stream_;           // the codec, its configuration and how its frames are framed
  bool waitingForSize_ = false;  // the file waits for a key frame that states the picture size
};

}  // namespace tunelift::modMP4Writer

#include "writers/modMP4Writer.h"

namespace tunelift::modMP4Writer {
namespace {

// The muxer's bytes go through the section, which buffers them. A refused write is not
// reported here: the muxer fails on it, and the writer reports that on the run's thread (the
// muxer may write from a thread of its own).
class SectionSink final : public mp4::GatheringSink {
 public:
  explicit SectionSink(SectionOutput& out) : out_(out) {}
  bool Write(const std::uint8_t* data, std::size_t size) override {
    used_ = true;
    return out_.WriteUnreported(data, size);
  }
  bool WritePieces(std::span<const platform::WritePiece> pieces) override {
    used_ = true;
    return out_.WritePiecesUnreported(pieces);
  }
  bool Seek(std::int64_t offset) override {
    used_ = true;
    return out_.SeekUnreported(static_cast<std::uint64_t>(offset));
  }
  // Whether the muxer ever came to write. Read on the run's thread once the muxer is gone (its
  // thread, if it had one, has ended then).
  bool Used() const { return used_; }

 private:
  SectionOutput& out_;
  bool used_ = false;
};

}  // namespace

Writer::Writer(const WriterEnvironment& where, std::string_view fileName)
    : MP4Handle(where.section),
      folder_(where.folder),
      fileName_(fileName),
      input_(where.input),
      settings_(where.settings),
      starts_(where.starts) {}

Writer::~Writer() = default;

void Writer::Open(const StreamParameters& stream) {
  if (stream.video != nullptr) {
    OpenVideo(*stream.video);
    return;
  }
  if (stream.videoConfig != nullptr) {
    const avc::DecoderConfiguration& config = *stream.videoConfig;
    OpenMP4(stream.configuration, config.nalLengthSize, config.first.width, config.first.height);
  }
}

void Writer::ChangeConfiguration(const StreamParameters&) {
  StopMP4(VideoCodecName(stream_.track.codec));
}

FrameResult Writer::Write(const StreamFrame& frame) {
  switch (WriteMP4Frame(frame.payload, frame.dtsMs, frame.ptsMs, frame.key, frame.owner)) {
    case FrameWritten::kYes:
      return FrameResult::kWritten;
    case FrameWritten::kDamaged:
      return FrameResult::kDropped;
    case FrameWritten::kStopped:
      break;
  }
  return FrameResult::kStopped;
}

void Writer::Finish() {
  FinishMP4();
}

bool Writer::OpenMP4(std::span<const std::uint8_t> record, int nalLengthSize, int width,
                     int height) {
  VideoStream stream;
  stream.track.codec = mp4::VideoCodec::kH264;
  stream.track.configuration.assign(record.begin(), record.end());
  stream.track.width = width;
  stream.track.height = height;
  stream.nalLengthSize = nalLengthSize;
  return OpenVideo(stream);
}

bool Writer::OpenVideo(const VideoStream& stream) {
  stream_ = stream;
  if (!stream_.SizeKnown()) {
    waitingForSize_ = true;
    return true;
  }
  return StartFile();
}

bool Writer::StartFile() {
  SectionOutput& out = MP4Handle;
  if (!out.Open(folder_, fileName_, input_) || out.Dummy()) {
    return false;
  }
  sink_ = std::make_unique<SectionSink>(out);
  if (settings_.MuxInBackground) {
    auto background = std::make_unique<mp4::BackgroundMuxer>(settings_.MakeMuxer, *sink_);
    background_ = background.get();
    muxer_ = std::move(background);
  } else if (settings_.MakeMuxer) {
    muxer_ = settings_.MakeMuxer(*sink_);
  }
  if (!muxer_) {
    out.ReportWriteFailure();  // no muxer to write with
    return false;
  }
  if (!muxer_->Open(stream_.track)) {
    out.ReportWriteFailure();  // once: a refused write was reported already
    return false;
  }
  return true;
}

FrameWritten Writer::WriteMP4Frame(std::span<const std::uint8_t> frame, std::int64_t dtsMs,
                                   std::int64_t ptsMs, bool key, const PayloadOwner* owner) {
  SectionOutput& out = MP4Handle;
  if (stopped_) {
    return FrameWritten::kStopped;
  }
  if (!WholeFrame(stream_, frame)) {
    return FrameWritten::kDamaged;  // an MP4 sample must hold whole NAL units (or OBUs)
  }
  if (waitingForSize_) {
    const std::optional<PictureSize> size = PictureSizeInKeyFrame(stream_, frame);
    if (!size) {
      return FrameWritten::kDamaged;  // no file without a picture size
    }
    waitingForSize_ = false;
    stream_.track.width = size->width;
    stream_.track.height = size->height;
    StartFile();
  }
  if (!muxer_ || !out.Writing()) {
    return FrameWritten::kYes;  // a section without its file counts its frames all the same
  }
  if (muxer_->FramesWritten() + held_.size() >= settings_.MaxMp4Frames) {
    stopped_ = true;
    out.StopAtLimit(MessageId::kMp4FrameLimit);
    return FrameWritten::kStopped;
  }
  if (!origin_) {
    if (!OriginSettled(frame.size())) {
      held_.push_back({{frame.begin(), frame.end()}, dtsMs, ptsMs, key});
      heldBytes_ += frame.size();
      return FrameWritten::kYes;
    }
    if (!SettleOrigin()) {
      return FrameWritten::kYes;  // the failure is reported
    }
  }
  Mux(frame, dtsMs, ptsMs, key, owner);
  return FrameWritten::kYes;
}

bool Writer::OriginSettled(std::size_t nextFrameSize) const {
  const std::optional<std::int64_t> video = starts_.video;
  return !video || starts_.audio || starts_.latestMs >= *video ||
         heldBytes_ + nextFrameSize > kMaxHeldBytes || held_.size() >= kMaxHeldFrames;
}

bool Writer::SettleOrigin() {
  origin_ = starts_.Origin().value_or(held_.empty() ? 0 : held_.front().dtsMs);
  std::vector<HeldFrame> held = std::move(held_);
  held_.clear();
  heldBytes_ = 0;
  for (const HeldFrame& frame : held) {
    if (!Mux(frame.bytes, frame.dtsMs, frame.ptsMs, frame.key, nullptr)) {
      return false;
    }
  }
  return true;
}

bool Writer::Mux(std::span<const std::uint8_t> frame, std::int64_t dtsMs, std::int64_t ptsMs,
                 bool key, const PayloadOwner* owner) {
  SectionOutput& out = MP4Handle;
  if (!out.Writing()) {
    return false;
  }
  dtsMs -= *origin_;
  ptsMs -= *origin_;
  // Memory that grew for a long look-ahead is not kept for one frame: the frame is copied.
  const bool held = owner != nullptr && owner->SharedSize() <= platform::kBlockSize;
  const bool written = background_ != nullptr && held
                           ? background_->WriteHeldFrame(frame, dtsMs, ptsMs, key, owner->Share(),
                                                         owner->SharedSize())
                           : muxer_->WriteFrame(frame, dtsMs, ptsMs, key);
  if (!written) {
    out.ReportWriteFailure();
  }
  return written;
}

void Writer::StopMP4(std::string_view codec) {
  if (!stopped_) {
    stopped_ = true;
    MP4Handle.StopAtLimit(MessageId::kMp4ConfigurationChanged, {{Placeholder::kCodec, codec}});
  }
}

void Writer::FinishMP4() {
  SectionOutput& out = MP4Handle;
  if (muxer_ && out.Writing() && !origin_ && !held_.empty()) {
    SettleOrigin();  // the end of the file: no earlier frame can come
  }
  if (muxer_ && out.Writing() && !muxer_->Finish()) {
    out.ReportWriteFailure();
  }
  background_ = nullptr;
  muxer_.reset();
  // A muxer that never came to write (it could not be made, as without its plugin, or failed
  // before its first byte) leaves no empty video.mp4 behind.
  const bool madeNothing = sink_ && !static_cast<const SectionSink&>(*sink_).Used() && out.Failed();
  sink_.reset();
  if (madeNothing) {
    out.Discard();
  } else {
    out.Close();
  }
}

}  // namespace tunelift::modMP4Writer

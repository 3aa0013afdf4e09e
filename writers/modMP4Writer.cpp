#include "writers/modMP4Writer.h"

namespace tunelift::modMP4Writer {
namespace {

constexpr std::string_view kFrameLimitWarning =
    "The video file %FILE% has reached the frame limit of the MP4 writer.\r\n"
    "The remaining video frames are not extracted.";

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

// Whether the NAL units of a frame, each behind its length, fill it exactly.
bool NalUnitsFill(std::span<const std::uint8_t> frame, int lengthSize) {
  const auto size = static_cast<std::size_t>(lengthSize);
  std::size_t at = 0;
  while (frame.size() - at >= size) {
    std::uint64_t length = 0;
    for (std::size_t i = 0; i < size; ++i) {
      length = length << 8 | frame[at + i];
    }
    at += size;
    if (length > frame.size() - at) {
      return false;
    }
    at += static_cast<std::size_t>(length);
  }
  return at == frame.size() && !frame.empty();
}

}  // namespace

State::State(SectionOutput& video) : MP4Handle(video) {}
State::~State() = default;

void ResetMP4(State& mp4) {
  mp4.Config.clear();
  mp4.Background = nullptr;
  mp4.Muxer.reset();
  mp4.Sink.reset();
  mp4.Stopped = false;
}

bool OpenMP4(State& mp4, std::span<const std::uint8_t> record, int nalLengthSize, int width,
             int height, std::int64_t originMs, std::string_view folder,
             platform::FileHandle input) {
  SectionOutput& out = mp4.MP4Handle;
  mp4.Config.assign(record.begin(), record.end());
  mp4.NalLengthSize = nalLengthSize;
  mp4.Origin = originMs;
  if (!out.Open(folder, kFileName, input) || out.Dummy()) {
    return false;
  }
  mp4.Sink = std::make_unique<SectionSink>(out);
  if (mp4.InBackground) {
    auto background = std::make_unique<mp4::BackgroundMuxer>(mp4.MakeMuxer, *mp4.Sink);
    mp4.Background = background.get();
    mp4.Muxer = std::move(background);
  } else if (mp4.MakeMuxer) {
    mp4.Muxer = mp4.MakeMuxer(*mp4.Sink);
  }
  if (!mp4.Muxer) {
    out.ReportWriteFailure();  // no muxer to write with
    return false;
  }
  if (!mp4.Muxer->Open(record, width, height)) {
    out.ReportWriteFailure();  // once: a refused write was reported already
    return false;
  }
  return true;
}

FrameWritten WriteMP4Frame(State& mp4, std::span<const std::uint8_t> frame, std::int64_t dtsMs,
                           std::int64_t ptsMs, bool key, const platform::InputFile* block) {
  SectionOutput& out = mp4.MP4Handle;
  if (mp4.Stopped) {
    return FrameWritten::kStopped;
  }
  if (!NalUnitsFill(frame, mp4.NalLengthSize)) {
    return FrameWritten::kDamaged;  // an MP4 sample must hold whole NAL units
  }
  if (!mp4.Muxer || !out.Writing()) {
    return FrameWritten::kYes;  // a section without its file counts its frames all the same
  }
  if (mp4.Muxer->FramesWritten() >= mp4.MaxFrames) {
    mp4.Stopped = true;
    out.StopAtLimit(kFrameLimitWarning);
    return FrameWritten::kStopped;
  }
  dtsMs -= mp4.Origin;
  ptsMs -= mp4.Origin;
  // A block that grew for a long look-ahead is not kept for one frame: the frame is copied.
  const bool held = block != nullptr && block->BlockSize() <= platform::kBlockSize;
  const bool written = mp4.Background != nullptr && held
                           ? mp4.Background->WriteHeldFrame(frame, dtsMs, ptsMs, key,
                                                            block->ShareBlock(), block->BlockSize())
                           : mp4.Muxer->WriteFrame(frame, dtsMs, ptsMs, key);
  if (!written) {
    out.ReportWriteFailure();
  }
  return FrameWritten::kYes;
}

void StopMP4(State& mp4, std::string_view warning) {
  if (!mp4.Stopped) {
    mp4.Stopped = true;
    mp4.MP4Handle.StopAtLimit(warning);
  }
}

void FinishMP4(State& mp4) {
  SectionOutput& out = mp4.MP4Handle;
  if (mp4.Muxer && out.Writing() && !mp4.Muxer->Finish()) {
    out.ReportWriteFailure();
  }
  mp4.Background = nullptr;
  mp4.Muxer.reset();
  // A muxer that never came to write (it could not be made, as without its plugin, or failed
  // before its first byte) leaves no empty video.mp4 behind.
  const bool madeNothing =
      mp4.Sink && !static_cast<const SectionSink&>(*mp4.Sink).Used() && out.Failed();
  mp4.Sink.reset();
  if (madeNothing) {
    out.Discard();
  } else {
    out.Close();
  }
}

}  // namespace tunelift::modMP4Writer

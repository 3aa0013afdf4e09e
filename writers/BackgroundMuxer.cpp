#include "writers/BackgroundMuxer.h"

#include <system_error>
#include <utility>

namespace tunelift::mp4 {
namespace {

const std::string kNoError;

// Between the muxer and the sink, on the muxer's thread. The muxer hands each frame's bytes to
// its sink as they are; those stay valid until the batch is done, so they are collected as
// pieces (joined where they lie back to back, as copied frames do) and go to the sink in one
// write when something else comes, when the batch is done or when there are many. Bytes from
// anywhere else (the muxer's own buffer, which it reuses) are written at once.
class BatchSink final : public ByteSink {
 public:
  explicit BatchSink(GatheringSink& sink) : sink_(sink) { pieces_.reserve(kMostPieces); }

  // The frame whose bytes the muxer writes next.
  void Expect(std::span<const std::uint8_t> frame) {
    begin_ = reinterpret_cast<std::uintptr_t>(frame.data());
    end_ = begin_ + frame.size();
  }
  // The batch is done: what was collected goes to the sink before its memory is reused.
  bool Leave() {
    begin_ = end_ = 0;
    return Flush();
  }

  bool Write(const std::uint8_t* data, std::size_t size) override {
    const auto at = reinterpret_cast<std::uintptr_t>(data);
    if (size == 0 || at < begin_ || at > end_ || size > end_ - at) {
      return Flush() && sink_.Write(data, size);
    }
    if (!pieces_.empty() && pieces_.back().data + pieces_.back().size == data) {
      pieces_.back().size += size;
      return true;
    }
    if (pieces_.size() == kMostPieces && !Flush()) {
      return false;
    }
    pieces_.push_back({data, size});
    return true;
  }
  bool Seek(std::int64_t offset) override { return Flush() && sink_.Seek(offset); }

 private:
  // As many as one system call takes.
  static constexpr std::size_t kMostPieces = 1024;

  bool Flush() {
    if (pieces_.empty()) {
      return true;
    }
    const bool written = sink_.WritePieces(pieces_);
    pieces_.clear();
    return written;
  }

  GatheringSink& sink_;
  std::uintptr_t begin_ = 0;
  std::uintptr_t end_ = 0;
  std::vector<platform::WritePiece> pieces_;
};

}  // namespace

bool GatheringSink::WritePieces(std::span<const platform::WritePiece> pieces) {
  for (const platform::WritePiece& piece : pieces) {
    if (!Write(piece.data, piece.size)) {
      return false;
    }
  }
  return true;
}

std::span<const std::uint8_t> BackgroundMuxer::Batch::Bytes(const Frame& frame) const {
  const std::uint8_t* data =
      frame.held ? reinterpret_cast<const std::uint8_t*>(frame.at) : bytes.data() + frame.at;
  return {data, frame.size};
}

void BackgroundMuxer::Batch::Clear() {
  frames.clear();
  holders.clear();
  bytes.clear();
  fill = 0;
  weight = 0;
}

BackgroundMuxer::BackgroundMuxer(Factory make, GatheringSink& sink, std::size_t batchBytes,
                                 std::size_t queuedBytes)
    : make_(std::move(make)),
      sink_(sink),
      batchBytes_(batchBytes),
      queuedBytesLimit_(queuedBytes) {}

BackgroundMuxer::~BackgroundMuxer() {
  Stop(false);
}

const std::string& BackgroundMuxer::Error() const {
  if (state_ != State::kFailed) {
    return kNoError;
  }
  return ThreadFailed() ? error_ : ownError_;
}

bool BackgroundMuxer::Open(const VideoTrack& track) {
  if (state_ != State::kNew) {
    return false;
  }
  if ((KeepsConfigurationRecord(track.codec) && track.configuration.empty()) || track.width <= 0 ||
      track.height <= 0) {
    state_ = State::kFailed;
    return false;
  }
  filling_ = std::make_unique<Batch>();
  try {
    thread_ = std::thread(&BackgroundMuxer::Work, this, track);
  } catch (const std::system_error&) {
    state_ = State::kFailed;  // the system has no thread to give
    ownError_ = "open: no thread for the muxer";
    return false;
  }
  {
    std::unique_lock lock(mutex_);
    space_.wait(lock, [this] { return opened_; });
  }
  if (ThreadFailed()) {
    state_ = State::kFailed;  // Error() gives the thread's reason; the thread waits to be stopped
    return false;
  }
  state_ = State::kOpen;
  return true;
}

bool BackgroundMuxer::WriteFrame(std::span<const std::uint8_t> frame, std::int64_t dtsMs,
                                 std::int64_t ptsMs, bool key) {
  return Take(frame, dtsMs, ptsMs, key, nullptr, 0);
}

bool BackgroundMuxer::WriteHeldFrame(std::span<const std::uint8_t> frame, std::int64_t dtsMs,
                                     std::int64_t ptsMs, bool key,
                                     std::shared_ptr<const void> holder, std::size_t heldBytes) {
  const bool hold = holder != nullptr && frame.size() >= kSmallestHeldFrame;
  return Take(frame, dtsMs, ptsMs, key, hold ? &holder : nullptr, heldBytes);
}

bool BackgroundMuxer::Take(std::span<const std::uint8_t> frame, std::int64_t dtsMs,
                           std::int64_t ptsMs, bool key, std::shared_ptr<const void>* holder,
                           std::size_t heldBytes) {
  if (state_ != State::kOpen) {
    return false;
  }
  if (ThreadFailed()) {
    state_ = State::kFailed;
    return false;
  }
  if (frame.size() > kLargestFrame) {
    state_ = State::kFailed;
    ownError_ = "frame: larger than an MP4 sample can be";
    return false;
  }
  if (holder == nullptr && frame.size() > queuedBytesLimit_) {
    return TakeLarge(frame, dtsMs, ptsMs, key);
  }
  const std::size_t fill = frame.size() + sizeof(Frame);
  if (!filling_->frames.empty() && filling_->fill + fill > batchBytes_) {
    Submit();
  }
  Batch& batch = *filling_;
  if (holder != nullptr) {
    if (batch.holders.empty() || batch.holders.back() != *holder) {
      batch.holders.push_back(std::move(*holder));
      batch.weight += heldBytes;
    }
    batch.frames.push_back({dtsMs, ptsMs, reinterpret_cast<std::uintptr_t>(frame.data()),
                            static_cast<std::uint32_t>(frame.size()), true, key});
  } else {
    batch.frames.push_back(
        {dtsMs, ptsMs, batch.bytes.size(), static_cast<std::uint32_t>(frame.size()), false, key});
    batch.bytes.insert(batch.bytes.end(), frame.begin(), frame.end());
    batch.weight += frame.size();
  }
  batch.fill += fill;
  batch.weight += sizeof(Frame);
  ++framesTaken_;
  if (batch.fill >= batchBytes_) {
    Submit();
  }
  return true;
}

bool BackgroundMuxer::TakeLarge(std::span<const std::uint8_t> frame, std::int64_t dtsMs,
                                std::int64_t ptsMs, bool key) {
  // What was taken before goes first; then the frame alone, where it lies, and the run waits
  // until it is written: its bytes are valid during this call only.
  if (!filling_->frames.empty()) {
    Submit();
  }
  filling_->frames.push_back({dtsMs, ptsMs, reinterpret_cast<std::uintptr_t>(frame.data()),
                              static_cast<std::uint32_t>(frame.size()), true, key});
  filling_->fill = frame.size() + sizeof(Frame);
  filling_->weight = frame.size() + sizeof(Frame);
  ++framesTaken_;
  Submit();
  std::unique_lock lock(mutex_);
  const std::uint64_t batch = batchesSubmitted_;
  written_.wait(lock, [&] { return batchesWritten_ >= batch; });
  return true;
}

bool BackgroundMuxer::Finish() {
  if (state_ != State::kOpen) {
    return false;
  }
  if (!filling_->frames.empty()) {
    Submit();
  }
  Stop(true);
  state_ = finished_ ? State::kFinished : State::kFailed;
  return finished_;
}

void BackgroundMuxer::Submit() {
  std::unique_ptr<Batch> next;
  {
    std::unique_lock lock(mutex_);
    // A batch larger than the limit still goes when the queue is empty.
    space_.wait(lock, [&] {
      return queue_.empty() || queuedBytes_ + filling_->weight <= queuedBytesLimit_;
    });
    ++batchesSubmitted_;
    queuedBytes_ += filling_->weight;
    queue_.push_back(std::move(filling_));
    if (!spare_.empty()) {
      next = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  work_.notify_one();
  filling_ = next ? std::move(next) : std::make_unique<Batch>();
}

void BackgroundMuxer::Stop(bool finish) {
  if (!thread_.joinable()) {
    return;
  }
  std::deque<std::unique_ptr<Batch>> dropped;
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    finish_ = finish;
    if (!finish) {
      dropped.swap(queue_);  // unwritten; their holders are let go outside the lock
      queuedBytes_ = 0;
    }
  }
  work_.notify_one();
  thread_.join();
}

void BackgroundMuxer::Fail(std::string error) {
  error_ = std::move(error);
  failed_.store(true, std::memory_order_release);
}

void BackgroundMuxer::Work(VideoTrack track) {
  BatchSink sink(sink_);
  std::unique_ptr<Muxer> muxer;
  try {
    muxer = make_ ? make_(sink) : nullptr;
  } catch (...) {
    muxer = nullptr;  // a throwing factory counts as one that made nothing
  }
  if (!muxer) {
    Fail("no MP4 muxer could be made");
  } else if (!muxer->Open(track)) {
    Fail(muxer->Error());
  }
  {
    std::lock_guard lock(mutex_);
    opened_ = true;
  }
  space_.notify_all();

  for (;;) {
    std::unique_ptr<Batch> batch;
    bool finish = false;
    {
      std::unique_lock lock(mutex_);
      work_.wait(lock, [&] { return !queue_.empty() || stop_; });
      if (queue_.empty()) {
        finish = finish_;
      } else {
        batch = std::move(queue_.front());
        queue_.pop_front();
        queuedBytes_ -= batch->weight;
      }
    }
    if (!batch) {
      if (finish && !ThreadFailed()) {
        if (muxer->Finish()) {
          finished_ = true;
        } else {
          Fail(muxer->Error());
        }
      }
      return;
    }
    space_.notify_one();
    for (const Frame& frame : batch->frames) {
      if (ThreadFailed()) {
        break;  // the frames after a failure are dropped
      }
      const std::span<const std::uint8_t> bytes = batch->Bytes(frame);
      sink.Expect(bytes);
      if (!muxer->WriteFrame(bytes, frame.dtsMs, frame.ptsMs, frame.key)) {
        Fail(muxer->Error());
      }
    }
    if (!sink.Leave() && !ThreadFailed()) {
      Fail("the sink refused the bytes");
    }
    batch->Clear();  // lets the holders go
    if (batch->bytes.capacity() > 2 * batchBytes_) {
      // Kept for the next batch, but not at the size of an unusually large frame.
      std::vector<std::uint8_t>().swap(batch->bytes);
    }
    {
      std::lock_guard lock(mutex_);
      spare_.push_back(std::move(batch));
      ++batchesWritten_;
    }
    written_.notify_one();
  }
}

}  // namespace tunelift::mp4

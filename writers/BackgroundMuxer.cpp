#include "writers/BackgroundMuxer.h"

#include <system_error>
#include <utility>

namespace tunelift::mp4 {
namespace {

const std::string kNoError;

// Between the muxer and the sink, on the muxer's thread. The muxer hands each frame's bytes to
// its sink as they are, and the frames of a batch lie back to back in it as they do in the
// file: bytes that continue those before them within the batch are collected and go to the
// sink as one write when something else comes or the batch is done. The sink then takes a
// batch in one large write, which a block file passes straight on, instead of a copy of every
// frame into its block. Bytes from anywhere else (the muxer's own buffer, which it reuses)
// are written at once.
class BatchSink final : public ByteSink {
 public:
  explicit BatchSink(ByteSink& sink) : sink_(sink) {}

  // The batch whose frames come next.
  void Enter(std::span<const std::uint8_t> batch) {
    begin_ = reinterpret_cast<std::uintptr_t>(batch.data());
    end_ = begin_ + batch.size();
  }
  // The batch is done: what was collected goes to the sink before its bytes are reused.
  bool Leave() {
    begin_ = end_ = 0;
    return Flush();
  }

  bool Write(const std::uint8_t* data, std::size_t size) override {
    const auto at = reinterpret_cast<std::uintptr_t>(data);
    if (size == 0 || at < begin_ || at > end_ || size > end_ - at) {
      return Flush() && sink_.Write(data, size);
    }
    if (pendingSize_ > 0 && data == pending_ + pendingSize_) {
      pendingSize_ += size;
      return true;
    }
    if (!Flush()) {
      return false;
    }
    pending_ = data;
    pendingSize_ = size;
    return true;
  }
  bool Seek(std::int64_t offset) override { return Flush() && sink_.Seek(offset); }

 private:
  bool Flush() {
    const std::size_t size = pendingSize_;
    pendingSize_ = 0;
    return size == 0 || sink_.Write(pending_, size);
  }

  ByteSink& sink_;
  std::uintptr_t begin_ = 0;
  std::uintptr_t end_ = 0;
  const std::uint8_t* pending_ = nullptr;
  std::size_t pendingSize_ = 0;
};

}  // namespace

std::size_t BackgroundMuxer::Batch::Weight() const {
  return bytes.size() + frames.size() * sizeof(Frame);
}

BackgroundMuxer::BackgroundMuxer(Factory make, ByteSink& sink, std::size_t batchBytes,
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

bool BackgroundMuxer::Open(std::span<const std::uint8_t> configurationRecord, int width,
                           int height) {
  if (state_ != State::kNew) {
    return false;
  }
  if (configurationRecord.empty() || width <= 0 || height <= 0) {
    state_ = State::kFailed;
    return false;
  }
  filling_ = std::make_unique<Batch>();
  std::vector<std::uint8_t> record(configurationRecord.begin(), configurationRecord.end());
  try {
    thread_ = std::thread(&BackgroundMuxer::Work, this, std::move(record), width, height);
  } catch (const std::system_error&) {
    state_ = State::kFailed;  // the system has no thread to give
    ownError_ = "open: no thread for the muxer";
    return false;
  }
  state_ = State::kOpen;
  return true;
}

bool BackgroundMuxer::WriteFrame(std::span<const std::uint8_t> frame, std::int64_t dtsMs,
                                 std::int64_t ptsMs, bool key) {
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
  Batch& batch = *filling_;
  if (!batch.frames.empty() && batch.Weight() + frame.size() + sizeof(Frame) > batchBytes_) {
    Submit();
  }
  Batch& into = *filling_;
  into.frames.push_back({dtsMs, ptsMs, static_cast<std::uint32_t>(into.bytes.size()),
                         static_cast<std::uint32_t>(frame.size()), key});
  into.bytes.insert(into.bytes.end(), frame.begin(), frame.end());
  ++framesTaken_;
  if (into.Weight() >= batchBytes_) {
    Submit();
  }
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
      return queue_.empty() || queuedBytes_ + filling_->Weight() <= queuedBytesLimit_;
    });
    queuedBytes_ += filling_->Weight();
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
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    finish_ = finish;
    if (!finish) {
      queue_.clear();  // dropped unwritten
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

void BackgroundMuxer::Work(std::vector<std::uint8_t> configurationRecord, int width, int height) {
  BatchSink sink(sink_);
  std::unique_ptr<Muxer> muxer;
  try {
    muxer = make_ ? make_(sink) : nullptr;
  } catch (...) {
    muxer = nullptr;  // a throwing factory counts as one that made nothing
  }
  if (!muxer) {
    Fail("no MP4 muxer could be made");
  } else if (!muxer->Open(configurationRecord, width, height)) {
    Fail(muxer->Error());
  }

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
        queuedBytes_ -= batch->Weight();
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
    sink.Enter(batch->bytes);
    for (const Frame& frame : batch->frames) {
      if (ThreadFailed()) {
        break;  // the frames after a failure are dropped
      }
      const std::span<const std::uint8_t> bytes(batch->bytes.data() + frame.offset, frame.size);
      if (!muxer->WriteFrame(bytes, frame.dtsMs, frame.ptsMs, frame.key)) {
        Fail(muxer->Error());
      }
    }
    if (!sink.Leave() && !ThreadFailed()) {
      Fail("the sink refused the bytes");
    }
    batch->bytes.clear();
    batch->frames.clear();
    if (batch->bytes.capacity() > 2 * batchBytes_) {
      // Kept for the next batch, but not at the size of an unusually large frame.
      std::vector<std::uint8_t>().swap(batch->bytes);
    }
    std::lock_guard lock(mutex_);
    spare_.push_back(std::move(batch));
  }
}

}  // namespace tunelift::mp4

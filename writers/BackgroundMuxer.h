// A muxer that works on a thread of its own. The run hands it frames and goes on reading the
// input while libavformat's work and the writes of video.mp4 take another processor: on a
// large file the reading and the writing then take about as long as the longer of the two,
// not their sum. Loading the muxer (libavformat and the libraries behind it take tens of
// milliseconds to load) happens on that thread too, while the run reads on.
//
// Frames go to the thread in batches of about half a MiB. A frame whose bytes stay valid while
// something is kept (a tag body in the input's block, see WriteHeldFrame) goes as it lies, the
// batch keeping that block; other frames, and small ones, are copied into the batch. The run
// waits while the batches handed over and not yet taken hold more than half a MiB (their blocks
// counted whole; one batch always goes), so memory stays bounded whatever the input: a few MiB.
// A larger frame that nothing keeps (one of up to 16 MiB that lies in a block grown for it) is
// not copied: it goes alone, where it lies, and the run waits until it is written. On the
// thread, the bytes of a batch's frames reach the sink in one write of many pieces
// (GatheringSink) instead of a copy of every frame.
//
// A failure (the muxer could not be made, the sink refused bytes, libavformat refused a frame)
// is seen on the run's thread at its next call: WriteFrame or Finish returns false, and the
// frames handed over after the failing one are dropped, as a failed muxer drops them. The
// sink is called from the muxer's thread only, so it must not report anything itself; the
// caller reports the failure when a call returns false.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/FileSystem.h"
#include "writers/Mp4Muxer.h"

namespace tunelift::mp4 {

// A sink that also takes several pieces of memory in one write, as if they came one after the
// other. By default one Write after the other.
class GatheringSink : public ByteSink {
 public:
  virtual bool WritePieces(std::span<const platform::WritePiece> pieces);
};

class BackgroundMuxer final : public Muxer {
 public:
  using Factory = std::function<std::unique_ptr<Muxer>(ByteSink&)>;

  // A batch goes to the thread once its frames and their records come to this much; a frame
  // that would take it past this starts the next one (a larger frame goes alone).
  static constexpr std::size_t kBatchBytes = 512 << 10;
  // The run waits while the batches handed over and not yet taken hold more than this.
  static constexpr std::size_t kQueuedBytes = 512 << 10;
  // Smaller frames are copied: their bytes cost less than the records and blocks kept for them.
  static constexpr std::size_t kSmallestHeldFrame = 512;
  // The largest frame taken: more than libavformat's packets hold.
  static constexpr std::size_t kLargestFrame = std::size_t{1} << 31;

  // `make` is called on the muxer's thread, during Open, with a sink that passes on to `sink`.
  BackgroundMuxer(Factory make, GatheringSink& sink, std::size_t batchBytes = kBatchBytes,
                  std::size_t queuedBytes = kQueuedBytes);
  // Without Finish, the frames not yet written are dropped and the file is left unfinished,
  // as destroying any muxer leaves it.
  ~BackgroundMuxer() override;
  BackgroundMuxer(const BackgroundMuxer&) = delete;
  BackgroundMuxer& operator=(const BackgroundMuxer&) = delete;

  // Starts the thread, which makes the muxer and opens it, and waits until it has: true unless
  // called out of order, with arguments that no muxer takes, when the system gives no thread, or
  // when no muxer could be made or opened (as without its plugin), so that no frame is ever
  // taken for a file that was never started. Later failures on the thread show at the next
  // call.
  using Muxer::Open;
  bool Open(const VideoTrack& track) override;
  // Copies the frame for the thread; false once the thread has failed.
  bool WriteFrame(std::span<const std::uint8_t> frame, std::int64_t dtsMs, std::int64_t ptsMs,
                  bool key) override;
  // The same for a frame whose bytes stay valid while `holder` is kept, which keeps
  // `heldBytes` of memory: the batch keeps the holder instead of a copy.
  bool WriteHeldFrame(std::span<const std::uint8_t> frame, std::int64_t dtsMs, std::int64_t ptsMs,
                      bool key, std::shared_ptr<const void> holder, std::size_t heldBytes);
  // Waits until the thread has written every frame handed over and finished the file.
  bool Finish() override;
  // The frames handed over (while the muxer has not failed).
  std::uint64_t FramesWritten() const override { return framesTaken_; }
  // Empty until a call has returned false for a failure.
  const std::string& Error() const override;

 private:
  struct Frame {  // 32 bytes: tiny frames are mostly this record
    std::int64_t dtsMs;
    std::int64_t ptsMs;
    std::uintptr_t at;  // held: the address of its bytes; copied: their offset in the batch
    std::uint32_t size;
    bool held;
    bool key;
  };
  struct Batch {
    std::vector<std::uint8_t> bytes;  // the copied frames
    std::vector<Frame> frames;
    std::vector<std::shared_ptr<const void>> holders;  // what keeps the held frames' bytes
    std::size_t fill = 0;    // frame bytes and records: the batch goes when this is full
    std::size_t weight = 0;  // the memory it keeps: copies, records and the holders' blocks

    std::span<const std::uint8_t> Bytes(const Frame& frame) const;
    void Clear();
  };

  bool Take(std::span<const std::uint8_t> frame, std::int64_t dtsMs, std::int64_t ptsMs, bool key,
            std::shared_ptr<const void>* holder, std::size_t heldBytes);
  // A frame larger than the queue may hold, whose bytes nothing keeps: written from where it
  // lies while the run waits.
  bool TakeLarge(std::span<const std::uint8_t> frame, std::int64_t dtsMs, std::int64_t ptsMs,
                 bool key);
  void Work(VideoTrack track);
  void Fail(std::string error);
  // Hands the batch being filled to the thread, waiting while too much is queued.
  void Submit();
  // Stops the thread: after it wrote the queued frames and finished the file (`finish`), or
  // at once, dropping them.
  void Stop(bool finish);
  bool ThreadFailed() const { return failed_.load(std::memory_order_acquire); }

  enum class State { kNew, kOpen, kFinished, kFailed };

  Factory make_;
  GatheringSink& sink_;
  const std::size_t batchBytes_;
  const std::size_t queuedBytesLimit_;
  State state_ = State::kNew;
  std::uint64_t framesTaken_ = 0;
  std::unique_ptr<Batch> filling_;  // the batch that WriteFrame fills
  std::string ownError_;            // a failure of a call on the run's thread

  // Shared with the thread, under mutex_.
  std::mutex mutex_;
  std::condition_variable work_;     // a batch is queued, or the thread is to stop
  std::condition_variable space_;    // the queue shrank
  std::condition_variable written_;  // a batch was written
  std::uint64_t batchesSubmitted_ = 0;
  std::uint64_t batchesWritten_ = 0;
  std::deque<std::unique_ptr<Batch>> queue_;
  std::size_t queuedBytes_ = 0;
  std::vector<std::unique_ptr<Batch>> spare_;  // written batches, kept for their memory
  bool stop_ = false;
  bool finish_ = false;
  bool opened_ = false;  // the thread made the muxer and opened it, or failed to (space_ tells)

  // Written by the thread before it sets failed_, read by the run's thread after it saw it.
  std::string error_;
  std::atomic<bool> failed_{false};
  bool finished_ = false;  // set by the thread; read after it was joined

  std::thread thread_;
};

}  // namespace tunelift::mp4

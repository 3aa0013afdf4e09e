// The progress line of an archive run: files done and total, MiB done and total, MiB/s and the
// time left, for all files together, redrawn on the terminal at most ten times a second.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace tunelift::cli {

// The figures of an archive run at one moment.
struct JobFigures {
  std::uint64_t filesDone = 0;
  std::uint64_t filesTotal = 0;
  std::uint64_t bytesDone = 0;   // read by runs, plus the bytes of files that were not read
  std::uint64_t bytesTotal = 0;  // the sizes of all files when they were found
  std::uint64_t bytesRead = 0;   // the part of bytesDone that runs read: the speed counts these
  double seconds = 0;            // since the archive run started
};

// The progress line, for example "3/240 files, 12.0/1024.0 MiB, 85.3 MiB/s, 0:11 left".
// The speed is bytesRead over seconds, shown from half a second on ("--" before that, and while
// nothing was read); the time left is what remains of bytesTotal at that speed, rounded up to
// whole seconds, as M:SS or H:MM:SS (at most 999:59:59), and 0:00 when nothing remains.
std::string FormatJobProgress(const JobFigures& figures);

// Counts what the runs of an archive report, from any number of threads at once, and redraws the
// progress line on `out` ten times a second from a thread of its own while it is shown.
class JobProgress {
 public:
  using Clock = std::chrono::steady_clock;

  // Not shown (-q, or `out` is not a terminal): nothing is drawn, and Print() just writes.
  JobProgress(std::FILE* out, bool shown, std::uint64_t filesTotal, std::uint64_t bytesTotal,
              std::function<Clock::time_point()> now = Clock::now);
  ~JobProgress();
  JobProgress(const JobProgress&) = delete;
  JobProgress& operator=(const JobProgress&) = delete;

  // A run read `bytes` more of its input.
  void AddRead(std::uint64_t bytes);
  // A file is finished: run to its end, failed or skipped. `bytesNotRead`, the part of its size
  // that was never reported to AddRead, counts as done from now on, but not towards the speed.
  void FileDone(std::uint64_t bytesNotRead = 0);
  // Writes `text` (whole lines) on `out` above the progress line.
  void Print(std::string_view text);
  // Writes `text` (whole lines) on `stream`, which may be the same terminal: the progress line
  // is cleared first, so that the two never share a line. False when `stream` refused it.
  bool PrintTo(std::FILE* stream, std::string_view text);
  // Stops redrawing; a shown line is drawn a last time with the final figures and ended.
  void Finish();

  JobFigures Figures() const;

 private:
  void Redraw();  // under mutex_
  void DrawLoop();

  std::FILE* out_;
  const bool shown_;
  const std::uint64_t filesTotal_;
  const std::uint64_t bytesTotal_;
  const std::function<Clock::time_point()> now_;
  const Clock::time_point start_;
  std::atomic<std::uint64_t> filesDone_{0};
  std::atomic<std::uint64_t> bytesRead_{0};
  std::atomic<std::uint64_t> bytesNotRead_{0};

  mutable std::mutex mutex_;  // guards out_ and what follows
  std::condition_variable wake_;
  bool finished_ = false;
  std::thread drawer_;
};

}  // namespace tunelift::cli

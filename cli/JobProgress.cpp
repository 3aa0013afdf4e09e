/*
 * Builds the archive progress line from counters that worker threads bump with relaxed atomics. A
 * drawer thread redraws it every 100 ms under mutex_ until Finish sets finished_ and wakes it.
 * Print and PrintTo take the same mutex to clear the line before writing, so a message never lands
 * in the middle of it. Finish joins the drawer, draws once more with the final figures and ends
 * the line.
 */
#include "cli/JobProgress.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <utility>

#include "cli/TerminalText.h"

namespace tunelift::cli {
namespace {

constexpr double kMiB = 1024.0 * 1024.0;
constexpr double kSecondsBeforeSpeed = 0.5;
constexpr double kMostSecondsLeft = 999.0 * 3600 + 59 * 60 + 59;
constexpr std::chrono::milliseconds kRedraw{100};

std::string Duration(double seconds) {
  // Rounded up so that a few tenths never show as 0:00 while something remains: 3725.2 s becomes
  // 3726, shown as 1:02:06.
  const auto total = static_cast<std::uint64_t>(std::min(std::ceil(seconds), kMostSecondsLeft));
  const std::uint64_t hours = total / 3600;
  const std::uint64_t minutes = total / 60 % 60;
  const std::uint64_t rest = total % 60;
  char text[32];
  if (hours > 0) {
    std::snprintf(text, sizeof text, "%" PRIu64 ":%02" PRIu64 ":%02" PRIu64, hours, minutes, rest);
  } else {
    std::snprintf(text, sizeof text, "%" PRIu64 ":%02" PRIu64, minutes, rest);
  }
  return text;
}

}  // namespace

std::string FormatJobProgress(const JobFigures& f) {
  // Example: 12 MiB read in 2 s gives 6 MiB/s; with 12 of 1024 MiB done, the 1012 MiB left take
  // 168.7 s, shown as 2:49.
  const bool speedKnown = f.seconds >= kSecondsBeforeSpeed && f.bytesRead > 0;
  const double bytesPerSecond = speedKnown ? static_cast<double>(f.bytesRead) / f.seconds : 0;
  // Clamped at zero so the unsigned subtraction never wraps when more is done than the total
  // counted.
  const std::uint64_t remaining = f.bytesTotal > f.bytesDone ? f.bytesTotal - f.bytesDone : 0;

  char figures[96];
  std::snprintf(figures, sizeof figures, "%" PRIu64 "/%" PRIu64 " files, %.1f/%.1f MiB, ",
                f.filesDone, f.filesTotal, static_cast<double>(f.bytesDone) / kMiB,
                static_cast<double>(f.bytesTotal) / kMiB);
  std::string line = figures;
  if (speedKnown) {
    char speed[32];
    std::snprintf(speed, sizeof speed, "%.1f MiB/s, ", bytesPerSecond / kMiB);
    line += speed;
  } else {
    line += "-- MiB/s, ";
  }
  if (remaining == 0) {
    line += "0:00";
  } else if (speedKnown) {
    line += Duration(static_cast<double>(remaining) / bytesPerSecond);
  } else {
    line += "--:--";
  }
  line += " left";
  return line;
}

JobProgress::JobProgress(std::FILE* out, bool shown, std::uint64_t filesTotal,
                         std::uint64_t bytesTotal, std::function<Clock::time_point()> now)
    : out_(out),
      shown_(shown),
      filesTotal_(filesTotal),
      bytesTotal_(bytesTotal),
      now_(std::move(now)),
      start_(now_()) {
  if (shown_) {
    // The thread captures this, so it has to be joined before the object goes away, which the
    // destructor does through Finish.
    drawer_ = std::thread([this] { DrawLoop(); });
  }
}

JobProgress::~JobProgress() {
  Finish();
}

void JobProgress::AddRead(std::uint64_t bytes) {
  bytesRead_.fetch_add(bytes, std::memory_order_relaxed);
}

void JobProgress::FileDone(std::uint64_t bytesNotRead) {
  bytesNotRead_.fetch_add(bytesNotRead, std::memory_order_relaxed);
  filesDone_.fetch_add(1, std::memory_order_relaxed);
}

JobFigures JobProgress::Figures() const {
  JobFigures f;
  f.filesDone = filesDone_.load(std::memory_order_relaxed);
  f.filesTotal = filesTotal_;
  f.bytesRead = bytesRead_.load(std::memory_order_relaxed);
  // Each counter is loaded on its own, so one line's figures may come from moments a few updates
  // apart.
  f.bytesDone = f.bytesRead + bytesNotRead_.load(std::memory_order_relaxed);
  f.bytesTotal = bytesTotal_;
  f.seconds = std::chrono::duration<double>(now_() - start_).count();
  return f;
}

void JobProgress::Redraw() {
  // One column short of the width, so that the terminal never wraps the line.
  const std::size_t columns = TerminalColumns(out_);
  // Carriage return and ESC[K move to the line's start and erase it, so a shorter line leaves no
  // tail of the old one.
  std::fprintf(out_, "\r\033[K%s",
               FitToColumns(FormatJobProgress(Figures()), columns > 1 ? columns - 1 : 1).c_str());
  std::fflush(out_);
}

void JobProgress::DrawLoop() {
  std::unique_lock lock(mutex_);
  while (!finished_) {
    Redraw();
    // wait_for releases mutex_ while waiting, which lets Print and Finish in; the predicate makes
    // a notify from Finish end the wait at once.
    wake_.wait_for(lock, kRedraw, [this] { return finished_; });
  }
}

void JobProgress::Print(std::string_view text) {
  std::lock_guard lock(mutex_);
  if (shown_) {
    std::fputs("\r\033[K", out_);  // the line is drawn again at the next redraw
  }
  std::fwrite(text.data(), 1, text.size(), out_);
  std::fflush(out_);
}

bool JobProgress::PrintTo(std::FILE* stream, std::string_view text) {
  std::lock_guard lock(mutex_);
  // After Finish the line has already ended with a newline, so there is nothing left to clear.
  if (shown_ && !finished_) {
    std::fputs("\r\033[K", out_);  // the line is drawn again at the next redraw
    std::fflush(out_);
  }
  return std::fwrite(text.data(), 1, text.size(), stream) == text.size() &&
         std::fflush(stream) == 0;
}

void JobProgress::Finish() {
  {
    std::lock_guard lock(mutex_);
    // Returning here makes a second Finish do nothing, such as the destructor's call after an
    // explicit one.
    if (finished_) {
      return;
    }
    finished_ = true;
  }
  // The notify comes after the lock is dropped, and the join before the last draw, so that final
  // redraw cannot run alongside the drawer.
  wake_.notify_all();
  if (drawer_.joinable()) {
    drawer_.join();
  }
  if (shown_) {
    std::lock_guard lock(mutex_);
    Redraw();
    std::fputc('\n', out_);
    std::fflush(out_);
  }
}

}  // namespace tunelift::cli

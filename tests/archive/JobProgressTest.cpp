// The progress line of an archive run: its text from the figures, counting from several threads,
// the redraw rate, messages above the line, and the hidden line.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "cli/JobProgress.h"

namespace tunelift::cli {
namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

TEST(JobProgress, LineTable) {
  struct Row {
    JobFigures figures;
    const char* line;
  };
  const Row rows[] = {
      // Nothing read yet, and too early for a speed.
      {{0, 240, 0, 1024 * kMiB, 0, 0.0}, "0/240 files, 0.0/1024.0 MiB, -- MiB/s, --:-- left"},
      {{0, 240, 3 * kMiB, 1024 * kMiB, 3 * kMiB, 0.4},
       "0/240 files, 3.0/1024.0 MiB, -- MiB/s, --:-- left"},
      // 924 MiB left at 50 MiB/s: 18.48 s, rounded up.
      {{12, 240, 100 * kMiB, 1024 * kMiB, 100 * kMiB, 2.0},
       "12/240 files, 100.0/1024.0 MiB, 50.0 MiB/s, 0:19 left"},
      // Skipped files count as done but not towards the speed.
      {{120, 240, 600 * kMiB, 1024 * kMiB, 100 * kMiB, 2.0},
       "120/240 files, 600.0/1024.0 MiB, 50.0 MiB/s, 0:09 left"},
      // Only skipped files so far: no speed, no estimate.
      {{5, 240, 20 * kMiB, 1024 * kMiB, 0, 3.0},
       "5/240 files, 20.0/1024.0 MiB, -- MiB/s, --:-- left"},
      // Hours, minutes and seconds: 3725 MiB at 1 MiB/s.
      {{1, 9, 5 * kMiB, 3730 * kMiB, 5 * kMiB, 5.0},
       "1/9 files, 5.0/3730.0 MiB, 1.0 MiB/s, 1:02:05 left"},
      // A crawl is capped.
      {{0, 1, 1, kMiB * kMiB, 1, 1.0}, "0/1 files, 0.0/1048576.0 MiB, 0.0 MiB/s, 999:59:59 left"},
      // Done.
      {{240, 240, 1024 * kMiB, 1024 * kMiB, 1024 * kMiB, 20.0},
       "240/240 files, 1024.0/1024.0 MiB, 51.2 MiB/s, 0:00 left"},
      // More read than found (a pipe, a file that grew): nothing is left.
      {{1, 2, 12 * kMiB, 10 * kMiB, 12 * kMiB, 1.0},
       "1/2 files, 12.0/10.0 MiB, 12.0 MiB/s, 0:00 left"},
      // Only empty files: nothing to wait for.
      {{0, 3, 0, 0, 0, 1.0}, "0/3 files, 0.0/0.0 MiB, -- MiB/s, 0:00 left"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(FormatJobProgress(row.figures), row.line);
  }
}

// A FILE* whose contents the test can read back.
class CapturedStream {
 public:
  CapturedStream() : file_(std::tmpfile()) {}
  ~CapturedStream() { std::fclose(file_); }
  std::FILE* get() const { return file_; }
  std::string Text() const {
    std::fflush(file_);
    std::rewind(file_);
    std::string text;
    for (int c; (c = std::fgetc(file_)) != EOF;) {
      text += static_cast<char>(c);
    }
    return text;
  }

 private:
  std::FILE* file_;
};

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

TEST(JobProgress, ThreadsReportAtOnceAndTheLastLineHasEveryByte) {
  CapturedStream out;
  const auto start = JobProgress::Clock::now();
  std::atomic<int> tenths{0};  // the clock of the run, moved by the test
  {
    JobProgress progress(out.get(), true, 8, 8 * 1000 * 4096,
                         [&] { return start + std::chrono::milliseconds(100 * tenths.load()); });
    std::vector<std::thread> runs;
    for (int run = 0; run < 4; ++run) {
      runs.emplace_back([&progress] {
        for (int file = 0; file < 2; ++file) {
          for (int i = 0; i < 1000; ++i) {
            progress.AddRead(4000);
          }
          progress.FileDone(96 * 1000);  // the rest of the file was never read
        }
      });
    }
    for (std::thread& run : runs) {
      run.join();
    }
    tenths = 20;
    const JobFigures figures = progress.Figures();
    EXPECT_EQ(figures.filesDone, 8u);
    EXPECT_EQ(figures.bytesRead, 8u * 1000 * 4000);
    EXPECT_EQ(figures.bytesDone, 8u * 1000 * 4096);
    progress.Finish();
  }
  const std::string text = out.Text();
  EXPECT_EQ(text.substr(text.rfind('\r')),
            "\r\033[K8/8 files, 31.2/31.2 MiB, 15.3 MiB/s, 0:00 left\n");
}

TEST(JobProgress, RedrawsAtMostTenTimesASecondWhateverTheReports) {
  CapturedStream out;
  const auto start = std::chrono::steady_clock::now();
  JobProgress progress(out.get(), true, 1, 1 << 30);
  std::atomic<bool> stop{false};
  std::thread reporter([&] {
    while (!stop) {
      progress.AddRead(1);
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(550));
  stop = true;
  reporter.join();
  progress.Finish();
  // Drawn at 0, 100, ..., 500 ms, and once more at the end: at most once for every tenth of a
  // second that really passed (a busy machine stretches the sleep), and the last time.
  const auto tenths = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count() /
                      100;
  const std::size_t draws = Count(out.Text(), "\r\033[K");
  EXPECT_GE(draws, 2u);
  EXPECT_LE(draws, static_cast<std::size_t>(tenths) + 2);
}

TEST(JobProgress, MessagesGoAboveTheLineAndAHiddenLineWritesNothing) {
  CapturedStream shown;
  {
    JobProgress progress(shown.get(), true, 2, 10);
    progress.Print("a.flv: Warning: text\n");
  }
  const std::string text = shown.Text();
  const std::size_t message = text.find("a.flv: Warning: text\n");
  ASSERT_NE(message, std::string::npos);
  EXPECT_EQ(text.substr(message - 4, 4), "\r\033[K");  // the line was cleared first
  EXPECT_EQ(text.back(), '\n');

  CapturedStream hidden;
  {
    JobProgress progress(hidden.get(), false, 2, 10);
    progress.AddRead(10);
    progress.FileDone();
    progress.Print("b.flv: Error: text\n");
    progress.Finish();
    EXPECT_EQ(progress.Figures().filesDone, 1u);
  }
  EXPECT_EQ(hidden.Text(), "b.flv: Error: text\n");
}

}  // namespace
}  // namespace tunelift::cli

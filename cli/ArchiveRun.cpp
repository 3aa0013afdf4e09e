#include "cli/ArchiveRun.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/ArchiveInputs.h"
#include "cli/CodecPlugins.h"
#include "cli/ConsoleView.h"
#include "cli/ExitStatus.h"
#include "cli/JobProgress.h"
#include "cli/Json.h"
#include "cli/RunReport.h"
#include "engine/RunContext.h"
#include "engine/StartCommand.h"
#include "platform/FileSystem.h"
#include "platform/Interruption.h"
#include "platform/Processors.h"

namespace tunelift::cli {
namespace {

// The JSON lines of the files, printed in the order of the files as they come in.
class OrderedLines {
 public:
  explicit OrderedLines(std::size_t count) : lines_(count) {}

  // Keeps the line of file `index` and prints every line that is next in order; false once a
  // line could not be written.
  void Put(std::size_t index, std::string line) {
    const std::lock_guard lock(mutex_);
    lines_[index] = std::move(line);
    for (; next_ < lines_.size() && lines_[next_]; ++next_) {
      written_ = WriteAll(stdout, *lines_[next_]) && written_;
      lines_[next_].reset();
    }
  }
  bool Written() const { return written_; }

 private:
  std::mutex mutex_;
  std::vector<std::optional<std::string>> lines_;
  std::size_t next_ = 0;
  bool written_ = true;
};

struct FileOutcome {
  int status = kDone;
  std::string json;  // one line, when --json asks for it
};

// One file of the archive, as a single-file run of it would go, with its outputs staged.
// `spareProcessor`: the runs leave a processor idle, which an MP4 muxer can use.
FileOutcome RunFile(const ArchiveJob& job, const Options& options, JobProgress& progress,
                    bool spareProcessor) {
  // A folder that cannot be made shows as outputs that cannot be created. One made for a file
  // that gives no output (not an FLV file, say) goes again after its run.
  std::error_code ignored;
  const bool made = std::filesystem::create_directories(job.folder, ignored);

  Options fileOptions = options;
  if (fileOptions.overwrite == OverwriteAnswer::kAsk) {
    fileOptions.overwrite = OverwriteAnswer::kNo;  // existing outputs are kept, unasked
  }
  ConsoleView view(fileOptions, job.input, job.folder, stderr, false, false);
  view.SendMessagesTo([&progress](const std::string& text) { progress.Print(text); },
                      job.input + ": ");
  RunContext run(view, platform::SystemFiles());
  run.interrupt = &platform::InterruptSignal();
  run.stagedOutputs = true;
  run.allCodecs = options.allCodecs;
  run.writerSettings.MakeMuxer = MakeMp4Muxer;
  run.writerSettings.MakeDecoder = MakeAudioDecoder;
  run.writerSettings.MuxInBackground = spareProcessor;
  std::uint64_t reported = 0;
  const auto report = [&] {
    const auto read =
        static_cast<std::uint64_t>(std::max<std::int64_t>(run.reader.ReadPosition, 0));
    if (read > reported) {
      progress.AddRead(read - reported);
      reported = read;
    }
  };
  view.OnPump(report);

  const StartOutcome outcome = RunStartCommand(run);
  if (made) {
    std::filesystem::remove(job.folder, ignored);  // only when empty
  }
  report();
  progress.FileDone(job.bytes > reported ? job.bytes - reported : 0);

  FileOutcome result;
  result.status = ExitStatusOf(outcome, platform::InterruptSignal().load());
  if (options.json) {
    nlohmann::ordered_json json = view.Json(run.reader.Walk);
    json["outputs"] = OutputsJson(run);
    json["input"] = ValidUtf8(job.input);
    json["status"] = result.status;
    result.json = json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    result.json += '\n';
  }
  return result;
}

}  // namespace

int RunArchive(const Options& options) {
  if (!options.audio && !options.video && !options.timeStamps) {
    std::fputs("Error: You must choose at least one of the parts needed to extract.\n", stderr);
    return kUsage;
  }
  const ArchiveInputs found = FindArchiveInputs(options.inputs, *options.output);
  if (!found.usageError.empty()) {
    std::fprintf(stderr, "tunelift-extract: %s\nTry 'tunelift-extract --help'.\n",
                 found.usageError.c_str());
    return kUsage;
  }

  int status = kDone;
  for (const UnreadableFolder& folder : found.unreadable) {
    std::fprintf(stderr, "%s: the folder cannot be read: %s\n", folder.path.c_str(),
                 folder.reason.c_str());
    status = FirstStatus(status, kOpenFailed);
  }
  std::uint64_t bytes = 0;
  for (const ArchiveJob& job : found.jobs) {
    bytes += job.bytes;
  }
  JobProgress progress(stderr, ::isatty(STDERR_FILENO) == 1 && !options.quiet, found.jobs.size(),
                       bytes);
  OrderedLines lines(found.jobs.size());
  std::vector<int> statuses(found.jobs.size(), kDone);

  {
    // A signal stops the running files at their next tag (their outputs keep no final name)
    // and no further file starts.
    const platform::InterruptHandlers handlers;
    std::atomic<std::size_t> next{0};
    const unsigned processors = platform::UsableProcessors();
    const std::size_t workers = std::min<std::size_t>(
        options.jobs > 0 ? static_cast<std::size_t>(options.jobs) : processors,
        std::max<std::size_t>(found.jobs.size(), 1));
    const bool spareProcessor = workers < processors;
    const auto work = [&] {
      for (std::size_t i; platform::InterruptSignal().load() == 0 &&
                          (i = next.fetch_add(1)) < found.jobs.size();) {
        FileOutcome outcome = RunFile(found.jobs[i], options, progress, spareProcessor);
        statuses[i] = outcome.status;
        if (options.json) {
          lines.Put(i, std::move(outcome.json));
        }
      }
    };
    std::vector<std::thread> threads;
    for (std::size_t w = 1; w < workers; ++w) {
      threads.emplace_back(work);
    }
    work();
    for (std::thread& thread : threads) {
      thread.join();
    }
    if (const int signal = platform::InterruptSignal().load(); signal != 0) {
      status = FirstStatus(status, kSignalBase + signal);
    }
  }
  progress.Finish();

  for (const int fileStatus : statuses) {
    status = FirstStatus(status, fileStatus);
  }
  if (!lines.Written() || std::ferror(stderr)) {
    status = FirstStatus(status, kOutputFailed);
  }
  return status;
}

}  // namespace tunelift::cli

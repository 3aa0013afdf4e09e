// tunelift-extract: the extraction engine without a window, for batch work and scripts.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/ConsoleView.h"
#include "cli/Options.h"
#include "core/Paths.h"
#include "engine/RunContext.h"
#include "engine/StartCommand.h"
#include "platform/FileSystem.h"

namespace {

enum ExitStatus { kDone = 0, kOpenFailed = 1, kUsage = 2, kOutputFailed = 3 };

std::string DestinationFolder(const tunelift::cli::Options& options) {
  if (options.folder) {
    return tunelift::WithTrailingSeparator(*options.folder);
  }
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(options.input, error);
  return tunelift::GetFolderOfPath(error ? options.input : absolute.string());
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tunelift;
  // A file size limit (ulimit -f) makes the refused write fail with EFBIG instead of ending the
  // program, so it is reported and the run goes on like on a full device.
  std::signal(SIGXFSZ, SIG_IGN);
  const cli::ParseResult parsed =
      cli::ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
  const cli::Options& options = parsed.options;
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "tunelift-extract: %s\nTry 'tunelift-extract --help'.\n",
                 parsed.error.c_str());
    return kUsage;
  }
  if (options.help) {
    std::fputs(cli::kUsage, stdout);
    return kDone;
  }
  if (options.version) {
    std::printf("tunelift-extract %s\n", TUNELIFT_VERSION);
    return kDone;
  }

  const bool stdinIsTerminal = ::isatty(STDIN_FILENO) == 1;
  const bool stderrIsTerminal = ::isatty(STDERR_FILENO) == 1;
  cli::ConsoleView view(options, DestinationFolder(options), stderr,
                        stdinIsTerminal && stderrIsTerminal, stderrIsTerminal);
  RunContext run(view, platform::SystemFiles());
  const StartOutcome outcome = RunStartCommand(run);
  view.FinishProgress();

  int status = kDone;
  switch (outcome) {
    case StartOutcome::kCompleted:
      break;
    case StartOutcome::kOpenFailed:
      status = kOpenFailed;
      break;
    case StartOutcome::kOutputFailed:
      status = kOutputFailed;
      break;
    case StartOutcome::kNoInputFile:
    case StartOutcome::kNoFolder:
    case StartOutcome::kNoSection:
    case StartOutcome::kBusy:
      return kUsage;
  }
  if (options.json) {
    const std::string json =
        view.Json().dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    std::fputs(json.c_str(), stdout);
    std::fputc('\n', stdout);
  }
  return status;
}

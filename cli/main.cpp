// tunelift-extract: the extraction engine without a window, for batch work and scripts.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/ArchiveRun.h"
#include "cli/CodecPlugins.h"
#include "cli/ConsoleView.h"
#include "cli/ExitStatus.h"
#include "cli/Info.h"
#include "cli/Json.h"
#include "cli/Options.h"
#include "cli/RunReport.h"
#include "cli/TerminalText.h"
#include "cli/TimingNotes.h"
#include "core/Paths.h"
#include "engine/RunContext.h"
#include "engine/StartCommand.h"
#include "platform/Console.h"
#include "platform/FileSystem.h"
#include "platform/Folders.h"
#include "platform/Interruption.h"
#include "platform/Processors.h"
#include "platform/Program.h"

namespace {

using namespace tunelift::cli;

std::string DestinationFolder(const tunelift::cli::Options& options) {
  if (options.folder) {
    return tunelift::WithTrailingSeparator(*options.folder);
  }
  return tunelift::GetFolderOfPath(tunelift::platform::AbsolutePath(options.input));
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tunelift;
  // Output files never take the place of a closed standard stream.
  platform::OpenClosedStandardStreams();
  // On Windows the C runtime's streams in binary mode and the console in UTF-8.
  const platform::ConsoleSession console;
  // Every run takes and gives back the same few blocks of a MiB (an archive run does so for
  // every file). The allocator keeps them instead of returning them to the system and having
  // their pages faulted in and cleared again, which took most of an archive run's time. Larger
  // pieces still get pages of their own, so that growing them (the MP4 index) moves no bytes.
  platform::KeepFreedMemory(2 << 20, 64 << 20);
  // A file size limit (ulimit -f) makes the refused write fail with EFBIG instead of ending the
  // program, so it is reported and the run goes on like on a full device; a closed pipe on
  // standard output makes the JSON fail the same way.
  platform::FailWritesInsteadOfSignals();
  // In UTF-8 on every system (on Windows from the UTF-16 command line).
  std::vector<std::string> arguments = platform::ProgramArguments(argc, argv);
  if (!arguments.empty()) {
    arguments.erase(arguments.begin());  // the program's name
  }
  const cli::ParseResult parsed = cli::ParseOptions(arguments);
  const cli::Options& options = parsed.options;
  std::string usageError = parsed.error;
  if (usageError.empty() && !options.output && !options.info && options.input == "-" &&
      !options.folder) {
    usageError = "FOLDER is needed when INPUT is - (standard input)";
  }
  if (!usageError.empty()) {
    std::fprintf(stderr, "tunelift-extract: %s\nTry 'tunelift-extract --help'.\n",
                 cli::TerminalSafe(usageError).c_str());
    return kUsage;
  }
  if (options.help) {
    return WriteAll(stdout, cli::kUsageText) ? kDone : kOutputFailed;
  }
  if (options.version) {
    return WriteAll(stdout, std::string("tunelift-extract ") + TUNELIFT_VERSION + "\n")
               ? kDone
               : kOutputFailed;
  }

  if (options.info) {
    return cli::RunInfo(options);
  }
  if (options.output) {
    return cli::RunArchive(options);
  }

  const bool stdinIsTerminal = platform::IsTerminal(platform::StandardStream::kInput);
  const bool stderrIsTerminal = platform::IsTerminal(platform::StandardStream::kError);
  const std::string input = options.input == "-" ? platform::StandardInputPath() : options.input;
  // Questions cannot be asked on a terminal that is the input.
  const bool canAsk = stdinIsTerminal && stderrIsTerminal && options.input != "-";
  cli::ConsoleView view(options, input, DestinationFolder(options), stderr, canAsk,
                        stderrIsTerminal);
  RunContext run(view, platform::SystemFiles());
  if (options.input == "-") {
    run.inputName = "-";
  }
  run.allCodecs = options.allCodecs;
  run.writerSettings.MakeMuxer = cli::MakeMp4Muxer;
  run.writerSettings.MakeDecoder = cli::MakeAudioDecoder;
  // The MP4 muxer takes the second processor, where there is one.
  run.writerSettings.MuxInBackground = platform::UsableProcessors() > 1;
  StartOutcome outcome;
  {
    // SIGINT, SIGTERM and SIGHUP stop the run between tags; the files are finished.
    const platform::InterruptHandlers handlers;
    run.interrupt = &platform::InterruptSignal();
    outcome = RunStartCommand(run);
  }
  view.FinishProgress();
  std::vector<cli::Note> notes = cli::RunNotes(run);
  for (cli::Note& note : cli::TimingNotes(run)) {
    notes.push_back(std::move(note));
  }
  for (cli::Note& note : notes) {
    view.AddNote(std::move(note));
  }

  int status = ExitStatusOf(outcome, platform::InterruptSignal().load());
  if (status < 0) {
    return std::ferror(stderr) ? kOutputFailed : kUsage;
  }
  if (options.json) {
    view.RecordWalk(run.reader.Walk);
    nlohmann::ordered_json json = view.Json();
    json["outputs"] = cli::OutputsJson(run);
    json["input"] = cli::LosslessName(options.input);
    json["status"] = status;
    std::string text = json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    cli::EscapeLayoutControls(text);
    if (!WriteAll(stdout, text + "\n")) {
      status = FirstStatus(status, kOutputFailed);
    }
  }
  if (std::ferror(stderr)) {
    status = FirstStatus(status, kOutputFailed);  // a message was lost
  }
  return status;
}

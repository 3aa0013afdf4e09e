#include "cli/Options.h"

namespace tunelift::cli {

const char* const kUsage =
    "Usage: tunelift-extract [options] INPUT [FOLDER]\n"
    "Takes an FLV file apart into audio.mp3, video.avi and timestamps.txt in FOLDER\n"
    "(default: the folder of INPUT).\n"
    "\n"
    "  --audio, --no-audio  write audio.mp3 (default) or not\n"
    "  --video              write video.avi\n"
    "  --timestamps         write timestamps.txt\n"
    "  -y, --yes            answer Yes to every overwrite question\n"
    "  -n, --no             answer No to every overwrite question\n"
    "  --json               print the final display as one JSON object\n"
    "  -q, --quiet          no progress display\n"
    "  -h, --help           show this help\n"
    "  --version            show the version\n"
    "\n"
    "Without --yes or --no, overwrite questions are asked on the terminal, and answered No\n"
    "when standard input is not a terminal.\n"
    "Exit status: 0 done, 1 the FLV file could not be opened, 2 usage error,\n"
    "3 an output file could not be created or written completely.\n";

ParseResult ParseOptions(const std::vector<std::string>& arguments) {
  ParseResult result;
  Options& o = result.options;
  std::vector<std::string> operands;
  bool answerGiven = false;
  bool optionsEnded = false;
  for (const std::string& argument : arguments) {
    if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
      operands.push_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "--audio") {
      o.audio = true;
    } else if (argument == "--no-audio") {
      o.audio = false;
    } else if (argument == "--video") {
      o.video = true;
    } else if (argument == "--timestamps") {
      o.timeStamps = true;
    } else if (argument == "-y" || argument == "--yes" || argument == "-n" || argument == "--no") {
      const OverwriteAnswer answer =
          argument == "-y" || argument == "--yes" ? OverwriteAnswer::kYes : OverwriteAnswer::kNo;
      if (answerGiven && answer != o.overwrite) {
        result.error = "--yes and --no exclude each other";
        return result;
      }
      answerGiven = true;
      o.overwrite = answer;
    } else if (argument == "--json") {
      o.json = true;
    } else if (argument == "-q" || argument == "--quiet") {
      o.quiet = true;
    } else if (argument == "-h" || argument == "--help") {
      o.help = true;
    } else if (argument == "--version") {
      o.version = true;
    } else {
      result.error = "unknown option " + argument;
      return result;
    }
  }
  if (o.help || o.version) {
    return result;
  }
  if (operands.empty() || operands[0].empty()) {
    result.error = "no input file given";
  } else if (operands.size() > 2) {
    result.error = "too many arguments";
  } else {
    o.input = operands[0];
    if (operands.size() == 2) {
      o.folder = operands[1];
    }
  }
  return result;
}

}  // namespace tunelift::cli

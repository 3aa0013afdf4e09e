/*
 * Parses the command line of tunelift-extract into Options with getopt_long, and holds the usage
 * text. ParseOptions builds a writable argv with a program name in front, resets getopt's globals,
 * and hands each option that getopt_long returns to ApplyOption, stopping at the first usage
 * error. The remaining operands then go to TakeOperands, which checks them against the mode the
 * options chose: help or version, --info, archive mode with -o, or a single input with an optional
 * folder. The result holds the options and either an empty error or the first error found; after
 * an error, the options are filled only up to that point.
 */
#include "cli/Options.h"

#include <getopt.h>

#include <cstdlib>

namespace tunelift::cli {

// What --all-codecs lacks in the Windows build, which has neither plugin (they need libavformat
// and libavcodec, which Debian does not build for Windows).
#ifdef _WIN32
#define TUNELIFT_WINDOWS_CODECS                                                          \
  "On Windows, --all-codecs writes no video.mp4 and no decoded audio.wav: H.264 and\n"  \
  "ADPCM or Nellymoser audio need the MP4 writer and the audio decoder, which this\n"  \
  "build does not have; such a run says that they could not be loaded, and the\n"     \
  "other outputs are written as usual.\n"                                             \
  "\n"
#else
// On other platforms the macro is empty, so the usage text runs straight from the option list's
// blank line to the paragraph on overwrite questions.
#define TUNELIFT_WINDOWS_CODECS ""
#endif

// The adjacent literals, and the macro between them, are joined at compile time into one string.
const char* const kUsageText =
    "Usage: tunelift-extract [options] INPUT [FOLDER]\n"
    "       tunelift-extract [options] -o FOLDER INPUT...\n"
    "       tunelift-extract --info [--json] [options] INPUT...\n"
    "Takes an FLV file apart into audio.mp3, video.avi and timestamps.txt in FOLDER\n"
    "(default: the folder of INPUT). INPUT - is standard input; FOLDER is then needed.\n"
    "With -o, every FLV file of the INPUTs (files, and folders searched for *.flv) goes\n"
    "into a folder of its own under FOLDER, several at a time.\n"
    "\n"
    "  --audio, --no-audio  write audio.mp3 (default) or not\n"
    "  --video              write video.avi\n"
    "  --timestamps         write timestamps.txt\n"
    "  -y, --yes            answer Yes to every overwrite question\n"
    "  -n, --no             answer No to every overwrite question\n"
    "  --json               print the final display as one JSON object\n"
    "  -q, --quiet          no progress display\n"
    "  --all-codecs         also the codecs beyond MP3, H.263 and VP6: AAC to audio.aac,\n"
    "                       H.264 to video.mp4, Screen Video to video.avi, PCM and G.711\n"
    "                       to audio.wav, Speex to audio.ogg, all as they are; ADPCM and\n"
    "                       Nellymoser, which no common container holds, decoded to\n"
    "                       16-bit PCM in audio.wav (the one thing this program decodes);\n"
    "                       Screen Video 2 stays refused (no common container holds it)\n"
    "  -o, --output FOLDER  archive mode: one folder FOLDER/R/ for each file found\n"
    "  -j, --jobs N         archive mode: N files at a time (default: the processors)\n"
    "  --lock-held          archive mode: the caller holds the lock of FOLDER\n"
    "  --info               tell what is in each INPUT and what an extraction with the\n"
    "                       options given would write; write nothing, ask nothing\n"
    "  -h, --help           show this help\n"
    "  --version            show the version\n"
    "\n"
    TUNELIFT_WINDOWS_CODECS
    "Without --yes or --no, overwrite questions are asked on the terminal, and answered No\n"
    "when standard input is not a terminal.\n"
    "\n"
    "Archive mode writes a file's outputs under hidden names, makes them durable, names\n"
    "them, and writes a manifest beside them (FOLDER/R/.tunelift.json: the input's size and\n"
    "time, the options, the version, each output's size, the file's JSON and status).\n"
    "The same command again:\n"
    "  - skips a file whose manifest matches the input, the options, the version and the\n"
    "    outputs on disk, without reading it; its JSON line comes back, \"kept\": true;\n"
    "  - otherwise keeps outputs that are there as they are (\"kept\": \"unverified\"),\n"
    "    also with -n, and makes the missing ones; with -y it makes them all again.\n"
    "A file that was interrupted or could not be read to its end keeps nothing. One run at\n"
    "a time per FOLDER (FOLDER/.tunelift.lock); temporary files of a stopped run go.\n"
    "\n"
    "With --info, each file (or, with --json, one JSON object per line) tells its\n"
    "container, codecs, times, the frame rate of video.avi and whether the video's rate\n"
    "varies, the gap between video and audio, damage, onMetaData, and the outputs that\n"
    "--audio/--no-audio, --video, --timestamps and --all-codecs would give. INPUT - is\n"
    "standard input.\n"
    "\n"
    "Exit status: 0 done, 1 the FLV file could not be opened, 2 usage error,\n"
    "3 an output file could not be created or written completely (or the JSON or a\n"
    "message could not be written), 4 the input could not be read to its end,\n"
    "5 the input is damaged (stretches that were no tags were skipped),\n"
    "128 + n the run was stopped by signal n (130 for Ctrl-C); the files then hold the\n"
    "tags read before (archive mode keeps nothing of that file). Of several, the first\n"
    "in this order: 128 + n, 4, 3, 2, 1, 5, 0.\n";

#undef TUNELIFT_WINDOWS_CODECS

namespace {

// Values that getopt_long returns for the options without a short form.
enum LongOnly : int {
  // Starting at 256 keeps these values above every value a char can take, so they never clash with
  // the letters 'y', 'n', 'q', 'h', 'o' and 'j', or with the ':' and '?' that getopt_long returns
  // for errors.
  kAudio = 256,
  kNoAudio,
  kVideo,
  kTimeStamps,
  kJson,
  kVersion,
  kAllCodecs,
  kLockHeld,
  kInfo,
};

// Each entry's flag is null, so getopt_long returns its last field: a letter lets the long form
// share a case with its short form in ApplyOption, and a LongOnly value marks an option without
// one. The all-zero entry ends the table.
constexpr option kLongOptions[] = {
    {"audio", no_argument, nullptr, kAudio},
    {"no-audio", no_argument, nullptr, kNoAudio},
    {"video", no_argument, nullptr, kVideo},
    {"timestamps", no_argument, nullptr, kTimeStamps},
    {"yes", no_argument, nullptr, 'y'},
    {"no", no_argument, nullptr, 'n'},
    {"json", no_argument, nullptr, kJson},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {"all-codecs", no_argument, nullptr, kAllCodecs},
    {"output", required_argument, nullptr, 'o'},
    {"jobs", required_argument, nullptr, 'j'},
    {"lock-held", no_argument, nullptr, kLockHeld},
    {"info", no_argument, nullptr, kInfo},
    {nullptr, 0, nullptr, 0},
};
// The leading ':' makes getopt_long return ':' rather than '?' when -o or -j lacks its value, so
// that case gets its own message; the colons after "o" and "j" say that these options take a
// value.
constexpr const char* kShortOptions = ":ynqho:j:";

}  // namespace

namespace {

// Applies the option that getopt_long returned as `c` (with `optarg` for its value) to `o`; the
// usage error it makes, empty when it is good. `answerGiven`: --yes or --no came before.
std::string ApplyOption(int c, Options& o, bool& answerGiven, const std::vector<char*>& argv) {
  switch (c) {
    case kAudio:
      o.audio = true;
      break;
    case kNoAudio:
      o.audio = false;
      break;
    case kVideo:
      o.video = true;
      break;
    case kTimeStamps:
      o.timeStamps = true;
      break;
    case 'y':
    case 'n': {
      const OverwriteAnswer answer = c == 'y' ? OverwriteAnswer::kYes : OverwriteAnswer::kNo;
      // Giving the same answer again is accepted (-y -y), but mixing the two in either order (-y
      // -n, -n --yes) is a usage error.
      if (answerGiven && answer != o.overwrite) {
        return "--yes and --no exclude each other";
      }
      answerGiven = true;
      o.overwrite = answer;
      break;
    }
    case kJson:
      o.json = true;
      break;
    case 'q':
      o.quiet = true;
      break;
    case 'h':
      o.help = true;
      break;
    case kVersion:
      o.version = true;
      break;
    case kAllCodecs:
      o.allCodecs = true;
      break;
    case kLockHeld:
      o.lockHeld = true;
      break;
    case kInfo:
      o.info = true;
      break;
    case 'o':
      // An empty value, as in "--output=" or -o "", is refused here rather than taken as a folder.
      if (*optarg == '\0') {
        return "-o needs a folder";
      }
      o.output = optarg;
      break;
    case 'j': {
      char* end = nullptr;
      // For example, "8" gives 8, while "8x" leaves end at 'x' and is refused. An empty text
      // leaves end at its start and is caught by the first test, "0" and "2000" fall outside the
      // range, and text too large for a long saturates and fails the upper bound.
      const long jobs = std::strtol(optarg, &end, 10);
      if (*optarg == '\0' || *end != '\0' || jobs < 1 || jobs > 1024) {
        return std::string("-j wants a number of files from 1 to 1024, not '") + optarg + "'";
      }
      o.jobs = static_cast<int>(jobs);
      break;
    }
    case ':':
      // By the time a value is found missing, getopt_long has moved optind past the option, so
      // argv[optind - 1] is the argument that held it, such as "--jobs".
      return std::string("option ") + argv[static_cast<std::size_t>(optind - 1)] + " needs a value";
    // The default case catches what getopt_long returns as '?': an unknown option, or a long
    // option given a value it does not take.
    default: {
      // A short option is named by its letter; a long one (also one given a value it does not
      // take) by the argument as written, up to its "=".
      const std::string given = argv[static_cast<std::size_t>(optind - 1)];
      // For example, "-x" gives "unknown option -x", and "--colour=red" gives "unknown option
      // --colour". The "--" test names a long option by its text even when optopt holds a letter.
      return optopt > 0 && optopt < 256 && given.rfind("--", 0) != 0
                 ? std::string("unknown option -") + static_cast<char>(optopt)
                 : "unknown option " + given.substr(0, given.find('='));
    }
  }
  return {};
}

// Takes the operands (the arguments that are no options) into `o` for the mode the options
// chose; the usage error they make, empty when they fit.
std::string TakeOperands(Options& o, const std::vector<std::string>& operands) {
  // Help and version need no inputs, so the operands are neither stored nor checked.
  if (o.help || o.version) {
    return {};
  }
  // --info is tested first, so combining it with -o gives the --info message, and the operands are
  // stored before any check fails.
  if (o.info) {
    o.inputs = operands;
    if (o.output) {
      return "--info writes nothing: it takes no -o";
    }
    // When both -j and --lock-held are given, only -j is named.
    if (o.jobs != 0 || o.lockHeld) {
      return std::string(o.jobs != 0 ? "-j" : "--lock-held") + " is for archive mode (-o FOLDER)";
    }
    return operands.empty() ? "no input given" : "";
  }
  if (o.output) {
    o.inputs = operands;
    return operands.empty() ? "no input given" : "";
  }
  if (o.jobs != 0) {
    return "-j is for archive mode (-o FOLDER)";
  }
  if (o.lockHeld) {
    return "--lock-held is for archive mode (-o FOLDER)";
  }
  // In single mode the first operand must not be empty; "-" is accepted here and stands for
  // standard input.
  if (operands.empty() || operands[0].empty()) {
    return "no input file given";
  }
  // Single mode takes at most INPUT and FOLDER.
  if (operands.size() > 2) {
    return "too many arguments";
  }
  o.input = operands[0];
  if (operands.size() == 2) {
    o.folder = operands[1];
  }
  return {};
}

}  // namespace

ParseResult ParseOptions(const std::vector<std::string>& arguments) {
  ParseResult result;
  // getopt_long wants a writable argv; it only permutes the pointers, never the texts.
  std::vector<std::string> texts = arguments;
  // getopt_long treats argv[0] as the program name and starts scanning at index 1, so a name is
  // put in front of the arguments.
  texts.insert(texts.begin(), "tunelift-extract");
  std::vector<char*> argv;
  for (std::string& text : texts) {
    argv.push_back(text.data());
  }
  // argv ends with a null pointer, which argc does not count.
  argv.push_back(nullptr);
  const int argc = static_cast<int>(texts.size());

  bool answerGiven = false;
  opterr = 0;  // the messages are ours
  optind = 0;  // a full restart of the scan, also on a second call
  // getopt_long moves the operands behind the options (an operand may come first) and stops
  // at "--"; "-" is an operand.
  for (int c; (c = getopt_long(argc, argv.data(), kShortOptions, kLongOptions, nullptr)) != -1;) {
    result.error = ApplyOption(c, result.options, answerGiven, argv);
    if (!result.error.empty()) {
      return result;
    }
  }
  // After the scan, optind indexes the first operand in the permuted argv, and end() - 1 leaves
  // out the null. For example, "a.flv --video out" becomes "--video a.flv out", which gives the
  // operands a.flv and out.
  result.error = TakeOperands(result.options, {argv.begin() + optind, argv.end() - 1});
  return result;
}

}  // namespace tunelift::cli

// The command line of tunelift-extract.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tunelift::cli {

enum class OverwriteAnswer { kAsk, kYes, kNo };

struct Options {
  bool audio = true;  // the window's initial values: audio alone
  bool video = false;
  bool timeStamps = false;
  OverwriteAnswer overwrite = OverwriteAnswer::kAsk;
  bool json = false;
  bool quiet = false;
  bool help = false;
  bool version = false;
  bool allCodecs = false;  // AAC to audio.aac, H.264 to video.mp4
  std::string input;
  std::optional<std::string> folder;
  // Archive mode (-o FOLDER INPUT...): the destination folder, the inputs, and how many files
  // run at a time (0: as many as there are processors).
  std::optional<std::string> output;
  std::vector<std::string> inputs;
  int jobs = 0;
  // The caller holds the lock of the destination folder (a job runner that starts one archive
  // run per file): no lock is taken.
  bool lockHeld = false;
};

struct ParseResult {
  Options options;
  std::string error;  // empty when the command line is good
};

ParseResult ParseOptions(const std::vector<std::string>& arguments);

extern const char* const kUsageText;

}  // namespace tunelift::cli

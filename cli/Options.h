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
  std::string input;
  std::optional<std::string> folder;
};

struct ParseResult {
  Options options;
  std::string error;  // empty when the command line is good
};

ParseResult ParseOptions(const std::vector<std::string>& arguments);

extern const char* const kUsage;

}  // namespace tunelift::cli

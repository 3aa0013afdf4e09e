// The helpers of Workspace.h that are the same on every system.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/Workspace.h"

namespace tunelift::testing {

void Ffmpeg(const std::vector<std::string>& arguments) {
  // -nostdin keeps ffmpeg away from standard input, and -y lets it overwrite outputs.
  std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-nostdin", "-y"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const ProcessResult result = RunProcess(argv);
  // ASSERT_EQ returns from Ffmpeg only; the calling test carries on unless it checks for a fatal
  // failure.
  ASSERT_EQ(result.status, 0) << result.err;
}

std::vector<std::string> FrameMd5(const std::string& input, const std::string& map,
                                  bool everyFrame) {
  std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-nostdin", "-i", input, "-map", map};
  if (everyFrame) {
    argv.insert(argv.end(), {"-fps_mode", "passthrough"});
  }
  argv.insert(argv.end(), {"-f", "framemd5", "-"});
  const ProcessResult result = RunProcess(argv);
  EXPECT_EQ(result.status, 0) << result.err;
  std::vector<std::string> checksums;
  for (const std::string& line : SplitLines(result.out)) {
    if (!line.empty() && line[0] != '#') {
      // The checksum is the field after the last comma; a line with no comma gives npos + 1, which
      // is 0, so the whole line.
      checksums.push_back(line.substr(line.rfind(',') + 1));
    }
  }
  return checksums;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

std::uint64_t DivideHalfEven(std::uint64_t a, std::uint64_t b) {
  std::uint64_t q = a / b;
  const std::uint64_t twice = 2 * (a % b);
  // Rounds up past the half, and on an exact half only from an odd quotient: 5/2 gives 2, 7/2
  // gives 4, 7/3 gives 2.
  if (twice > b || (twice == b && q % 2 == 1)) {
    ++q;
  }
  return q;
}

}  // namespace tunelift::testing

// Helpers for end-to-end tests: a temporary folder that is removed afterwards, and running a
// command with its output captured.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tunelift::testing {

// A fresh folder under the system's temporary folder; removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder, without a separator at its end.
  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct ProcessResult {
  int status = -1;         // exit status; 128 + signal number when a signal ended it
  bool signalled = false;  // a signal ended it (rather than exit)
  std::string out;
  std::string err;
};

// Runs `argv` (no shell) with standard input from /dev/null unless `input` is given, and waits
// for it. `environment` entries ("NAME=value") are added to the current environment. `during`,
// when given, runs on a thread of its own with the process id while the process runs.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& input = {},
                         const std::vector<std::string>& environment = {},
                         const std::function<void(int pid)>& during = {});

// Runs ffmpeg with `arguments` (after "-v error -nostdin -y"); fails the test when it fails.
void Ffmpeg(const std::vector<std::string>& arguments);
// The packet checksums of ffmpeg's framemd5 muxer for `input`, decoding stream selection `map`
// (for example "0:a"): one line per frame, without the header lines. With `everyFrame`, also
// the pictures that share a presentation time, which ffmpeg's frame rate handling would drop.
std::vector<std::string> FrameMd5(const std::string& input, const std::string& map,
                                  bool everyFrame = false);

// The lines of a text, without their line ends.
std::vector<std::string> SplitLines(const std::string& text);

// Writes a new file of `size` bytes holding `pieces` (offset, bytes) and holes elsewhere. False
// when it could not be written or the file system cannot hold it sparsely (tests skip then).
bool WriteSparseFile(
    const std::string& path, std::uint64_t size,
    const std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>>& pieces);

// a / b rounded to the nearest whole number, a half going to the even neighbour.
std::uint64_t DivideHalfEven(std::uint64_t a, std::uint64_t b);

}  // namespace tunelift::testing

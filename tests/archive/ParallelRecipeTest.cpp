// The recipe for several machines, scripts/parallel-archive.sh, run with GNU parallel on this
// machine alone (the login file holds ":").
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/FlvBuilder.h"
#include "tests/support/Workspace.h"

namespace tunelift::testing {
namespace {

namespace fs = std::filesystem;

const std::string kRecipe = std::string(TUNELIFT_SOURCE_DIR) + "/scripts/parallel-archive.sh";

void Put(const std::string& path, const Bytes& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  WriteFileBytes(path, bytes);
}

Bytes AsBytes(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

std::vector<std::string> SortedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream stream(text);
  for (std::string line; std::getline(stream, line);) {
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Every file below `folder`, by its relative path, with its bytes.
std::map<std::string, Bytes> Files(const std::string& folder) {
  std::map<std::string, Bytes> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), folder).string()] = ReadFileBytes(entry.path().string());
    }
  }
  return files;
}

// The login file for this machine alone (":"; "16/:" for 16 runs at a time).
std::string Machines(const TempDir& dir, const std::string& machine) {
  const std::string path = dir / "machines";
  std::ofstream(path) << machine << "\n";
  return path;
}

// Stands in for tunelift-extract [options] -o FOLDER INPUT: copies INPUT to FOLDER/NAME/audio.mp3
// (NAME its bare name without the extension), keeps the options it was given, prints one JSON
// line, and gives status 1 for an empty input and N for an input that reads "exit N".
const char* const kStandIn = R"(#!/usr/bin/env bash
args=("$@"); n=$#
[[ ${args[n-3]} == -o ]] || { echo "stand-in: no -o" >&2; exit 2; }
folder=${args[n-2]} input=${args[n-1]}
line=""
IFS= read -r line <"$input" || true
if [[ $line == "exit "* ]]; then exit "${line#exit }"; fi
name=${input##*/}
mkdir -p "$folder/${name%.*}"
echo "${args[*]:0:n-3}" >"$folder/${name%.*}/options"
status=0
if [[ -s $input ]]; then cp "$input" "$folder/${name%.*}/audio.mp3"; else status=1; fi
printf '{"input": "%s", "status": %d}\n' "$input" "$status"
exit "$status"
)";

class ParallelRecipe : public ::testing::Test {
 protected:
  void SetUp() override {
    standIn_ = dir_ / "stand-in";
    std::ofstream(standIn_) << kStandIn;
    fs::permissions(standIn_, fs::perms::owner_all);
  }

  ProcessResult Recipe(const std::string& tree, const std::string& out,
                       std::vector<std::string> options, const std::string& program,
                       const std::string& machines = ":") {
    std::vector<std::string> argv = {"bash", kRecipe, Machines(dir_, machines), tree, out};
    argv.insert(argv.end(), options.begin(), options.end());
    return RunProcess(argv, "", {"TUNELIFT_EXTRACT=" + program});
  }

  TempDir dir_;
  std::string standIn_;
};

TEST_F(ParallelRecipe, RunsEachFileIntoItsOwnFolderAndMergesTheJsonLines) {
  const std::string tree = dir_ / "tree";
  const std::string out = tree + "/out";  // inside the tree: never searched
  Put(tree + "/top.flv", {1});
  Put(tree + "/a/one.FLV", {2});
  Put(tree + "/a/b/two.flv", {3});
  Put(tree + "/with space/it's $x.flv", {4});
  Put(tree + "/empty.flv", {});
  Put(tree + "/notes.txt", {5});
  Put(out + "/old.flv", {6});
  fs::create_symlink("top.flv", tree + "/link.flv");

  const ProcessResult result = Recipe(tree, out, {"--video", "-y"}, standIn_);
  EXPECT_EQ(result.status, 1) << result.err;  // the empty file's
  EXPECT_EQ(result.out,                       // in the order of the files, whichever run ends first
            "{\"input\": \"" + tree +
                "/a/b/two.flv\", \"status\": 0}\n"
                "{\"input\": \"" +
                tree +
                "/a/one.FLV\", \"status\": 0}\n"
                "{\"input\": \"" +
                tree +
                "/empty.flv\", \"status\": 1}\n"
                "{\"input\": \"" +
                tree +
                "/top.flv\", \"status\": 0}\n"
                "{\"input\": \"" +
                tree + "/with space/it's $x.flv\", \"status\": 0}\n");
  const std::map<std::string, Bytes> expected = {
      {"a/b/two/audio.mp3", {3}},
      {"a/b/two/options", AsBytes("--json --lock-held --video -y\n")},
      {"a/one/audio.mp3", {2}},
      {"top/audio.mp3", {1}},
      {"with space/it's $x/audio.mp3", {4}},
  };
  std::map<std::string, Bytes> files = Files(out);
  for (const auto& [path, bytes] : expected) {
    EXPECT_EQ(files[path], bytes) << path;
  }
  EXPECT_EQ(files.count("empty/audio.mp3"), 0u);
  EXPECT_EQ(files.count("link/audio.mp3"), 0u);  // links are not followed
  EXPECT_EQ(files.count("out/old/audio.mp3"), 0u);
}

TEST_F(ParallelRecipe, TwoFilesWithOneDestinationAreRefusedBeforeAnythingRuns) {
  const std::string tree = dir_ / "tree";
  Put(tree + "/a/clip.flv", {1});
  Put(tree + "/a/clip.FLV", {2});
  Put(tree + "/b.flv", {3});
  const ProcessResult result = Recipe(tree, dir_ / "out", {}, standIn_);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, "parallel-archive: '" + tree + "/a/clip.FLV' and '" + tree +
                            "/a/clip.flv' would both be extracted into '" + dir_ / "out" +
                            "/a/clip/'\n");
  EXPECT_TRUE(Files(dir_ / "out").empty());
}

// The exit status is the first of the runs' statuses in archive mode's order, whatever GNU
// parallel counts (it exits with 101 when more than 100 runs fail).
TEST_F(ParallelRecipe, ExitsWithTheFirstStatusInArchiveModesOrder) {
  struct Case {
    std::vector<std::string> statuses;  // of the files, in their order
    int status;
  };
  const std::vector<Case> cases = {
      {{"5", "1", "0"}, 1}, {{"5", "0"}, 5},      {{"3", "4", "1"}, 4},
      {{"4", "130"}, 130},  {{"2", "3", "5"}, 3}, {std::vector<std::string>(101, "1"), 1},
      {{"0", "0"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.statuses));
    const std::string tree = dir_ / "tree";
    fs::remove_all(tree);
    for (std::size_t i = 0; i < c.statuses.size(); ++i) {
      Put(tree + "/" + std::to_string(i) + ".flv", AsBytes("exit " + c.statuses[i]));
    }
    const ProcessResult result = Recipe(tree, dir_ / "out", {}, standIn_, "16/:");
    EXPECT_EQ(result.status, c.status) << result.err;
  }
}

// One run per destination folder: the script holds the same lock as tunelift-extract -o.
TEST_F(ParallelRecipe, ASecondRunOnTheSameFolderIsRefused) {
  const std::string tree = dir_ / "tree";
  const std::string out = dir_ / "out";
  Put(tree + "/a.flv", {1});
  fs::create_directories(out);
  const int fd = ::open((out + "/.tunelift.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  const ProcessResult refused = Recipe(tree, out, {}, standIn_);
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err, "parallel-archive: another run is writing into the folder '" + out +
                             "' (it holds .tunelift.lock); wait until it ends, or choose another "
                             "folder\n");
  EXPECT_FALSE(fs::exists(out + "/a"));
  ::close(fd);
  EXPECT_EQ(Recipe(tree, out, {}, standIn_).status, 0);
}

// Runs the real tunelift-extract, in archive mode at once and file by file through the recipe.
TEST_F(ParallelRecipe, GivesTheFilesAndJsonLinesOfOneArchiveRun) {
  const std::string tree = dir_ / "tree";
  const Bytes flv = FlvBuilder()
                        .Script(0, {2, 0, 10})
                        .Audio(0, {0x2F, 1, 2, 3})
                        .Video(0, {0x14, 0x00, 0, 0, 0, 10, 8, 0xAB})
                        .Audio(26, {0x2F, 4, 5})
                        .Video(40, {0x24, 0x00, 0, 0, 0, 10, 8, 0xCD})
                        .bytes();
  Put(tree + "/top.flv", flv);
  Put(tree + "/2009/a/clip.FLV", flv);
  Put(tree + "/2009/b/clip.flv", FlvBuilder().Audio(0, {0x2F, 9}).bytes());
  Put(tree + "/2010/not-an-flv.flv", {'n', 'o'});
  const std::vector<std::string> options = {"--audio", "--video", "--timestamps", "-y"};

  const ProcessResult recipe = Recipe(tree, dir_ / "by-recipe", options, TUNELIFT_EXTRACT);
  std::vector<std::string> argv = {TUNELIFT_EXTRACT, "--json"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.insert(argv.end(), {"-o", dir_ / "at-once", tree});
  const ProcessResult atOnce = RunProcess(argv);

  EXPECT_EQ(atOnce.status, 1) << atOnce.err;  // the file that is not an FLV file
  EXPECT_EQ(recipe.status, atOnce.status) << recipe.err;
  // The same lines, each naming its outputs in its own destination.
  std::string recipeAsAtOnce = recipe.out;
  for (std::size_t at = 0;
       (at = recipeAsAtOnce.find(dir_ / "by-recipe/", at)) != std::string::npos;) {
    recipeAsAtOnce.replace(at, (dir_ / "by-recipe/").size(), dir_ / "at-once/");
  }
  // (The recipe's destination of a file at the top of the tree is "OUT/./".)
  const std::string dot = "/./";
  for (std::size_t at = 0; (at = recipeAsAtOnce.find(dot, at)) != std::string::npos;) {
    recipeAsAtOnce.erase(at, dot.size() - 1);
  }
  EXPECT_EQ(SortedLines(recipeAsAtOnce), SortedLines(atOnce.out));
  EXPECT_EQ(SortedLines(recipe.out).size(), 4u);
  EXPECT_EQ(Files(dir_ / "by-recipe"), Files(dir_ / "at-once"));
  EXPECT_EQ(Files(dir_ / "at-once").count("2009/a/clip/video.avi"), 1u);
}

}  // namespace
}  // namespace tunelift::testing

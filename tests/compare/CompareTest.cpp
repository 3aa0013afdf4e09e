// tunelift-extract of another build against this one, byte for byte: the Windows build under
// Wine (TUNELIFT_EXTRACT_UNDER_TEST, started through the words of TUNELIFT_EXTRACT_RUNNER, such
// as "timeout 300 wine") and this Linux build, on the same inputs, give the same exit status, the
// same standard output and error (paths compared with '/' for '\') and the same files, name for
// name and byte for byte. The Linux program runs from a folder of its own without its plugins,
// which the Windows build lacks (Debian has no libavformat for MinGW): both then say that the
// plugin could not be loaded, in their own words after "loaded:".
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/FlvBuilder.h"
#include "tests/support/Workspace.h"

namespace tunelift::testing {
namespace {

namespace fs = std::filesystem;

// Names in Latin letters with marks and a sign, in CJK characters, and in emoji.
const std::string kLatin = "\u00DCn\u00EFc\u00F8d\u00E9 \u20AC";
const std::string kLatinFolder = "\u00DC \u00E9t\u00E9";
const std::string kCjkFolder = "\u51FA\u529B";
const std::string kEmojiFolder = "\U0001F4C1";

// The program under test and the words that start it; empty when none is named.
std::vector<std::string> ProgramUnderTest() {
  const char* program = std::getenv("TUNELIFT_EXTRACT_UNDER_TEST");
  if (program == nullptr || *program == '\0') {
    return {};
  }
  std::vector<std::string> words;
  if (const char* runner = std::getenv("TUNELIFT_EXTRACT_RUNNER")) {
    std::istringstream in(runner);
    for (std::string word; in >> word;) {
      words.push_back(word);
    }
  }
  words.emplace_back(program);
  return words;
}

// Runs `program` with `arguments` in the folder `cwd`, standard input from `input`.
ProcessResult RunIn(const std::string& cwd, std::vector<std::string> program,
                    const std::vector<std::string>& arguments, const std::string& input = {}) {
  std::vector<std::string> argv = {"sh", "-c", "cd \"$0\" && exec \"$@\"", cwd};
  argv.insert(argv.end(), program.begin(), program.end());
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return RunProcess(argv, input);
}

// Text of the other build as this one would write it: its separator '\' as '/', the reason of a
// plugin that could not be loaded left out, and Wine's own lines dropped. In JSON a separator is
// "\\\\" in a file name (a lossless name doubles each backslash, which JSON escapes again) and
// "\\" in a message's text; elsewhere it is one '\'.
std::string Comparable(const std::string& text, bool json) {
  const std::vector<std::string> separators =
      json ? std::vector<std::string>{"\\\\\\\\", "\\\\"} : std::vector<std::string>{"\\"};
  std::string slashes;
  for (std::size_t at = 0; at < text.size();) {
    const auto separator =
        std::find_if(separators.begin(), separators.end(), [&](const std::string& candidate) {
          return text.compare(at, candidate.size(), candidate) == 0;
        });
    if (separator != separators.end()) {
      slashes += '/';
      at += separator->size();
    } else {
      slashes += text[at++];
    }
  }
  slashes = std::regex_replace(slashes, std::regex("(could not be loaded): [^\n\"]*"), "$1: ...");
  std::string kept;
  for (const std::string& line : SplitLines(slashes)) {
    if (!std::regex_search(line, std::regex("^([0-9a-f]{4}:(err|fixme|warn):|wine: )"))) {
      kept += line + "\n";
    }
  }
  return kept;
}

// Every file below `folder`: its path relative to it ('/'-separated) and its bytes; folders too,
// as "name/" without bytes.
std::map<std::string, std::string> Tree(const std::string& folder) {
  std::map<std::string, std::string> tree;
  if (!fs::exists(folder)) {
    return tree;
  }
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    const std::string relative = fs::relative(entry.path(), folder).generic_string();
    if (entry.is_directory()) {
      tree[relative + "/"] = "";
    } else {
      const Bytes bytes = ReadFileBytes(entry.path().string());
      tree[relative] = std::string(bytes.begin(), bytes.end());
      if (entry.path().filename() == ".tunelift.json") {
        // A manifest holds the file's JSON (its messages name paths) and the input's time, which
        // Windows keeps in steps of 100 ns: the same to those steps.
        tree[relative] = std::regex_replace(Comparable(tree[relative], true),
                                            std::regex(R"("modifiedNs":(-?[0-9]+)[0-9]{2})"),
                                            R"("modifiedNs":$1..)");
      }
    }
  }
  return tree;
}

// The names in two trees that differ, for the message.
std::string Differences(const std::map<std::string, std::string>& a,
                        const std::map<std::string, std::string>& b) {
  std::string text;
  for (const auto& [name, bytes] : a) {
    const auto other = b.find(name);
    if (other == b.end()) {
      text += "  only Linux: " + name + "\n";
    } else if (other->second != bytes) {
      text += "  differs: " + name + " (" + std::to_string(bytes.size()) + " and " +
              std::to_string(other->second.size()) + " bytes)\n";
    }
  }
  for (const auto& [name, bytes] : b) {
    if (!a.contains(name)) {
      text += "  only under test: " + name + "\n";
    }
  }
  return text;
}

struct Command {
  std::vector<std::string> arguments;
  std::string input;  // a file of ../in whose bytes go to standard input; empty: none
};

struct Case {
  const char* name;
  std::vector<Command> commands;  // run one after the other in the same folder
  // Runs between the commands in each folder (archive mode's resume: outputs taken away).
  void (*between)(const std::string& folder) = nullptr;
  // The count of video frames is left out: without the MP4 writer, the frames of H.264 counted
  // before its failure vary from run to run on either system.
  bool framesVary = false;
};

// The JSON without the value of "videoFrames".
std::string WithoutFrameCount(const std::string& json) {
  return std::regex_replace(json, std::regex(R"("videoFrames": "[^"]*")"), R"("videoFrames": "?")");
}

// A case by its name in the test's messages.
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

class Compare : public ::testing::TestWithParam<Case> {
 protected:
  static void SetUpTestSuite() {
    if (ProgramUnderTest().empty()) {
      return;
    }
    shared_ = new TempDir;
    const std::string in = *shared_ / "in";
    fs::create_directories(in + "/tree/sub");
    MakeInputs(in);
    // The Linux program without its plugins beside it.
    fs::create_directories(*shared_ / "linux-bin");
    linux_ = *shared_ / "linux-bin/tunelift-extract";
    fs::copy_file(TUNELIFT_EXTRACT, linux_);
  }
  static void TearDownTestSuite() {
    delete shared_;
    shared_ = nullptr;
  }

  static void MakeInputs(const std::string& in) {
    const std::vector<std::string> picture = {"-f", "lavfi", "-i",
                                              "testsrc=size=64x48:rate=10:duration=1"};
    const auto tone = [](int rate) {
      return std::vector<std::string>{
          "-f", "lavfi", "-i", "sine=frequency=440:duration=1:sample_rate=" + std::to_string(rate)};
    };
    const auto make = [&](const std::string& name, bool video, int rate,
                          const std::vector<std::string>& codecs) {
      std::vector<std::string> arguments;
      if (video) {
        arguments.insert(arguments.end(), picture.begin(), picture.end());
      }
      const std::vector<std::string> audio = tone(rate);
      arguments.insert(arguments.end(), audio.begin(), audio.end());
      arguments.insert(arguments.end(), codecs.begin(), codecs.end());
      arguments.push_back(in + "/" + name);
      Ffmpeg(arguments);
    };
    make("mp3-h263.flv", true, 44100, {"-c:v", "flv", "-c:a", "libmp3lame"});
    make("adpcm-screen.flv", true, 22050, {"-c:v", "flashsv", "-c:a", "adpcm_swf"});
    make("nellymoser-screen2.flv", true, 22050, {"-c:v", "flashsv2", "-c:a", "nellymoser"});
    make("pcm-h264.flv", true, 44100,
         {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le"});
    make("pcm8.flv", false, 11025, {"-c:a", "pcm_u8"});
    make("alaw.flv", false, 8000, {"-c:a", "pcm_alaw"});
    make("mulaw.flv", false, 8000, {"-c:a", "pcm_mulaw"});
    make("aac.flv", false, 44100, {"-c:a", "aac"});
    make("speex.flv", false, 16000, {"-c:a", "libspeex"});
    // VP6 and VP6 with alpha, which no encoder of Debian's ffmpeg writes: tags by hand (the
    // program copies frames; it reads no more than their headers).
    for (const auto& [name, codec] : {std::pair{"vp6.flv", 4}, std::pair{"vp6-alpha.flv", 5}}) {
      FlvBuilder flv;
      for (int i = 0; i < 12; ++i) {
        const auto frameByte = static_cast<std::uint8_t>((i % 6 == 0 ? 0x10 : 0x20) | codec);
        Bytes body = Concat({frameByte, 0x00}, codec == 5 ? Bytes{0x00, 0x00, 0x07} : Bytes{});
        body = Concat(body, {0x31, 0x32, 0x33, 10, 8});
        body = Concat(body, Counting(40 + static_cast<std::size_t>(i), 0x60));
        flv.Video(i * 40, body);
      }
      WriteBytes(in + "/" + name, flv.bytes());
    }
    // Damaged (bytes that are no tags in the middle) and cut short.
    const Bytes whole = ReadFileBytes(in + "/mp3-h263.flv");
    Bytes damaged = whole;
    const Bytes junk(777, 0xEE);
    damaged.insert(damaged.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2), junk.begin(),
                   junk.end());
    WriteBytes(in + "/damaged.flv", damaged);
    WriteBytes(
        in + "/cut.flv",
        Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() * 3 / 5)));
    // Names in several scripts.
    fs::copy_file(in + "/mp3-h263.flv", in + "/" + kLatin + ".flv");
    fs::copy_file(in + "/aac.flv", in + "/\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.flv");
    fs::copy_file(in + "/vp6.flv", in + "/\xF0\x9F\x8E\xB5\xF0\x9F\x8E\xB6.flv");
    // A tree for archive mode.
    for (const char* name : {"mp3-h263.flv", "speex.flv", "damaged.flv", "mulaw.flv"}) {
      fs::copy_file(in + "/" + name, in + "/tree/" + name);
    }
    fs::copy_file(in + "/aac.flv", in + "/tree/sub/\xE6\x97\xA5\xE6\x9C\xAC.flv");
    fs::copy_file(in + "/vp6.flv", in + "/tree/sub/\xF0\x9F\x8E\xB5.flv");
    MakeSparse(in + "/sparse.flv");
  }

  // Past 4 GiB: the tags start at 3.75 GiB (the header's data offset), 20 tags of 16 MiB that no
  // section takes follow, and six MP3 tags after them, beyond 4 GiB; all but the tag headers is
  // a hole.
  static void MakeSparse(const std::string& path) {
    constexpr std::uint64_t kDataOffset = 0xF0000000;
    std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> pieces;
    pieces.push_back({0, {'F', 'L', 'V', 1, 5, 0xF0, 0, 0, 0}});
    std::uint64_t at = kDataOffset + 4;  // after the first size field (0)
    for (int i = 0; i < 20; ++i) {
      pieces.push_back(
          {at, {0x28, 0xFF, 0xFF, 0xFF, 0, 0, static_cast<std::uint8_t>(i), 0, 0, 0, 0}});
      at += 11 + 0xFFFFFF;
      pieces.push_back({at, {0x01, 0x00, 0x00, 0x0A}});  // 0xFFFFFF + 11
      at += 4;
    }
    FlvBuilder tags;
    for (int i = 0; i < 6; ++i) {
      tags.Audio(1000 + i * 26, Concat({0x2F}, Counting(400, static_cast<std::uint8_t>(i))));
    }
    const Bytes& built = tags.bytes();
    pieces.push_back({at, Bytes(built.begin() + 9 + 4, built.end())});  // after header and field
    at += built.size() - 13;
    sparseOk_ = WriteSparseFile(path, at, pieces);
  }

  static void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }

  static TempDir* shared_;
  static std::string linux_;
  static bool sparseOk_;
};

TempDir* Compare::shared_ = nullptr;
std::string Compare::linux_;
bool Compare::sparseOk_ = false;

TEST_P(Compare, SameStatusMessagesAndBytes) {
  const std::vector<std::string> underTest = ProgramUnderTest();
  if (underTest.empty()) {
    GTEST_SKIP() << "TUNELIFT_EXTRACT_UNDER_TEST names no other build's tunelift-extract "
                    "(scripts/test-windows.sh sets it to the Windows build under Wine)";
  }
  const Case& c = GetParam();
  if (std::string(c.name) == "SparseBeyond4GiB" && !sparseOk_) {
    GTEST_SKIP() << "the file system cannot hold a sparse file of 4.3 GiB here";
  }
  const std::string base = *shared_ / c.name;
  const std::string linuxFolder = base + "/linux";
  const std::string otherFolder = base + "/other";
  // A single file's FOLDER must exist; archive mode makes its own.
  for (const std::string& folder : {linuxFolder, otherFolder}) {
    fs::create_directories(folder + "/out");
    fs::create_directories(folder + "/" + kLatinFolder);
    fs::create_directories(folder + "/" + kCjkFolder);
    fs::create_directories(folder + "/" + kEmojiFolder);
  }
  for (std::size_t i = 0; i < c.commands.size(); ++i) {
    const Command& command = c.commands[i];
    std::string input;
    if (!command.input.empty()) {
      const Bytes bytes = ReadFileBytes(*shared_ / "in/" + command.input);
      input.assign(bytes.begin(), bytes.end());
    }
    const ProcessResult linux = RunIn(linuxFolder, {linux_}, command.arguments, input);
    const ProcessResult other = RunIn(otherFolder, underTest, command.arguments, input);
    SCOPED_TRACE("command " + std::to_string(i + 1) + " of " + c.name);
    EXPECT_EQ(other.status, linux.status) << other.err;
    if (c.framesVary) {
      EXPECT_EQ(WithoutFrameCount(Comparable(other.out, true)),
                WithoutFrameCount(Comparable(linux.out, true)));
    } else {
      EXPECT_EQ(Comparable(other.out, true), Comparable(linux.out, true));
    }
    EXPECT_EQ(Comparable(other.err, false), Comparable(linux.err, false));
    const auto linuxTree = Tree(linuxFolder);
    const auto otherTree = Tree(otherFolder);
    EXPECT_TRUE(linuxTree == otherTree) << Differences(linuxTree, otherTree);
    EXPECT_FALSE(linuxTree.empty() && linux.status == 0);
    if (c.between != nullptr && i + 1 < c.commands.size()) {
      c.between(linuxFolder);
      c.between(otherFolder);
    }
  }
}

const std::vector<std::string> kEvery = {"-q", "--json", "--video", "--timestamps"};
const std::vector<std::string> kEveryCodec = {"-q", "--json", "--video", "--timestamps",
                                              "--all-codecs"};

std::vector<std::string> With(std::vector<std::string> options,
                              const std::vector<std::string>& more) {
  options.insert(options.end(), more.begin(), more.end());
  return options;
}

Command Single(const std::string& input, const std::vector<std::string>& options = kEveryCodec) {
  return {With(options, {"../../in/" + input, "out"}), {}};
}

// Archive mode's resume: the outputs of one file and the folder of another are taken away.
void TakeAwayOutputs(const std::string& folder) {
  fs::remove(folder + "/out/speex/audio.ogg");
  fs::remove_all(folder + "/out/sub/\xE6\x97\xA5\xE6\x9C\xAC");
}

const Command kArchive = {{"-q", "--json", "--video", "--timestamps", "--all-codecs", "-j", "2",
                           "-o", "out", "../../in/tree"},
                          {}};

INSTANTIATE_TEST_SUITE_P(
    Cases, Compare,
    ::testing::Values(
        Case{"Mp3H263", {Single("mp3-h263.flv", kEvery)}},
        Case{"Mp3H263AllCodecs", {Single("mp3-h263.flv")}},
        Case{"AdpcmScreenVideo", {Single("adpcm-screen.flv")}},
        Case{"AdpcmWithoutAllCodecs", {Single("adpcm-screen.flv", kEvery)}},
        Case{"NellymoserScreenVideo2", {Single("nellymoser-screen2.flv")}},
        Case{"PcmH264", {Single("pcm-h264.flv")}, nullptr, true},
        Case{"Pcm8", {Single("pcm8.flv")}}, Case{"Alaw", {Single("alaw.flv")}},
        Case{"Mulaw", {Single("mulaw.flv")}}, Case{"Aac", {Single("aac.flv")}},
        Case{"Speex", {Single("speex.flv")}}, Case{"Vp6", {Single("vp6.flv")}},
        Case{"Vp6Alpha", {Single("vp6-alpha.flv")}}, Case{"Damaged", {Single("damaged.flv")}},
        Case{"Cut", {Single("cut.flv")}},
        Case{"StandardInput", {{With(kEveryCodec, {"-", "out"}), "damaged.flv"}}},
        Case{"Latin", {{With(kEvery, {"../../in/" + kLatin + ".flv", kLatinFolder}), {}}}},
        Case{"Cjk",
             {{With(kEveryCodec, {"../../in/\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.flv", kCjkFolder}),
               {}}}},
        Case{"Emoji",
             {{With(kEvery, {"../../in/\xF0\x9F\x8E\xB5\xF0\x9F\x8E\xB6.flv", kEmojiFolder}), {}}}},
        Case{"ExistingOutputsKept",
             {Single("mp3-h263.flv", kEvery), Single("aac.flv", With(kEvery, {"-n"}))}},
        Case{"SparseBeyond4GiB", {Single("sparse.flv", kEvery)}},
        Case{"ArchiveWithResume", {kArchive, kArchive}, TakeAwayOutputs}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tunelift::testing

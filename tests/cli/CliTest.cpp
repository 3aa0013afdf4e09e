// tunelift-extract end to end: options, messages on standard error, the JSON display, the exit
// status, and real streams made by ffmpeg.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/BlockFile.h"
#include "tests/support/FlvBuilder.h"
#include "tests/support/Json.h"
#include "tests/support/Workspace.h"

namespace tunelift::testing {
namespace {

// The last line of standard error whenever the input cannot be opened. The cases in
// InputThatCannotBeOpenedExitsOne expect it after a more specific reason, or alone for text.flv.
const std::string kOpenFailed =
    "Error: There was a problem opening the FLV file. Process aborted.\n";
// Kept with its \r\n: Box drops the \r for standard error, but the JSON "text" field in
// JsonHoldsTheFinalDisplay is compared against this string unchanged.
const std::string kNotMp3 =
    "The audio track is not MP3. This version of the application can only extract MP3 data.\r\n"
    "Strandel is switching audio to Dummy Mode (skips audio extract process).";

// The program path is put first, so callers list only options and operands. Standard input
// defaults to empty, which OverwriteNeedsConsent relies on to show that an empty answer means no.
ProcessResult Extract(std::vector<std::string> arguments, const std::string& input = {}) {
  arguments.insert(arguments.begin(), TUNELIFT_EXTRACT);
  return RunProcess(arguments, input);
}

// A message box as the program writes it to standard error.
std::string Box(const std::string& title, const std::string& text, const char* answer = nullptr) {
  // Builds "title: text" plus a newline, then the answer line if one is given. Example:
  // Box("Warning", "a\r\nb", "no") gives "Warning: a\nb\nno\n".
  std::string out = title + ": ";
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only a \r directly followed by \n is dropped; a lone \r, or one at the very end of the text,
    // is kept.
    if (text[i] != '\r' || i + 1 == text.size() || text[i + 1] != '\n') {
      out += text[i];
    }
  }
  out += '\n';
  // Questions carry their answer ("yes" or "no") on a line of its own; plain messages pass nullptr
  // and have no second line.
  if (answer != nullptr) {
    out += answer;
    out += '\n';
  }
  return out;
}

// The overwrite warning. The path is inserted verbatim, so callers pass it exactly as the program
// prints it: the folder as given, then "/audio.mp3".
std::string Question(const std::string& path) {
  return "Existe un problema al crear  el archivo audio " + path +
         ".\r\n\r\n\xC2\xBF Quiere sobreescribir este archivo ?";
}

// The error that follows a "yes" answer when the audio file still cannot be opened for writing.
std::string CannotCreate(const std::string& path) {
  return "The audio file " + path +
         " can not be created or opened in Write mode.\r\nThe application will switch to Dummy "
         "mode for the audio section.";
}

// One tag as ParseFlv sees it: the type byte (counted as 8 for audio and 9 for video below) and
// the body without its 11-byte header or trailing 4-byte size.
struct FlvTag {
  int type;
  Bytes body;
};

// The tags of an FLV file, read independently of the program.
std::vector<FlvTag> ParseFlv(const Bytes& file) {
  // Files shorter than the 9-byte header give no tags at all.
  std::vector<FlvTag> tags;
  if (file.size() < 9) {
    return tags;
  }
  // Bytes 5..8 hold the big-endian header length, and 4 more skip the first previous-tag-size
  // field. Example: a header length of 9 puts the first tag at 13.
  std::size_t pos = (std::size_t{file[5]} << 24 | std::size_t{file[6]} << 16 |
                     std::size_t{file[7]} << 8 | file[8]) +
                    4;
  // Stops once fewer than 11 bytes, one tag header, remain, so a trailing partial header is
  // ignored.
  while (pos + 11 <= file.size()) {
    const std::size_t size =
        std::size_t{file[pos + 1]} << 16 | std::size_t{file[pos + 2]} << 8 | file[pos + 3];
    // The 24-bit body size comes from bytes 1..3; a body claimed past the end of the file is
    // clipped to the bytes that exist.
    const std::size_t end = std::min(pos + 11 + size, file.size());
    tags.push_back({file[pos], Bytes(file.begin() + static_cast<std::ptrdiff_t>(pos + 11),
                                     file.begin() + static_cast<std::ptrdiff_t>(end))});
    // Skips the header, the body and the 4-byte previous-tag-size field; a clipped tag pushes pos
    // beyond the file, which ends the loop.
    pos += 11 + size + 4;
  }
  return tags;
}

// The bytes the program must write to audio.mp3: every audio tag's body after its first byte, in
// file order. Audio tags with one byte or none add nothing.
Bytes AudioPayloads(const std::vector<FlvTag>& tags) {
  Bytes all;
  for (const FlvTag& tag : tags) {
    if (tag.type == 8 && tag.body.size() > 1) {
      all.insert(all.end(), tag.body.begin() + 1, tag.body.end());
    }
  }
  return all;
}

int CountTags(const std::vector<FlvTag>& tags, int type) {
  int count = 0;
  for (const FlvTag& tag : tags) {
    count += tag.type == type ? 1 : 0;
  }
  return count;
}

// A small FLV with audio, VP6 video and script tags.
Bytes SmallFlv() {
  // Audio payloads {1,2,3} and {4,5} after the 0x2F byte, so audio.mp3 must be exactly
  // {1,2,3,4,5}. There are two audio tags, one video tag and one script tag in all.
  return FlvBuilder()
      .Script(0, {2, 0, 10})
      .Audio(0, {0x2F, 1, 2, 3})
      .Video(0, {0x14, 0x00, 0, 0, 0, 10, 8, 0xAB})
      .Audio(26, {0x2F, 4, 5})
      .bytes();
}

bool Exists(const std::string& path) {
  return std::filesystem::exists(path);
}

// Each case has ffmpeg make a real FLV. The program's JSON tag counts must match ParseFlv's
// independent count, and only the MP3 case may write audio.
TEST(CliTest, RealStreamsGiveTheSourceAudioFrames) {
  const std::vector<std::string> sine = {"-f", "lavfi", "-i",
                                         "sine=frequency=440:sample_rate=22050:duration=1"};
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    const char* codec;
  } cases[] = {
      {"h263 and mp3",
       {"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25:duration=1", "-f", "lavfi", "-i",
        "sine=frequency=440:sample_rate=44100:duration=1", "-c:v", "flv1", "-c:a", "libmp3lame"},
       "\"MP3\""},
      {"mp3 alone", {"-c:a", "libmp3lame"}, "\"MP3\""},
      {"nellymoser", {"-ac", "1", "-c:a", "nellymoser"}, "\"Nellymoser\""},
      {"adpcm", {"-c:a", "adpcm_swf"}, "\"ADPCM\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string flv = dir / "in.flv";
    std::vector<std::string> arguments = c.arguments;
    // All single-codec cases have fewer than six arguments and need the sine input put in front;
    // the h263 case brings its own two inputs.
    if (c.arguments.size() < 6) {
      arguments.insert(arguments.begin(), sine.begin(), sine.end());
    }
    arguments.push_back(flv);
    Ffmpeg(arguments);
    const std::vector<FlvTag> tags = ParseFlv(ReadFileBytes(flv));
    ASSERT_GT(CountTags(tags, 8), 3);

    // Selects the expectations: status 0 and a written file for MP3, status 3 and a refusal for
    // the rest.
    const bool mp3 = std::string(c.codec) == "\"MP3\"";
    const ProcessResult result = Extract({"--json", flv, dir.path()});
    EXPECT_EQ(result.status, mp3 ? 0 : 3) << result.err;  // audio asked for and refused: 3
    EXPECT_EQ(JsonValue(result.out, "audioCodec"), c.codec);
    EXPECT_EQ(JsonValue(result.out, "tagAudio"), '"' + std::to_string(CountTags(tags, 8)) + '"');
    EXPECT_EQ(JsonValue(result.out, "tagVideo"), '"' + std::to_string(CountTags(tags, 9)) + '"');
    EXPECT_EQ(JsonValue(result.out, "tagTotal"), '"' + std::to_string(tags.size()) + '"');
    EXPECT_EQ(JsonValue(result.out, "progress"), "100");
    EXPECT_FALSE(Exists(dir / "video.avi"));
    if (mp3) {
      EXPECT_EQ(result.err, "");
      // Byte equality with the raw payloads, and then the decoded frames from FrameMd5 of output
      // and input must also agree, so the file plays as the source audio.
      EXPECT_EQ(ReadFileBytes(dir / "audio.mp3"), AudioPayloads(tags));
      const std::vector<std::string> frames = FrameMd5(dir / "audio.mp3", "0:a");
      EXPECT_GT(frames.size(), 3u);
      EXPECT_EQ(frames, FrameMd5(flv, "0:a"));
    } else {
      // Every one of these codecs goes to audio.wav with --all-codecs; a note says so.
      EXPECT_EQ(result.err,
                Box("Error", kNotMp3) +
                    "note: the audio was refused; --all-codecs would write it to audio.wav\n");
      EXPECT_FALSE(Exists(dir / "audio.mp3"));
    }
  }
}

// An FLV with one script tag and one audio tag that the program refuses as not MP3. The whole JSON
// display is compared, including the keys present even when empty.
TEST(CliTest, JsonHoldsTheFinalDisplay) {
  TempDir dir;
  WriteFileBytes(dir / "in.flv", FlvBuilder(4).Script(0, {1}).Audio(0, {0x52, 1, 2}).bytes());
  const ProcessResult result = Extract({"--json", dir / "in.flv"});
  EXPECT_EQ(result.status, 3);  // the audio was asked for and refused
  // Every key in its place and order.
  const Json expected = {
      {"hasVideo", false},
      {"hasAudio", true},
      {"tagTotal", "2"},
      {"tagVideo", "0"},
      {"tagAudio", "1"},
      {"tagScript", "1"},
      {"audioCodec", "Nellymoser 8kHz mono"},
      {"audioFormat", "5.5 kHz, 16 Bit, Mono"},
      {"videoCodec", ""},
      {"videoFormat", ""},
      {"videoFrames", ""},
      {"progressText", "Extraccion Finalizada"},
      {"progress", 100},
      {"messages", {{{"title", "Error"}, {"text", kNotMp3}, {"answer", nullptr}}}},
      {"damage", {{"places", 0}, {"bytes", 0}, {"stretches", Json::array()}}},
      // The refused audio: what --all-codecs would do with it.
      {"notes",
       {{{"id", "all-codecs"},
         {"text", "the audio was refused; --all-codecs would write it to audio.wav"}}}},
      {"outputs", Json::array()},  // nothing was written
      {"input", dir / "in.flv"},
      {"status", 3},
  };
  // Compared as parsed JSON, and the parsed document is printed on failure to show the difference.
  EXPECT_EQ(ParseJson(result.out), expected) << result.out;
  EXPECT_EQ(result.err, Box("Error", kNotMp3) +
                            "note: the audio was refused; --all-codecs would write it to "
                            "audio.wav\n");

  // A run with video: the video captions and a question answered on the command line.
  WriteFileBytes(dir / "audio.mp3", {0x55});
  // audio.mp3 already exists (written just above), so the run asks before overwriting; -n declines
  // on the command line and the run still exits 0.
  WriteFileBytes(dir / "av.flv", SmallFlv());
  const ProcessResult both = Extract({"--json", "--video", "-n", dir / "av.flv", dir.path()});
  EXPECT_EQ(both.status, 0);
  EXPECT_EQ(JsonValue(both.out, "hasVideo"), "true");
  EXPECT_EQ(JsonValue(both.out, "videoCodec"), "\"On2 VP6\"");
  EXPECT_EQ(JsonValue(both.out, "videoFormat"), "\"160x128\"");
  EXPECT_EQ(JsonValue(both.out, "videoFrames"), "\"1 K, 0 I\"");
  EXPECT_EQ(JsonValue(both.out, "audioFormat"), "\"44.100 Hz, 16 Bit, Stereo\"");
  const Json question = {
      {"title", "Warning"}, {"text", Question(dir / "audio.mp3")}, {"answer", "no"}};
  const Json messages = ParseJson(both.out)["messages"];
  // The question is searched for rather than indexed, so other messages may come before or after
  // it.
  EXPECT_NE(std::find(messages.begin(), messages.end(), question), messages.end()) << both.out;
  // The declined audio.mp3 is none of the run's files; the folder as given, then the name.
  EXPECT_EQ(ParseJson(both.out)["outputs"], Json::array({dir.path() + "/video.avi"}));
  // With -y all three files are written. The folder is given with a trailing separator, yet the
  // listed paths have a single separator before each name.
  const ProcessResult all =
      Extract({"--json", "--video", "--timestamps", "-y", dir / "av.flv", dir.path() + "/"});
  EXPECT_EQ(ParseJson(all.out)["outputs"],
            Json::array({dir / "audio.mp3", dir / "video.avi", dir / "timestamps.txt"}));
}

TEST(CliTest, DefaultsWriteAudioAloneIntoTheFolderOfTheInput) {
  TempDir dir;
  WriteFileBytes(dir / "in.flv", SmallFlv());
  // A relative input path: the folder is that of the absolute path.
  const std::string relative =
      std::filesystem::relative(dir / "in.flv", std::filesystem::current_path()).string();
  // Guards the premise: if the temporary folder gave an absolute path, the test would not exercise
  // relative input.
  ASSERT_NE(relative.front(), '/');
  const ProcessResult result = Extract({relative});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  // The default run writes only the audio, next to the input, from SmallFlv's payloads.
  EXPECT_EQ(ReadFileBytes(dir / "audio.mp3"), (Bytes{1, 2, 3, 4, 5}));
  EXPECT_FALSE(Exists(dir / "video.avi"));
  EXPECT_FALSE(Exists(dir / "timestamps.txt"));

  // A folder without a separator at its end; the other two sections.
  ASSERT_TRUE(std::filesystem::create_directory(dir / "out"));
  const ProcessResult others =
      Extract({"--no-audio", "--video", "--timestamps", "-q", dir / "in.flv", dir / "out"});
  EXPECT_EQ(others.status, 0) << others.err;
  EXPECT_FALSE(Exists(dir / "out/audio.mp3"));
  EXPECT_TRUE(Exists(dir / "out/video.avi"));
  // A header line and one "0" line, both ending in \r\n, matching SmallFlv's single video tag at
  // time 0.
  EXPECT_EQ(ReadFileBytes(dir / "out/timestamps.txt"),
            (Bytes{'#', ' ', 't', 'i', 'm', 'e', 'c', 'o',  'd',  'e', ' ',  'f', 'o',
                   'r', 'm', 'a', 't', ' ', 'v', '2', '\r', '\n', '0', '\r', '\n'}));
}

TEST(CliTest, HelpAndVersion) {
  const ProcessResult help = Extract({"--help"});
  EXPECT_EQ(help.status, 0);
  // rfind(prefix, 0) == 0 is a prefix test: only the first line of the help text is fixed.
  EXPECT_EQ(help.out.rfind("Usage: tunelift-extract [options] INPUT [FOLDER]\n", 0), 0u);
  const ProcessResult version = Extract({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("tunelift-extract ") + TUNELIFT_VERSION + "\n");
}

// Each case must exit 2 with an empty standard output, even with --json. Only the start of
// standard error is compared; an empty input string counts as no input.
TEST(CliTest, UsageErrorsExitTwo) {
  TempDir dir;
  const std::string flv = dir / "in.flv";
  WriteFileBytes(flv, SmallFlv());
  const struct {
    std::vector<std::string> arguments;
    std::string err;  // a prefix of standard error
  } cases[] = {
      {{}, "tunelift-extract: no input file given\n"},
      {{"--bogus", flv}, "tunelift-extract: unknown option --bogus\n"},
      {{flv, dir.path(), "extra"}, "tunelift-extract: too many arguments\n"},
      {{"-y", "-n", flv}, "tunelift-extract: --yes and --no exclude each other\n"},
      {{""}, "tunelift-extract: no input file given\n"},
      {{"--json", "--no-audio", flv},
       "Error: You must choose at least one of the parts needed to extract.\n"},
      {{"--json", flv, ""}, "Error: Please choose a destination folder first!\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const ProcessResult result = Extract(c.arguments);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err.rfind(c.err, 0), 0u) << result.err;
    EXPECT_EQ(result.out, "");
  }
  // None of the refused runs may have written audio, though flv is a valid input.
  EXPECT_FALSE(Exists(dir / "audio.mp3"));
}

TEST(CliTest, InputThatCannotBeOpenedExitsOne) {
  TempDir dir;
  // Thirteen bytes that the program refuses without any system error, so only kOpenFailed is
  // printed.
  WriteFileBytes(dir / "text.flv", {'f', 'l', 'v', 1, 5, 0, 0, 0, 9, 0, 0, 0, 0});
  WriteFileBytes(dir / "v2.flv", FlvBuilder(5, 2).Audio(0, {0x2F, 1}).bytes());
  const struct {
    std::string input;
    std::string err;
  } cases[] = {
      // A file that cannot be opened: the reason, named as the system names it, comes first.
      {dir / "missing.flv",
       "tunelift-extract: " + dir / "missing.flv" + ": No such file or directory\n" + kOpenFailed},
      {dir / "text.flv", kOpenFailed},
      {dir.path(), "tunelift-extract: " + dir.path() + ": Is a directory\n" + kOpenFailed},
      {dir / "v2.flv",
       "Error: The FLV version of this file is not supported. Aborted.\n" + kOpenFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const ProcessResult result = Extract({c.input, dir.path()});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, c.err);
  }
  // With --json the display is still printed after a failure to open, showing the state at the
  // start: no progress, no audio, and the open failure as the last message.
  const ProcessResult json = Extract({"--json", dir / "v2.flv", dir.path()});
  EXPECT_EQ(json.status, 1);
  EXPECT_EQ(JsonValue(json.out, "progress"), "0");
  EXPECT_EQ(JsonValue(json.out, "progressText"), "\"\"");
  EXPECT_EQ(JsonValue(json.out, "hasAudio"), "false");
  const Json messages = ParseJson(json.out)["messages"];
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(),
            (Json{{"title", "Error"},
                  {"text", "There was a problem opening the FLV file. Process aborted."},
                  {"answer", nullptr}}));
  EXPECT_FALSE(Exists(dir / "audio.mp3"));
}

TEST(CliTest, FolderThatCannotTakeTheFileExitsThree) {
  TempDir dir;
  WriteFileBytes(dir / "in.flv", SmallFlv());
  WriteFileBytes(dir / "plain", {1});
  // A regular file and a missing path as the folder. Both make the overwrite question appear, then
  // fail to create the file once the user consents.
  for (const std::string& folder : {dir / "plain", dir / "missing"}) {
    const std::string path = folder + "/audio.mp3";
    // Without -y, standard input is empty, so the question is answered "no" and no create error
    // follows.
    for (bool yes : {false, true}) {
      SCOPED_TRACE(folder + (yes ? " -y" : ""));
      std::vector<std::string> arguments = {"--json", dir / "in.flv", folder};
      if (yes) {
        arguments.insert(arguments.begin(), "-y");
      }
      const ProcessResult result = Extract(arguments);
      EXPECT_EQ(result.status, 3);
      std::string err = Box("Warning", Question(path), yes ? "yes" : "no");
      if (yes) {
        err += Box("Error", CannotCreate(path));
      }
      EXPECT_EQ(result.err, err);
      // The run itself went to the end.
      EXPECT_EQ(JsonValue(result.out, "progressText"), "\"Extraccion Finalizada\"");
      EXPECT_EQ(JsonValue(result.out, "tagAudio"), "\"2\"");
      EXPECT_EQ(JsonValue(result.out, "outputs"), "[]");
    }
  }
  // The regular file used as a folder must be left as it was.
  EXPECT_EQ(ReadFileBytes(dir / "plain"), Bytes{1});
}

TEST(CliTest, DeviceThatFillsUpExitsThreeAndKeepsWhatWasWritten) {
  // prlimit bounds the size of files the child may write; without it the test cannot make writes
  // fail.
  if (!std::filesystem::exists("/usr/bin/prlimit") && !std::filesystem::exists("/bin/prlimit")) {
    GTEST_SKIP() << "prlimit is not installed";
  }
  TempDir dir;
  FlvBuilder flv;
  Bytes all;
  // Four audio tags of 300000 payload bytes each. all collects exactly what audio.mp3 would hold
  // with no limit.
  for (int i = 0; i < 4; ++i) {
    const Bytes payload = Counting(300000, static_cast<std::uint8_t>(i * 3));
    flv.Audio(i * 26, Concat({0x2F}, payload));
    all.insert(all.end(), payload.begin(), payload.end());
  }
  WriteFileBytes(dir / "in.flv", flv.bytes());
  // While a block is full and at the close of the file.
  for (std::size_t limit : {std::size_t{5000}, platform::kBlockSize + 1000}) {
    SCOPED_TRACE(limit);
    // Removed so that each limit starts from an empty folder; timestamps.txt must be written anew
    // and listed.
    std::filesystem::remove(dir / "audio.mp3");
    std::filesystem::remove(dir / "timestamps.txt");
    const ProcessResult result =
        RunProcess({"prlimit", "--fsize=" + std::to_string(limit), TUNELIFT_EXTRACT, "--json",
                    "--timestamps", dir / "in.flv"});
    EXPECT_EQ(result.status, 3);
    // The file that failed is not among the files written.
    EXPECT_EQ(ParseJson(result.out)["outputs"], Json::array({dir / "timestamps.txt"}));
    EXPECT_EQ(result.err, Box("Error", "The audio file " + dir / "audio.mp3" +
                                           " could not be written completely.\r\nThe "
                                           "application will switch to Dummy mode for the "
                                           "audio section."));
    // Everything up to the limit stays on disk: the file holds exactly the first limit bytes of
    // audio.
    EXPECT_EQ(ReadFileBytes(dir / "audio.mp3"),
              Bytes(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(limit)));
  }
}

TEST(CliTest, OverwriteNeedsConsent) {
  TempDir dir;
  WriteFileBytes(dir / "in.flv", SmallFlv());
  const std::string path = dir / "audio.mp3";
  // 3000 bytes of 0xAA, distinct from SmallFlv's audio, so any overwrite shows in the comparison.
  const Bytes old(3000, 0xAA);
  const struct {
    std::vector<std::string> options;
    std::string input;  // standard input, never a terminal here
    bool overwritten;
  } cases[] = {
      {{"-n"}, "", false},   {{"--no"}, "y\n", false}, {{}, "", false},     {{}, "y\nyes\n", false},
      {{"--yes"}, "", true}, {{"-y"}, "n\n", true},    {{"-qy"}, "", true}, {{"-nq"}, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options) + c.input);
    // The old contents are restored before each case so that an earlier overwrite does not carry
    // into the next check.
    WriteFileBytes(path, old);
    std::vector<std::string> arguments = c.options;
    arguments.push_back(dir / "in.flv");
    const ProcessResult result = Extract(arguments, c.input);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, Box("Warning", Question(path), c.overwritten ? "yes" : "no"));
    EXPECT_EQ(ReadFileBytes(path), (c.overwritten ? Bytes{1, 2, 3, 4, 5} : old));
  }
}

// The input is itself the destination audio.mp3, reached by name and by a symbolic link. Even with
// -y the program reports it cannot create the file, exits 3 and leaves the input intact.
TEST(CliTest, TheInputIsNeverTruncated) {
  TempDir dir;
  const Bytes flv = SmallFlv();
  // The input is the audio.mp3 of the destination, by its own name and through a link.
  WriteFileBytes(dir / "audio.mp3", flv);
  ASSERT_TRUE(std::filesystem::create_directory(dir / "linked"));
  std::filesystem::create_symlink(dir / "audio.mp3", dir / "linked/audio.mp3");
  for (const std::string& folder : {dir.path(), dir / "linked"}) {
    SCOPED_TRACE(folder);
    const ProcessResult result = Extract({"-y", dir / "audio.mp3", folder});
    EXPECT_EQ(result.status, 3);
    const std::string path = folder + "/audio.mp3";
    EXPECT_EQ(result.err, Box("Warning", Question(path), "yes") + Box("Error", CannotCreate(path)));
    // The input keeps all its bytes after both runs, so opening it for writing never truncated it.
    EXPECT_EQ(ReadFileBytes(dir / "audio.mp3"), flv);
  }
}

}  // namespace
}  // namespace tunelift::testing

// Smaller faults of archive mode, each a case: refusals, file names that would steer a terminal or
// lose bytes in JSON, the progress line on a narrow terminal, JSON lines behind a slow file,
// folders that jobs make and remove at once, and the memory of a long list of files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "cli/ArchiveFolders.h"
#include "cli/ArchiveInputs.h"
#include "tests/archive/ArchiveTrees.h"
#include "writers/OutputTable.h"

namespace tunelift::testing {
namespace {

namespace fs = std::filesystem;

// A name as LosslessName writes it, read back: "\\" is a backslash, "\xHH" the byte HH.
std::string FromLossless(const std::string& text) {
  std::string name;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
      name += '\\';
      ++i;
    } else if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
      name += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      name += text[i];
    }
  }
  return name;
}

// Control bytes other than the line feed, and DEL.
bool HasControlBytes(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\n') || byte == 0x7F;
  });
}

TEST(ArchiveFaults, SmallerFaultsTable) {
  TempDir dir;
  const std::string tree = dir / "tree";
  Put(tree + "/a.flv", MakeFlv(5, 1));
  // Names that would forge a line, clear the screen, or are not UTF-8.
  const std::string forging = "x\nError: forged.flv";
  const std::string clearing = "y\x1B[2J\x7F\xC2\x9B.flv";
  const std::vector<std::string> invalid = {"a\xFF.flv", "a\xFE.flv", "a\\xFF.flv"};
  struct Case {
    const char* name;
    std::function<std::vector<std::string>()> arguments;
    int status;
    std::function<void(const ProcessResult&)> check;
  };
  const std::vector<Case> cases = {
      {"-o equal to an INPUT folder is a usage error",
       [&] {
         return std::vector<std::string>{"-o", tree, tree};
       },
       2,
       [&](const ProcessResult& result) {
         EXPECT_EQ(result.err, "tunelift-extract: the destination folder '" + tree +
                                   "' is the input folder '" + tree +
                                   "' itself, which would never be searched; choose a folder "
                                   "outside it or a new folder inside it\n"
                                   "Try 'tunelift-extract --help'.\n");
         EXPECT_EQ(Files(tree).size(), 1u);
       }},
      {"-o . . from inside the folder, as typed",
       [&] {
         return std::vector<std::string>{"bash", "-c", "cd \"$0\" && exec \"$1\" -o . .", tree,
                                         TUNELIFT_EXTRACT};
       },
       2,
       [&](const ProcessResult& result) {
         EXPECT_NE(result.err.find("the destination folder '.' is the input folder '.' itself"),
                   std::string::npos)
             << result.err;
         EXPECT_EQ(Files(tree).size(), 1u);
       }},
      {"an archive without FLV files says so",
       [&] {
         fs::create_directories(dir / "empty/sub");
         Put(dir / "empty/notes.txt", {1});
         return std::vector<std::string>{"-o", dir / "nothing", dir / "empty"};
       },
       0,
       [&](const ProcessResult& result) {
         EXPECT_EQ(result.err, "note: no FLV file was found in the inputs\n");
         EXPECT_FALSE(fs::exists(dir / "nothing"));
       }},
      {"file names reach standard error escaped",
       [&] {
         Put(dir / ("names/" + forging), {'n', 'o'});
         Put(dir / ("names/" + clearing), {'n', 'o'});
         return std::vector<std::string>{"-q", "-j", "1", "-o", dir / "o1", dir / "names"};
       },
       1,
       [&](const ProcessResult& result) {
         EXPECT_FALSE(HasControlBytes(result.err)) << result.err;
         const std::string names = dir / "names/";
         const std::string opening =
             ": Error: There was a problem opening the FLV file. Process aborted.\n";
         EXPECT_EQ(result.err, names + "x\\x0AError: forged.flv" + opening + names +
                                   "y\\x1B[2J\\x7F\\xC2\\x9B.flv" + opening);
       }},
      {"a single run escapes them in its messages",
       [&] {
         Put(dir / "good.flv", MakeFlv(3, 5));
         Put(dir / ("q" + clearing + "/audio.mp3"), {1});
         return std::vector<std::string>{"-n", dir / "good.flv", dir / ("q" + clearing)};
       },
       0,
       [&](const ProcessResult& result) {
         EXPECT_FALSE(HasControlBytes(result.err)) << result.err;
         EXPECT_NE(result.err.find("archivo audio " + dir.path() +
                                   "/qy\\x1B[2J\\x7F\\xC2\\x9B.flv/audio.mp3."),
                   std::string::npos)
             << result.err;
       }},
      {"and in the reason an input cannot be opened",
       [&] { return std::vector<std::string>{dir / ("missing" + forging)}; }, 1,
       [&](const ProcessResult& result) {
         EXPECT_EQ(result.err, "tunelift-extract: " + dir.path() +
                                   "/missingx\\x0AError: forged.flv: No such file or directory\n"
                                   "Error: There was a problem opening the FLV file. Process "
                                   "aborted.\n");
       }},
      {"JSON input keeps names that are not UTF-8",
       [&] {
         for (const std::string& name : invalid) {
           Put(dir / ("bytes/" + name), MakeFlv(3, 2));
         }
         return std::vector<std::string>{"--json", "-q", "-o", dir / "o2", dir / "bytes"};
       },
       0,
       [&](const ProcessResult& result) {
         std::set<std::string> inputs;
         for (const Json& line : JsonLines(result.out)) {
           const std::string input = line["input"].get<std::string>();
           inputs.insert(input);
           EXPECT_TRUE(fs::exists(FromLossless(input))) << input;
         }
         EXPECT_EQ(inputs,
                   (std::set<std::string>{dir / "bytes/a\\\\xFF.flv", dir / "bytes/a\\xFE.flv",
                                          dir / "bytes/a\\xFF.flv"}));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> arguments = c.arguments();
    const ProcessResult result =
        arguments[0] == "bash" ? RunProcess(arguments) : Extract(arguments);
    EXPECT_EQ(result.status, c.status) << result.err;
    c.check(result);
  }
}

// Every file that the table of outputs can choose is a name of the program's own: the stale
// temporaries and staging folders of a stopped run are cleaned up whatever its outputs were, and
// no input may give a folder its name. An output added to the table without its name fails here.
TEST(ArchiveFaults, EveryOutputOfTheTableIsOneOfTheProgramsOwnNames) {
  std::set<std::string> chosen;
  for (const Section section : {Section::kAudio, Section::kVideo, Section::kTimeStamps}) {
    for (const bool allCodecs : {false, true}) {
      for (int byte = 0; byte < 256; ++byte) {
        const OutputChoice choice =
            ChooseOutput(section, static_cast<std::uint8_t>(byte), {allCodecs});
        if (choice.Refused()) {
          continue;
        }
        const std::string name(choice.fileName);
        SCOPED_TRACE(name);
        chosen.insert(name);
        EXPECT_TRUE(cli::IsOutputName(name));
        EXPECT_EQ(SectionOfOutputName(name), section);
        EXPECT_TRUE(cli::IsOwnTemporaryName("." + name + ".Ab12Cd"));
        EXPECT_EQ(cli::OwnNameOf(name, true), cli::OwnName::kOutput);
      }
    }
  }
  // Every name that the table chooses is on the list, audio.wav and audio.ogg among them, and
  // every name of the list (those of the newer codecs too) is one of the program's own.
  std::set<std::string> listed;
  for (const OutputKind kind : kFileOutputKinds) {
    const std::string name(OutputFileName(kind));
    listed.insert(name);
    EXPECT_TRUE(cli::IsOutputName(name)) << name;
    EXPECT_EQ(SectionOfOutputName(name), OutputSection(kind)) << name;
  }
  EXPECT_TRUE(std::includes(listed.begin(), listed.end(), chosen.begin(), chosen.end()));
  EXPECT_TRUE(listed.contains("audio.opus") && listed.contains("video.webm"));
  EXPECT_TRUE(chosen.contains("audio.wav") && chosen.contains("audio.ogg"));
  for (const char* other : {"audio.mp4", "audio.mp3.bak", "Audio.mp3", "video.avi.", ""}) {
    EXPECT_FALSE(cli::IsOutputName(other)) << other;
  }
}

// The faults of names, output paths and proofs, each a case: inputs that would take one of the
// program's own names as a folder, output paths that are no files, a manifest of each output by
// itself, and JSON outputs that keep every byte of their names.
TEST(ArchiveFaults, NamesOutputPathsAndProofsTable) {
  TempDir dir;
  const Bytes flv = MakeFlv(5, 1);
  // Names with bytes that are not UTF-8 and backslashes, which JSON strings could lose.
  const std::vector<std::string> hostile = {"a\\b",    "a\\xFF",        "\xFF\xFE",
                                            "cut\xC3", "\xED\xA0\x80x", "\xC0\xAFslash",
                                            "\\\\two", "t\\x41b\xF0"};
  struct Case {
    const char* name;
    std::function<std::vector<std::string>(const std::string& in, const std::string& out)> setUp;
    int status;
    std::function<void(const std::string& in, const std::string& out, const ProcessResult&)> check;
  };
  const auto refusal = [](const std::string& expected) {
    return [expected](const std::string& in, const std::string& out, const ProcessResult& result) {
      std::string message = expected;
      for (const auto& [from, to] :
           {std::pair<std::string, std::string>{"IN/", in + "/"}, {"OUT/", out + "/"}}) {
        for (std::size_t at = 0; (at = message.find(from, at)) != std::string::npos;) {
          message.replace(at, from.size(), to);
          at += to.size();
        }
      }
      EXPECT_EQ(result.err, "tunelift-extract: " + message + "\nTry 'tunelift-extract --help'.\n");
      EXPECT_FALSE(fs::exists(out));  // nothing ran
    };
  };
  const auto archive = [](const std::string& in, const std::string& out) {
    return std::vector<std::string>{"--json", "-q", "-o", out, in};
  };
  // Whether the manifest of `folder` proves the output `name`.
  const auto proves = [](const std::string& folder, const std::string& name) {
    if (!fs::exists(folder + "/.tunelift.json")) {
      return false;
    }
    const Bytes text = ReadFileBytes(folder + "/.tunelift.json");
    const Json manifest = ParseJson(std::string(text.begin(), text.end()));
    for (const Json& output : manifest["outputs"]) {
      if (output["name"] == name) {
        return true;
      }
    }
    return false;
  };
  const std::vector<Case> cases = {
      {"a staging folder's name beside its file",
       [&](const std::string& in, const std::string& out) {
         Put(in + "/x.flv", flv);
         Put(in + "/.x.tunelift-part.flv", flv);
         return archive(in, out);
       },
       2,
       refusal("'IN/.x.tunelift-part.flv' would be extracted into 'OUT/.x.tunelift-part/', which "
               "is the staging folder of 'OUT/x/', the folder of 'IN/x.flv'")},
      {"an output's name inside a file's folder",
       [&](const std::string& in, const std::string& out) {
         Put(in + "/x.flv", flv);
         Put(in + "/x/audio.mp3.flv", flv);
         return archive(in, out);
       },
       2,
       refusal("'IN/x/audio.mp3.flv' would be extracted into 'OUT/x/audio.mp3/', which is the "
               "audio.mp3 of 'OUT/x/', the folder of 'IN/x.flv'")},
      {"an output's name on the way to a folder, with no file of that folder",
       [&](const std::string& in, const std::string& out) {
         Put(in + "/y/audio.ogg/z.flv", flv);
         return archive(in, out);
       },
       2,
       refusal("'IN/y/audio.ogg/z.flv' would be extracted into 'OUT/y/audio.ogg/', which is the "
               "audio.ogg of 'OUT/y/'")},
      {"the manifest's name",
       [&](const std::string& in, const std::string& out) {
         Put(in + "/x.flv", flv);
         Put(in + "/x/.tunelift.json.flv", flv);
         return archive(in, out);
       },
       2,
       refusal("'IN/x/.tunelift.json.flv' would be extracted into 'OUT/x/.tunelift.json/', which "
               "is the manifest of 'OUT/x/', the folder of 'IN/x.flv'")},
      {"the lock's name",
       [&](const std::string& in, const std::string& out) {
         Put(in + "/.tunelift.lock.flv", flv);
         return archive(in, out);
       },
       2,
       refusal("'IN/.tunelift.lock.flv' would be extracted into 'OUT/.tunelift.lock/', which is "
               "the lock file of 'OUT/'")},
      {"a temporary file's name",
       [&](const std::string& in, const std::string& out) {
         Put(in + "/x/.video.avi.Ab12Cd.flv", flv);
         return archive(in, out);
       },
       2,
       refusal("'IN/x/.video.avi.Ab12Cd.flv' would be extracted into 'OUT/x/.video.avi.Ab12Cd/', "
               "which is a temporary file of 'OUT/x/'")},
      {"-o . with an input without an extension: its folder would be the input",
       [&](const std::string& in, const std::string&) {
         Put(in + "/clip", flv);
         return std::vector<std::string>{"bash", "-c", "cd \"$0\" && exec \"$1\" -o . clip", in,
                                         TUNELIFT_EXTRACT};
       },
       2,
       [&](const std::string& in, const std::string&, const ProcessResult& result) {
         EXPECT_EQ(result.err,
                   "tunelift-extract: 'clip' would be extracted into './clip/', which is that "
                   "file itself\nTry 'tunelift-extract --help'.\n");
         EXPECT_EQ(ReadFileBytes(in + "/clip"), flv);
       }},
      {"names that are the program's own elsewhere are fine",
       [&](const std::string& in, const std::string& out) {
         Put(in + "/audio.mp3.flv", flv);  // right in FOLDER: no file's folder
         Put(in + "/.tunelift.json.flv", flv);
         Put(in + "/x/.tunelift.lock.flv", flv);  // the lock is in FOLDER alone
         return archive(in, out);
       },
       0,
       [&](const std::string&, const std::string& out, const ProcessResult&) {
         for (const char* folder : {"/audio.mp3/", "/.tunelift.json/", "/x/.tunelift.lock/"}) {
           EXPECT_TRUE(fs::is_regular_file(out + folder + "audio.mp3")) << folder;
           EXPECT_TRUE(fs::is_regular_file(out + folder + ".tunelift.json")) << folder;
         }
       }},
      {"a FIFO where an output goes",
       [&](const std::string& in, const std::string& out) {
         Put(in + "/b.flv", flv);
         fs::create_directories(out + "/b");
         EXPECT_EQ(::mkfifo((out + "/b/audio.mp3").c_str(), 0600), 0);
         return std::vector<std::string>{"--video", "--json", "-q", "-o", out, in};
       },
       3,
       [&](const std::string& in, const std::string& out, const ProcessResult& result) {
         const Json line = JsonLines(result.out).at(0);
         EXPECT_EQ(line["outputs"], Json::array({out + "/b/video.avi"}));
         EXPECT_FALSE(proves(out + "/b", "audio.mp3"));
         EXPECT_TRUE(proves(out + "/b", "video.avi"));
         // Never skipped as proven: the next run, and one with -y, fail in the same way.
         for (const char* yes : {"-n", "-y"}) {
           const ProcessResult again = Extract({yes, "--video", "--json", "-q", "-o", out, in});
           EXPECT_EQ(again.status, 3) << yes;
           EXPECT_EQ(JsonLines(again.out).at(0)["kept"], false) << yes;
         }
         EXPECT_TRUE(fs::is_fifo(out + "/b/audio.mp3"));
       }},
      {"a dangling link where an output goes",
       [&](const std::string& in, const std::string& out) {
         Put(in + "/b.flv", flv);
         fs::create_directories(out + "/b");
         fs::create_symlink(out + "/nowhere", out + "/b/audio.mp3");
         return archive(in, out);
       },
       3,
       [&](const std::string&, const std::string& out, const ProcessResult& result) {
         EXPECT_EQ(JsonLines(result.out).at(0)["outputs"], Json::array());
         EXPECT_FALSE(fs::exists(out + "/b/.tunelift.json"));
         EXPECT_TRUE(fs::is_symlink(out + "/b/audio.mp3"));
         EXPECT_FALSE(fs::exists(out + "/nowhere"));
       }},
      {"a link to a file where an output goes",
       [&](const std::string& in, const std::string& out) {
         Put(in + "/b.flv", flv);
         Put(out + "/elsewhere", {7});
         fs::create_directories(out + "/b");
         fs::create_symlink(out + "/elsewhere", out + "/b/audio.mp3");
         return std::vector<std::string>{"-y", "--json", "-q", "-o", out, in};
       },
       3,
       [&](const std::string&, const std::string& out, const ProcessResult&) {
         EXPECT_TRUE(fs::is_symlink(out + "/b/audio.mp3"));
         EXPECT_EQ(ReadFileBytes(out + "/elsewhere"), Bytes{7});
       }},
      {"the temporaries and staging folders of audio.wav and audio.ogg are cleaned up",
       [&](const std::string& in, const std::string& out) {
         Put(in + "/x.flv", flv);
         Put(in + "/y.flv", flv);
         Put(out + "/x/.audio.wav.Ab12Cd", {1});
         Put(out + "/x/.audio.ogg.Cd34Ef", {1});
         Put(out + "/.y.tunelift-part/audio.ogg", {1});
         Put(out + "/.y.tunelift-part/.audio.wav.Gh56Ij", {1});
         return archive(in, out);
       },
       0,
       [&](const std::string&, const std::string& out, const ProcessResult& result) {
         EXPECT_NE(result.err.find("note: removed 4 temporary files"), std::string::npos)
             << result.err;
         EXPECT_EQ(Temporaries(out), std::vector<std::string>{});
         EXPECT_EQ(Files(out).size(), 2u);  // x/audio.mp3, y/audio.mp3
       }},
      {"JSON outputs keep every byte of their names",
       [&](const std::string& in, const std::string& out) {
         for (const std::string& name : hostile) {
           Put(in + "/" + name + ".flv", flv);
         }
         return With(kSections, {"--json", "-q", "-o", out, in});
       },
       0,
       [&](const std::string&, const std::string&, const ProcessResult& result) {
         std::size_t outputs = 0;
         for (const Json& line : JsonLines(result.out)) {
           for (const Json& output : line["outputs"]) {
             const std::string path = FromLossless(output.get<std::string>());
             EXPECT_TRUE(fs::is_regular_file(path)) << output;
             EXPECT_EQ(fs::path(path).parent_path().filename().string() + ".flv",
                       fs::path(FromLossless(line["input"].get<std::string>())).filename())
                 << output;
             ++outputs;
           }
         }
         EXPECT_EQ(outputs, 3 * hostile.size());
       }},
      {"a disk that filled up: the outputs made whole are proven",
       [&](const std::string& in, const std::string& out) {
         Put(in + "/big.flv", MakeFlv(300, 7));
         return std::vector<std::string>{
             "prlimit", "--fsize=100000", TUNELIFT_EXTRACT, "--video", "--json", "-q", "-o", out,
             in};
       },
       3,
       [&](const std::string& in, const std::string& out, const ProcessResult&) {
         EXPECT_TRUE(proves(out + "/big", "audio.mp3"));
         EXPECT_FALSE(fs::exists(out + "/big/video.avi"));
         // The same command without the limit makes the video alone, then proves both.
         const std::vector<std::string> command = {"--video", "--json", "-q", "-o", out, in};
         const Json again = JsonLines(Extract(command).out).at(0);
         EXPECT_EQ(again["status"], 0);
         EXPECT_EQ(again["kept"], false);
         EXPECT_EQ(again["notes"], Json::array());
         EXPECT_EQ(again["messages"].size(), 1u);  // audio.mp3 kept, as proven
         EXPECT_EQ(JsonLines(Extract(command).out).at(0)["kept"], true);
       }},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = dir / ("in" + std::to_string(number));
    const std::string out = dir / ("out" + std::to_string(number++));
    fs::create_directories(in);
    const std::vector<std::string> arguments = c.setUp(in, out);
    const bool command = arguments[0] == "bash" || arguments[0] == "prlimit";
    const ProcessResult result = command ? RunProcess(arguments) : Extract(arguments);
    EXPECT_EQ(result.status, c.status) << result.err;
    c.check(in, out, result);
  }
}

// What a terminal shows of `text`: carriage returns, line feeds and "erase to the end of the
// line" as a terminal takes them; the lines that stay on the screen.
std::vector<std::string> Screen(const std::string& text) {
  std::vector<std::string> lines(1);
  std::size_t column = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::string& line = lines.back();
    if (text.compare(i, 3, "\x1B[K") == 0) {
      line.resize(std::min(line.size(), column));
      i += 2;
    } else if (text[i] == '\r') {
      column = 0;
    } else if (text[i] == '\n') {
      lines.emplace_back();
      column = 0;
    } else {
      if (column < line.size()) {
        line[column] = text[i];
      } else {
        line += text[i];
      }
      ++column;
    }
  }
  return lines;
}

// Runs `argv` with standard output and error on a terminal `columns` wide; what it wrote there.
std::string RunOnTerminal(const std::vector<std::string>& argv, unsigned short columns) {
  winsize size{};
  size.ws_row = 24;
  size.ws_col = columns;
  int terminal = -1;
  const pid_t child = ::forkpty(&terminal, nullptr, nullptr, &size);
  if (child == 0) {
    std::vector<char*> args;
    for (const std::string& arg : argv) {
      args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  std::string out;
  char buffer[4096];
  for (ssize_t got; (got = ::read(terminal, buffer, sizeof buffer)) > 0;) {
    out.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(terminal);
  ::waitpid(child, nullptr, 0);
  return out;
}

TEST(ArchiveFaults, TheProgressLineFitsTheTerminalAndLeavesJsonLinesWhole) {
  TempDir dir;
  for (int i = 0; i < 30; ++i) {
    Put(dir / ("tree/" + std::to_string(i) + ".flv"),
        MakeFlv(50 + i, static_cast<std::uint8_t>(i)));
  }
  const std::string shown =
      RunOnTerminal({TUNELIFT_EXTRACT, "--json", "-j", "2", "-o", dir / "out", dir / "tree"}, 40);
  std::size_t json = 0;
  for (const std::string& line : Screen(shown)) {
    if (!line.empty() && line.front() == '{') {
      ++json;
      EXPECT_EQ(ParseJson(line)["status"], 0) << line;  // whole, on a line of its own
    } else if (!line.empty()) {
      EXPECT_NE(line.find("/30 files, "), std::string::npos) << line;
      EXPECT_LT(line.size(), 40u) << line;  // the progress line, one column short of the width
    }
  }
  EXPECT_EQ(json, 30u) << shown;
}

// A slow first file (a FIFO that nobody writes yet) holds the JSON lines of the others back: at
// most 1024 of them wait, then the jobs wait too; given its input, everything comes out in order.
// The others are no FLV files: each says so on standard error as it runs (which counts them), and
// leaves nothing behind.
TEST(ArchiveFaults, JsonLinesBehindASlowFileAreBounded) {
  TempDir dir;
  for (int i = 0; i < 1100; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "tree/%04d.flv", i);
    Put(dir / name, {'n', 'o'});
  }
  const std::string fifo = dir / "slow.flv";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string err = dir / "err";
  const auto linesIn = [](const std::string& path) {
    std::ifstream in(path);
    return static_cast<std::size_t>(std::count(std::istreambuf_iterator<char>(in), {}, '\n'));
  };
  std::size_t done = 0;
  const ProcessResult result =
      RunProcess({"bash", "-c", "exec \"$0\" \"$@\" 2>\"$ERR\"", TUNELIFT_EXTRACT, "--json", "-q",
                  "-j", "2", "-o", dir / "out", fifo, dir / "tree"},
                 {}, {"ERR=" + err}, [&](int) {
                   // Wait until the jobs stop finishing files.
                   for (std::size_t before = SIZE_MAX; done != before;) {
                     before = done;
                     std::this_thread::sleep_for(std::chrono::milliseconds(1000));
                     done = linesIn(err);
                   }
                   const Bytes flv = MakeFlv(4, 9);
                   std::ofstream(fifo, std::ios::binary)
                       .write(reinterpret_cast<const char*>(flv.data()),
                              static_cast<std::streamsize>(flv.size()));
                 });
  EXPECT_EQ(result.status, 1);
  // The files of the first 1024 lines, the FIFO's among them, and one that a job took before it
  // saw the queue full.
  EXPECT_GT(done, 1000u);
  EXPECT_LE(done, 1024u + 2u);
  EXPECT_EQ(linesIn(err), 1100u);
  const std::vector<Json> lines = JsonLines(result.out);
  ASSERT_EQ(lines.size(), 1101u);
  EXPECT_EQ(lines[0]["input"], fifo);
  EXPECT_EQ(lines[0]["status"], 0);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "tree/%04zu.flv", i - 1);
    ASSERT_EQ(lines[i]["input"], dir / name);
  }
}

// Jobs that make folders while others remove theirs (a file that gave no output): nobody's
// folder goes from under it. First the functions at full speed from threads, then whole runs.
TEST(ArchiveFaults, FoldersAreMadeAndRemovedWithoutRaces) {
  TempDir dir;
  const std::string base = dir / "out";
  std::atomic<int> failures{0};
  // Each job makes its folder, works in it, and removes it when it made it.
  const auto job = [&](const std::string& folder) {
    for (int i = 0; i < 3000; ++i) {
      const cli::MadeFolders made = cli::MakeFolders(folder);
      // The folder is there and takes a file, whatever the others do.
      const std::string file = folder + "/f";
      const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      if (made.error != 0 || fd < 0) {
        ++failures;
      } else {
        ::close(fd);
        ::unlink(file.c_str());
      }
      cli::RemoveMadeFolder(folder, made.made);
    }
  };
  // The folders of the jobs for a.flv, a/b.flv, a/b/c.flv and a/e.flv.
  std::thread a(job, base + "/a");
  std::thread b(job, base + "/a/b");
  std::thread c(job, base + "/a/b/c");
  job(base + "/a/e");
  a.join();
  b.join();
  c.join();
  EXPECT_EQ(failures, 0);

  // A file that is no FLV file beside a folder of the same name: its job removes the folder it
  // made while the next job makes its own inside it.
  for (int i = 0; i < 100; ++i) {
    Put(dir / ("tree/d" + std::to_string(i) + ".flv"), {'n', 'o'});
    Put(dir / ("tree/d" + std::to_string(i) + "/x.flv"), MakeFlv(2, 4));
  }
  for (int round = 0; round < 2; ++round) {
    fs::remove_all(dir / "runs");
    const ProcessResult result =
        Extract({"--json", "-q", "-j", "4", "-o", dir / "runs", dir / "tree"});
    EXPECT_EQ(result.status, 1) << result.err;
    for (const Json& line : JsonLines(result.out)) {
      const bool flv = line["input"].get<std::string>().ends_with("/x.flv");
      EXPECT_EQ(line["status"], flv ? 0 : 1) << line;
    }
    EXPECT_EQ(Files(dir / "runs").size(), 100u);
  }
}

// The list of a hundred thousand files with long paths stays far below 64 MiB.
TEST(ArchiveFaults, TheListOfAHundredThousandFilesIsSmall) {
  TempDir dir;
  const std::string folder(60, 'f');
  const std::string tree = dir / "tree";
  for (int d = 0; d < 100; ++d) {
    // Hard links of one file in each folder: cheap to make, and far below the limit of links.
    const std::string sub = tree + "/" + std::to_string(d) + folder + "/" + folder;
    const std::string first = sub + "/0" + std::string(60, 'n') + ".flv";
    Put(first, {1});
    for (int i = 1; i < 1000; ++i) {
      const std::string name = sub + "/" + std::to_string(i) + std::string(60, 'n') + ".flv";
      ASSERT_EQ(::link(first.c_str(), name.c_str()), 0);
    }
  }
  const std::size_t before = mallinfo2().uordblks;
  const cli::ArchiveInputs found = cli::FindArchiveInputs({tree}, dir / "out");
  const std::size_t held = mallinfo2().uordblks - before;
  ASSERT_EQ(found.jobs.size(), 100000u);
  EXPECT_LT(held, std::size_t{32} << 20) << held;
}

}  // namespace
}  // namespace tunelift::testing

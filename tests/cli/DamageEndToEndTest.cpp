// tunelift-extract on damaged real files made by ffmpeg: every kind of damage gives exactly the
// outputs of a clean file of the tags that the walk keeps, the warning, status 5 and the damage
// figures; files without back pointers, foreign tags and padding are no damage; standard input,
// a FIFO and archive mode follow the same rule; statuses combine in their order.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "cli/ExitStatus.h"
#include "tests/support/FlvBuilder.h"
#include "tests/support/Json.h"
#include "tests/support/Workspace.h"

namespace tunelift::testing {
namespace {

namespace fs = std::filesystem;

ProcessResult Extract(std::vector<std::string> arguments, const std::string& input = {},
                      const std::vector<std::string>& environment = {},
                      const std::function<void(int)>& during = {}) {
  arguments.insert(arguments.begin(), TUNELIFT_EXTRACT);
  return RunProcess(arguments, input, environment, during);
}

std::string DamageText(const std::string& file, std::int64_t places, std::int64_t bytes) {
  return "The FLV file " + file +
         " is damaged.\r\nParts of it that could not be read as tags were skipped (places: " +
         std::to_string(places) + ", bytes: " + std::to_string(bytes) + ").";
}

// The outputs of a run in `folder`, by name (archive mode's manifest is none).
std::map<std::string, Bytes> Outputs(const std::string& folder) {
  std::map<std::string, Bytes> outputs;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename() == ".tunelift.json") {
      continue;
    }
    outputs[entry.path().filename().string()] = ReadFileBytes(entry.path().string());
  }
  return outputs;
}

Bytes Random(std::size_t count, std::uint32_t seed) {
  std::mt19937 random(seed);
  Bytes bytes(count);
  for (std::uint8_t& b : bytes) {
    b = static_cast<std::uint8_t>(random());
  }
  return bytes;
}

// One change to a file: `erase` bytes at `at` give way to `put` (an overwrite when both have
// the same length).
struct Edit {
  std::size_t at;
  std::size_t erase;
  Bytes put;
};

// Where a tag of the clean file lies: its first byte and its length (header, body, size field).
struct Span {
  std::size_t start;
  std::size_t length;
  std::size_t end() const { return start + length; }
};

std::vector<Span> Tags(const Bytes& flv) {
  std::vector<Span> tags;
  for (std::size_t at = 13; at + 11 <= flv.size();) {
    const std::size_t size =
        std::size_t{flv[at + 1]} << 16 | std::size_t{flv[at + 2]} << 8 | flv[at + 3];
    tags.push_back({at, 15 + size});
    at += 15 + size;
  }
  return tags;
}

Bytes Apply(Bytes bytes, std::vector<Edit> edits) {
  std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.at > b.at; });
  for (const Edit& e : edits) {
    const auto at = bytes.begin() + static_cast<std::ptrdiff_t>(e.at);
    bytes.erase(at, at + static_cast<std::ptrdiff_t>(std::min(e.erase, bytes.size() - e.at)));
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(e.at), e.put.begin(), e.put.end());
  }
  return bytes;
}

// What the walk must keep of a clean file after `edits`, told from where the edits fall (damage
// makes no false tags here): a tag is whole when no edit touches its header or size field and
// none adds or takes bytes inside it; it is kept when it is whole and the walk reaches it, from
// the kept tag before it or as a resync point, whose next header is whole or which ends the
// file. Gives the damaged file, a clean file of the kept tags, and the skipped stretches.
struct Expected {
  Bytes damaged;
  Bytes clean;
  std::vector<std::pair<std::int64_t, std::int64_t>> stretches;  // offset, length
  std::int64_t bytes = 0;
};

Expected Expect(const Bytes& flv, const std::vector<Edit>& edits) {
  Expected e;
  e.damaged = Apply(flv, edits);
  const std::vector<Span> tags = Tags(flv);
  // Bytes of [from, to) overwritten or taken away; bytes added or taken inside it.
  const auto changed = [&](std::size_t from, std::size_t to) {
    return std::any_of(edits.begin(), edits.end(), [&](const Edit& edit) {
      return edit.erase > 0 && edit.at < to && edit.at + edit.erase > from;
    });
  };
  const auto resizedInside = [&](std::size_t from, std::size_t to) {
    return std::any_of(edits.begin(), edits.end(), [&](const Edit& edit) {
      return edit.put.size() != edit.erase && edit.at > from && edit.at < to;
    });
  };
  const auto insertedAt = [&](std::size_t at) {
    return std::any_of(edits.begin(), edits.end(),
                       [&](const Edit& edit) { return edit.at == at && !edit.put.empty(); });
  };
  const auto shift = [&](std::size_t at) {  // where a byte of the clean file lies after the edits
    std::int64_t moved = 0;
    for (const Edit& edit : edits) {
      if (edit.at <= at && edit.erase != edit.put.size()) {
        moved += static_cast<std::int64_t>(edit.put.size()) - static_cast<std::int64_t>(edit.erase);
      }
    }
    return static_cast<std::int64_t>(at) + moved;
  };
  const auto headerWhole = [&](std::size_t i) {
    return i < tags.size() && !changed(tags[i].start, tags[i].start + 11) &&
           !resizedInside(tags[i].start, tags[i].start + 11);
  };
  const auto whole = [&](std::size_t i) {
    return headerWhole(i) && !changed(tags[i].end() - 4, tags[i].end()) &&
           !resizedInside(tags[i].start, tags[i].end());
  };
  e.clean.assign(flv.begin(), flv.begin() + 13);
  std::int64_t walked = 13;  // where the walk stands in the damaged file
  bool previousKept = true;
  for (std::size_t i = 0; i < tags.size(); ++i) {
    const bool last = i + 1 == tags.size();
    const bool reached = previousKept && !insertedAt(tags[i].start);
    const bool kept = whole(i) && (reached || last || headerWhole(i + 1));
    previousKept = kept;
    if (!kept) {
      continue;
    }
    const std::int64_t at = shift(tags[i].start);
    if (at > walked) {
      e.stretches.emplace_back(walked, at - walked);
      e.bytes += at - walked;
    }
    e.clean.insert(e.clean.end(), e.damaged.begin() + at,
                   e.damaged.begin() + at + static_cast<std::int64_t>(tags[i].length));
    walked = at + static_cast<std::int64_t>(tags[i].length);
  }
  // What follows the last kept tag is skipped unless every byte of it is 0 (padding); fewer
  // bytes than a header are a header cut short.
  const auto size = static_cast<std::int64_t>(e.damaged.size());
  if (std::any_of(e.damaged.begin() + walked, e.damaged.end(), [](std::uint8_t b) { return b; })) {
    e.stretches.emplace_back(walked, size - walked);
    e.bytes += size - walked;
  }
  return e;
}

struct DamageCase {
  const char* name;
  std::function<std::vector<Edit>(const Bytes&, const std::vector<Span>&)> edits;
};

// The damage kinds, placed by the tags of the clean file: `t[k]` is its k-th tag.
std::vector<DamageCase> DamageKinds() {
  const auto mid = [](const std::vector<Span>& t, std::size_t k) {
    return t[t.size() * k / 8].start + 7;
  };
  return {
      {"zeroed stretch",
       [&](const Bytes&, const auto& t) {
         return std::vector<Edit>{{mid(t, 3), 3000, Bytes(3000, 0)}};
       }},
      {"deleted bytes",
       [&](const Bytes&, const auto& t) {
         return std::vector<Edit>{{mid(t, 3), 1000, {}}};
       }},
      {"inserted random bytes",
       [&](const Bytes&, const auto& t) {
         return std::vector<Edit>{{mid(t, 4), 0, Random(2000, 1)}};
       }},
      {"overwritten bytes",
       [&](const Bytes&, const auto& t) {
         return std::vector<Edit>{{mid(t, 5), 1500, Random(1500, 2)}};
       }},
      {"a damaged tag header only",
       [&](const Bytes&, const auto& t) {
         return std::vector<Edit>{{t[t.size() / 2].start + 2, 1, {0xEE}}};
       }},
      {"a damaged size field only",
       [&](const Bytes&, const auto& t) {
         return std::vector<Edit>{{t[t.size() / 2].end() - 3, 1, {0xEE}}};
       }},
      {"a tag between two damaged headers",
       [&](const Bytes&, const auto& t) {
         const std::size_t k = t.size() / 2;
         return std::vector<Edit>{{t[k].start, 11, Bytes(11, 0)},
                                  {t[k + 2].start, 11, Bytes(11, 0)}};
       }},
      {"several stretches",
       [&](const Bytes&, const auto& t) {
         return std::vector<Edit>{
             {mid(t, 1), 700, Bytes(700, 0)}, {mid(t, 4), 0, Random(300, 3)}, {mid(t, 6), 64, {}}};
       }},
      {"damage just before the end (the last size field)",
       [&](const Bytes& flv, const auto&) {
         return std::vector<Edit>{{flv.size() - 8, 8, Random(8, 4)}};
       }},
      {"cut inside the last tag (a download that stopped)",
       [&](const Bytes& flv, const auto& t) {
         // The last tag large enough to be cut in its body.
         const auto big =
             std::find_if(t.rbegin(), t.rend(), [](const Span& tag) { return tag.length > 64; });
         return std::vector<Edit>{{big->start + big->length / 2, flv.size(), {}}};
       }},
      {"a misaligned header whose size runs past the end",
       [&](const Bytes&, const auto& t) {
         return std::vector<Edit>{
             {t[t.size() / 3].start, 0, {9, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0}}};
       }},
  };
}

class DamagedFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25:duration=3", "-f", "lavfi", "-i",
            "sine=frequency=440:sample_rate=44100:duration=3", "-c:v", "flv1", "-c:a", "libmp3lame",
            *dir_ / "h263.flv"});
    Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=3", "-f", "lavfi", "-i",
            "sine=duration=3", "-c:v", "libx264", "-bf", "2", "-g", "25", "-c:a", "aac",
            *dir_ / "h264.flv"});
  }
  static void TearDownTestSuite() { delete dir_; }

  // Takes `flv` apart into a folder of its own with `options`.
  ProcessResult Run(const std::string& name, const Bytes& flv,
                    const std::vector<std::string>& options) {
    fs::create_directories(dir / name);
    WriteFileBytes(dir / (name + ".flv"), flv);
    std::vector<std::string> arguments = options;
    arguments.insert(arguments.end(), {"--json", "-q", dir / (name + ".flv"), dir / name});
    return Extract(arguments);
  }

  void ExpectKeptTagsOnly(const std::string& source, const std::vector<std::string>& options,
                          const std::vector<DamageCase>& kinds = DamageKinds()) {
    const Bytes flv = ReadFileBytes(*dir_ / source);
    const std::vector<Span> tags = Tags(flv);
    ASSERT_GT(tags.size(), 100u);
    int number = 0;
    for (const DamageCase& c : kinds) {
      SCOPED_TRACE(c.name);
      const Expected expected = Expect(flv, c.edits(flv, tags));
      ASSERT_FALSE(expected.stretches.empty());
      const std::string name = "case" + std::to_string(++number);
      const ProcessResult damaged = Run(name, expected.damaged, options);
      const ProcessResult clean = Run(name + "-clean", expected.clean, options);
      ASSERT_EQ(clean.status, 0) << clean.err;
      EXPECT_EQ(damaged.status, 5) << damaged.err;
      EXPECT_EQ(Outputs(dir / name), Outputs(dir / (name + "-clean")));
      const std::string text =
          DamageText(dir / (name + ".flv"), static_cast<std::int64_t>(expected.stretches.size()),
                     expected.bytes);
      const Json json = ParseJson(damaged.out);
      Json cleanJson = ParseJson(clean.out);
      cleanJson["messages"].push_back({{"title", "Warning"}, {"text", text}, {"answer", nullptr}});
      for (const char* key :
           {"tagTotal", "tagVideo", "tagAudio", "tagScript", "audioCodec", "audioFormat",
            "videoCodec", "videoFormat", "videoFrames", "progressText", "progress", "messages"}) {
        EXPECT_EQ(json[key], cleanJson[key]) << key;
      }
      Json stretches = Json::array();
      for (const auto& [offset, length] : expected.stretches) {
        stretches.push_back({{"offset", offset}, {"length", length}});
      }
      EXPECT_EQ(json["damage"], (Json{{"places", expected.stretches.size()},
                                      {"bytes", expected.bytes},
                                      {"stretches", stretches}}));
      EXPECT_EQ(json["status"], 5);
      // The same tags give the same notes (a lost frame can make the video's rate vary).
      EXPECT_EQ(json["notes"], cleanJson["notes"]);
      std::string box = "Warning: " + text + "\n";
      box.erase(box.find('\r'), 1);
      EXPECT_EQ(damaged.err, box + clean.err);
    }
  }

  TempDir dir;
  static TempDir* dir_;
};

TempDir* DamagedFiles::dir_ = nullptr;

TEST_F(DamagedFiles, SorensonAndMp3KeepExactlyTheirIntactTags) {
  ExpectKeptTagsOnly("h263.flv", {"--audio", "--video", "--timestamps"});
}

TEST_F(DamagedFiles, H264AndAacKeepExactlyTheirIntactTags) {
  ExpectKeptTagsOnly("h264.flv", {"--all-codecs", "--audio", "--video", "--timestamps"});
}

// Damage in the first tags (the script tag and the first frames) is found and skipped like
// damage anywhere else: every other tag is kept, status 5.
std::vector<DamageCase> StartDamageKinds() {
  const auto flipped = [](const Bytes& flv, std::size_t at, std::uint8_t bit) {
    return Edit{at, 1, {static_cast<std::uint8_t>(flv[at] ^ bit)}};
  };
  return {
      {"one bit of the script tag's size field",
       [=](const Bytes& flv, const auto& t) {
         return std::vector<Edit>{flipped(flv, t[0].end() - 2, 0x01)};
       }},
      {"one bit of the script tag's body size",
       [=](const Bytes& flv, const auto& t) {
         return std::vector<Edit>{flipped(flv, t[0].start + 3, 0x08)};
       }},
      {"the script tag's size field changed",
       [&](const Bytes&, const auto& t) {
         return std::vector<Edit>{{t[0].end() - 4, 4, {0x00, 0x00, 0x01, 0x00}}};
       }},
      {"a byte deleted inside the script tag",
       [&](const Bytes&, const auto& t) {
         return std::vector<Edit>{{t[0].start + 40, 1, {}}};
       }},
      {"bytes inserted inside the script tag",
       [&](const Bytes&, const auto& t) {
         return std::vector<Edit>{{t[0].start + 40, 0, Random(7, 7)}};
       }},
      {"zeros over the first kilobyte",
       [&](const Bytes&, const auto&) {
         return std::vector<Edit>{{9, 1024, Bytes(1024, 0)}};
       }},
      {"zeros over the script tag's size field and the headers after it",
       [&](const Bytes&, const auto& t) {
         return std::vector<Edit>{{t[0].end() - 20, 60, Bytes(60, 0)}};
       }},
      {"random bytes over the first frames",
       [&](const Bytes&, const auto& t) {
         return std::vector<Edit>{{t[1].start + 5, 300, Random(300, 8)}};
       }},
  };
}

TEST_F(DamagedFiles, SorensonAndMp3DamagedAtTheStartKeepTheirIntactTags) {
  ExpectKeptTagsOnly("h263.flv", {"--audio", "--video", "--timestamps"}, StartDamageKinds());
}

// The damage inside the script tag: what lies past it would take the sequence headers with it,
// and a file without them is refused, clean or not.
TEST_F(DamagedFiles, H264AndAacDamagedAtTheStartKeepTheirIntactTags) {
  std::vector<DamageCase> kinds = StartDamageKinds();
  kinds.resize(5);
  ExpectKeptTagsOnly("h264.flv", {"--all-codecs", "--audio", "--video", "--timestamps"}, kinds);
}

// A data offset that points into the first tag: the walk starts there, finds the damage and
// goes on at the first good tag; a script tag whose type byte has a high bit set is a tag of
// another type: skipped without a report (status 0), and --info counts it by its type byte.
TEST_F(DamagedFiles, ADataOffsetIntoTheFirstTagAndAChangedTypeByte) {
  const Bytes flv = ReadFileBytes(*dir_ / "h263.flv");
  const std::vector<Span> tags = Tags(flv);
  const std::vector<std::string> all = {"--audio", "--video", "--timestamps"};
  const Bytes withoutScript = Apply(flv, {{tags[0].start, tags[0].length, {}}});
  ASSERT_EQ(flv[tags[0].start], 18);
  const ProcessResult clean = Run("without-script", withoutScript, all);
  ASSERT_EQ(clean.status, 0) << clean.err;

  Bytes offset = flv;
  offset[8] = 9 + 20;  // the walk starts 20 bytes into the script tag, after the size field
  const ProcessResult moved = Run("offset", offset, all);
  EXPECT_EQ(moved.status, 5) << moved.err;
  EXPECT_EQ(Outputs(dir / "offset"), Outputs(dir / "without-script"));
  const std::int64_t start = 9 + 20 + 4;
  EXPECT_EQ(
      ParseJson(moved.out)["damage"],
      (Json{
          {"places", 1},
          {"bytes", static_cast<std::int64_t>(tags[1].start) - start},
          {"stretches",
           {{{"offset", start}, {"length", static_cast<std::int64_t>(tags[1].start) - start}}}}}));

  Bytes typed = flv;
  typed[tags[0].start] = 0x52;  // 18 with bit 6 set
  const ProcessResult retyped = Run("typed", typed, all);
  EXPECT_EQ(retyped.status, 0) << retyped.err;
  EXPECT_EQ(retyped.err, "");
  EXPECT_EQ(Outputs(dir / "typed"), Outputs(dir / "without-script"));
  const Json json = ParseJson(retyped.out);
  EXPECT_EQ(json["tagScript"], "0");
  EXPECT_EQ(json["damage"]["places"], 0);
  const ProcessResult info = Extract({"--info", "--json", dir / "typed.flv"});
  EXPECT_EQ(info.status, 0) << info.err;
  const Json tagCounts = ParseJson(info.out)["container"]["tags"];
  EXPECT_EQ(tagCounts["script"], 0);
  EXPECT_EQ(tagCounts["other"], 1);
  EXPECT_EQ(tagCounts["otherTypes"], (Json{{{"type", 0x52}, {"tags", 1}}}));
  const ProcessResult text = Extract({"--info", dir / "typed.flv"});
  EXPECT_NE(text.out.find(", 1 of other types (type byte 82 (a script tag's type with its high "
                          "bits set): 1)\n"),
            std::string::npos)
      << text.out;
}

// No damage: the outputs of the file as it is, status 0, nothing reported.
TEST_F(DamagedFiles, FilesWithoutBackPointersForeignTagsAndPaddingAreNoDamage) {
  const Bytes flv = ReadFileBytes(*dir_ / "h263.flv");
  const std::vector<Span> tags = Tags(flv);
  const std::vector<std::string> all = {"--audio", "--video", "--timestamps"};
  const ProcessResult plain = Run("plain", flv, all);
  ASSERT_EQ(plain.status, 0) << plain.err;

  const auto sizeFields = [&](const std::function<std::uint32_t(std::size_t body)>& value) {
    Bytes changed = flv;
    for (const Span& tag : tags) {
      const std::uint32_t v = value(tag.length - 15);
      for (int i = 0; i < 4; ++i) {
        changed[tag.end() - 4 + static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(v >> (24 - 8 * i));
      }
    }
    return changed;
  };
  const Bytes foreign = FlvBuilder().Tag(0x28, 0, Counting(500)).bytes();
  const struct {
    const char* name;
    Bytes flv;
  } cases[] = {
      {"back pointers all zero", sizeFields([](std::size_t) { return 0u; })},
      {"back pointers that hold the body size",
       sizeFields([](std::size_t body) { return static_cast<std::uint32_t>(body); })},
      {"a good tag of another type",
       Apply(flv, {{tags[tags.size() / 2].start, 0, Bytes(foreign.begin() + 13, foreign.end())}})},
      {"zero padding at the end", Concat(flv, Bytes(100000, 0))},
  };
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "control" + std::to_string(++number);
    const ProcessResult result = Run(name, c.flv, all);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(Outputs(dir / name), Outputs(dir / "plain"));
    EXPECT_EQ(ParseJson(result.out)["damage"],
              (Json{{"places", 0}, {"bytes", 0}, {"stretches", Json::array()}}));
  }
}

// Standard input and a FIFO have no size: the end of the stream is the end of the file. The
// look-ahead that checks a tag (up to 16 MiB and a header) works on them alike.
TEST_F(DamagedFiles, StandardInputAndAFifoFollowTheSameRule) {
  const Bytes flv = ReadFileBytes(*dir_ / "h263.flv");
  const std::vector<Span> tags = Tags(flv);
  // A header that announces a 16 MiB body, some junk, and a cut last tag.
  const Bytes damaged = Apply(flv, {{tags[40].start, 0, {9, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0}},
                                    {tags[90].start + 3, 0, Random(5000, 5)},
                                    {tags.back().start + 20, flv.size(), {}}});
  const std::vector<std::string> all = {"--audio", "--video", "--timestamps", "--json", "-q"};
  const ProcessResult file = Run("file", damaged, {"--audio", "--video", "--timestamps"});
  ASSERT_EQ(file.status, 5) << file.err;
  const Json fileJson = ParseJson(file.out);
  ASSERT_EQ(fileJson["damage"]["places"], 3);

  fs::create_directories(dir / "stdin");
  std::vector<std::string> arguments = all;
  arguments.insert(arguments.end(), {"-", dir / "stdin"});
  const ProcessResult standardInput =
      Extract(arguments, std::string(damaged.begin(), damaged.end()));
  EXPECT_EQ(standardInput.status, 5) << standardInput.err;

  fs::create_directories(dir / "fifo");
  ASSERT_EQ(::mkfifo((dir / "pipe.flv").c_str(), 0600), 0);
  arguments = all;
  arguments.insert(arguments.end(), {dir / "pipe.flv", dir / "fifo"});
  const ProcessResult fifo = Extract(arguments, {}, {}, [&](int) {
    const int fd = ::open((dir / "pipe.flv").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::write(fd, damaged.data(), damaged.size()), static_cast<ssize_t>(damaged.size()));
    ::close(fd);
  });
  EXPECT_EQ(fifo.status, 5) << fifo.err;

  const std::int64_t bytes = fileJson["damage"]["bytes"];
  for (const auto& [piped, name, folder] :
       {std::tuple{&standardInput, std::string("-"), std::string("stdin")},
        std::tuple{&fifo, dir / "pipe.flv", std::string("fifo")}}) {
    SCOPED_TRACE(folder);
    const Json json = ParseJson(piped->out);
    EXPECT_EQ(json["damage"], fileJson["damage"]);
    for (const char* key : {"tagTotal", "videoFrames", "audioFormat", "progressText", "progress"}) {
      EXPECT_EQ(json[key], fileJson[key]) << key;
    }
    EXPECT_EQ(
        json["messages"],
        (Json{{{"title", "Warning"}, {"text", DamageText(name, 3, bytes)}, {"answer", nullptr}}}));
    EXPECT_EQ(Outputs(dir / folder), Outputs(dir / "file"));
  }
}

// Archive mode: a damaged file's outputs take their final names (status 5 in its line); one
// whose read also failed keeps nothing (status 4); the exit status is the first in the order.
TEST_F(DamagedFiles, ArchiveModeKeepsDamagedFilesAndTheFirstStatusWins) {
  const Bytes flv = ReadFileBytes(*dir_ / "h263.flv");
  const std::vector<Span> tags = Tags(flv);
  const Bytes damaged = Apply(flv, {{tags[50].start + 4, 2000, Bytes(2000, 0)}});
  fs::create_directories(dir / "tree");
  WriteFileBytes(dir / "tree/a-intact.flv", flv);
  WriteFileBytes(dir / "tree/b-damaged.flv", damaged);
  const std::vector<std::string> all = {"--audio", "--video", "--timestamps", "--json", "-q"};
  const auto archive = [&](const std::string& out, const std::vector<std::string>& environment) {
    std::vector<std::string> arguments = all;
    arguments.insert(arguments.end(), {"-o", dir / out, dir / "tree"});
    return Extract(arguments, {}, environment);
  };
  const auto statuses = [](const std::string& out) {
    std::vector<int> found;
    for (const std::string& line : SplitLines(out)) {
      found.push_back(ParseJson(line)["status"]);
    }
    return found;
  };

  const ProcessResult kept = archive("out", {});
  EXPECT_EQ(kept.status, 5) << kept.err;
  EXPECT_EQ(statuses(kept.out), (std::vector<int>{0, 5}));
  EXPECT_NE(kept.err.find(dir / "tree/b-damaged.flv: Warning: The FLV file " +
                          dir / "tree/b-damaged.flv" + " is damaged."),
            std::string::npos)
      << kept.err;
  const ProcessResult single = Run("single", damaged, {"--audio", "--video", "--timestamps"});
  EXPECT_EQ(Outputs(dir / "out/b-damaged"), Outputs(dir / "single"));

  // The damaged file's reads fail past its damage: a read failure, and nothing of it is kept.
  WriteFileBytes(dir / "tree/c-failing.flv", damaged);
  const ProcessResult failing =
      archive("failing", {"LD_PRELOAD=" TUNELIFT_FAILING_READ_SHIM,
                          "TUNELIFT_FAIL_READS=" + std::to_string(tags[120].start) + ":" +
                              (dir / "tree/c-failing.flv"),
                          "ASAN_OPTIONS=verify_asan_link_order=0"});
  EXPECT_EQ(failing.status, 4) << failing.err;
  EXPECT_EQ(statuses(failing.out), (std::vector<int>{0, 5, 4})) << failing.out << failing.err;
  EXPECT_FALSE(fs::exists(dir / "failing/c-failing")) << failing.err;
  EXPECT_EQ(Outputs(dir / "failing/b-damaged"), Outputs(dir / "single"));
}

// A refusal (the audio is not MP3) wins over damage in a single run too.
TEST_F(DamagedFiles, ARefusedSectionWinsOverDamage) {
  Ffmpeg({"-f", "lavfi", "-i", "sine=duration=2", "-ac", "1", "-c:a", "nellymoser",
          dir / "nelly.flv"});
  const Bytes flv = ReadFileBytes(dir / "nelly.flv");
  const std::vector<Span> tags = Tags(flv);
  const ProcessResult result = Run("nelly", Apply(flv, {{tags[20].start, 0, Random(100, 6)}}), {});
  EXPECT_EQ(result.status, 3) << result.err;
  const Json json = ParseJson(result.out);
  EXPECT_EQ(json["damage"]["places"], 1);
  EXPECT_EQ(json["status"], 3);
}

// A codec that changes in the middle: two ffmpeg files joined at the tag level. Whatever the first
// tags fixed, the tags in the other codecs go to no output, with one warning per section and
// status 3; the outputs hold the frames of the first file, every video time is kept.
TEST_F(DamagedFiles, TwoFilesJoinedAtTheTagLevelGiveTheFirstFilesFrames) {
  const auto joined = [&](const std::string& first, const std::string& second) {
    FlvBuilder flv;
    std::int64_t last = 0;
    std::int64_t offset = 0;
    for (const std::string& name : {first, second}) {
      const Bytes bytes = ReadFileBytes(*dir_ / name);
      for (const Span& tag : Tags(bytes)) {
        const std::uint8_t* h = bytes.data() + tag.start;
        const std::int64_t time =
            (std::int64_t{h[7]} << 24 | std::int64_t{h[4]} << 16 | std::int64_t{h[5]} << 8 | h[6]) +
            offset;
        last = std::max(last, time);
        flv.Tag(h[0], static_cast<std::int32_t>(time), Bytes(h + 11, h + tag.length - 4));
      }
      offset = last + 40;
    }
    return flv.bytes();
  };
  // The video tags that timestamps.txt lists: every one, but with --all-codecs an H.264 tag
  // only when it holds a frame (not the sequence header, not the end of the sequence).
  const auto videoTags = [&](const std::string& name, bool allCodecs) {
    const Bytes bytes = ReadFileBytes(*dir_ / name);
    std::size_t count = 0;
    for (const Span& tag : Tags(bytes)) {
      const std::uint8_t* body = bytes.data() + tag.start + 11;
      count += bytes[tag.start] == 9 && (!allCodecs || (body[0] & 0x0F) != 7 || body[1] == 1);
    }
    return count;
  };
  const std::string changed =
      "Warning: The %s track changes its codec in the middle of the file.\n"
      "Frames in a codec that this section cannot hold are not extracted.\n";
  const auto warning = [&](const char* format) {
    std::string text = changed;
    text.replace(text.find("%s"), 2, format);
    return text;
  };
  const struct {
    const char* name;
    std::string first, second;
    std::vector<std::string> options;
    const char* audio;
  } cases[] = {
      {"Sorenson and MP3, then H.264 and AAC",
       "h263.flv",
       "h264.flv",
       {"--audio", "--video", "--timestamps"},
       "audio.mp3"},
      {"the same with --all-codecs",
       "h263.flv",
       "h264.flv",
       {"--all-codecs", "--audio", "--video", "--timestamps"},
       "audio.mp3"},
      {"H.264 and AAC, then Sorenson and MP3, with --all-codecs",
       "h264.flv",
       "h263.flv",
       {"--all-codecs", "--audio", "--video", "--timestamps"},
       "audio.aac"},
  };
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "joined" + std::to_string(++number);
    const ProcessResult result = Run(name, joined(c.first, c.second), c.options);
    EXPECT_EQ(result.status, 3) << result.err;
    // One warning per section, in the order in which the second file's tags come.
    EXPECT_TRUE(result.err == warning("audio") + warning("video") ||
                result.err == warning("video") + warning("audio"))
        << result.err;
    const ProcessResult alone = Run(name + "-alone", ReadFileBytes(*dir_ / c.first), c.options);
    ASSERT_EQ(alone.status, 0) << alone.err;
    EXPECT_EQ(ReadFileBytes(dir / (name + "/" + c.audio)),
              ReadFileBytes(dir / (name + "-alone/" + c.audio)));
    const std::string video = std::string(c.audio) == "audio.aac" ? "/video.mp4" : "/video.avi";
    const std::vector<std::string> frames = FrameMd5(dir / (name + video), "0:v", true);
    EXPECT_GT(frames.size(), 50u);
    EXPECT_EQ(frames, FrameMd5(*dir_ / c.first, "0:v", true));
    const Bytes times = ReadFileBytes(dir / (name + "/timestamps.txt"));
    const bool allCodecs = c.options.front() == "--all-codecs";
    EXPECT_EQ(static_cast<std::size_t>(std::count(times.begin(), times.end(), '\n')),
              1 + videoTags(c.first, allCodecs) + videoTags(c.second, allCodecs));
    EXPECT_EQ(ParseJson(result.out)["damage"]["places"], 0);
  }
}

TEST(ExitStatusTest, TheFirstInTheOrderWins) {
  using cli::FirstStatus;
  // 128 + n, 4, 3, 2, 1, 5, 0.
  const std::vector<int> order = {130, 4, 3, 2, 1, 5, 0};
  for (std::size_t i = 0; i < order.size(); ++i) {
    for (std::size_t j = 0; j < order.size(); ++j) {
      EXPECT_EQ(FirstStatus(order[i], order[j]), order[std::min(i, j)])
          << order[i] << " and " << order[j];
    }
  }
  EXPECT_EQ(FirstStatus(143, 130), 143);  // the first signal stays
  EXPECT_EQ(FirstStatus(0, 129), 129);
}

}  // namespace
}  // namespace tunelift::testing

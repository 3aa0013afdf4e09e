// The codec table against everything derived from it: the captions of a run, the outputs chosen,
// archive mode's recognition of its own file names, and the documents a user reads (--help, the
// manual page, the README's table of codecs). A row added without its uses fails here.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/ArchiveFolders.h"
#include "cli/Options.h"
#include "core/FlvFormat.h"
#include "writers/CodecTable.h"
#include "writers/OutputTable.h"

namespace tunelift::testing {
namespace {

// `parts` joined (appended one by one: GCC 12 warns wrongly of a literal + a string).
std::string Join(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (const std::string_view part : parts) {
    text.append(part);
  }
  return text;
}

std::string ReadSource(const std::string& path) {
  std::ifstream in(Join({TUNELIFT_SOURCE_DIR, "/", path}), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string_view KindWord(StreamKind kind) {
  return kind == StreamKind::kAudio ? "audio" : "video";
}

Section SectionOf(StreamKind kind) {
  return kind == StreamKind::kAudio ? Section::kAudio : Section::kVideo;
}

// The README's row of a classic id: "| audio 4, Nellymoser 16 kHz mono | caption | without the
// flag | with the flag |", split into its four cells.
std::vector<std::string> ReadmeRow(const std::string& readme, const CodecRow& row) {
  const std::string head =
      Join({"| ", KindWord(row.kind), " ", std::to_string(row.classicId), ", "});
  const std::size_t at = readme.find(Join({"\n", head}));
  if (at == std::string::npos) {
    return {};
  }
  const std::string line = readme.substr(at + 1, readme.find('\n', at + 1) - at - 1);
  std::vector<std::string> cells;
  std::size_t from = 2;
  for (std::size_t bar; (bar = line.find(" | ", from)) != std::string::npos; from = bar + 3) {
    cells.push_back(line.substr(from, bar - from));
  }
  cells.push_back(line.substr(from, line.size() - from - 2));
  return cells;
}

// What the README says of an output: "`audio.wav`..." or "refused...".
std::string OutputCell(OutputKind kind) {
  return kind == OutputKind::kNone ? "refused" : Join({"`", OutputFileName(kind), "`"});
}

TEST(CodecTable, EveryWayOfNamingACodecFindsOneRow) {
  std::set<std::pair<StreamKind, int>> classic;
  std::set<std::pair<StreamKind, std::uint32_t>> fourCcs;
  for (const CodecRow& row : CodecRows()) {
    SCOPED_TRACE(std::string(row.helpName));
    if (row.classicId != kNoClassicId) {
      EXPECT_TRUE(classic.insert({row.kind, row.classicId}).second);
      EXPECT_EQ(FindClassicCodec(row.kind, row.classicId), &row);
    }
    if (row.fourCc != 0) {
      EXPECT_TRUE(fourCcs.insert({row.kind, row.fourCc}).second);
      EXPECT_EQ(FindFourCcCodec(row.kind, row.fourCc), &row);
    }
    EXPECT_TRUE(row.classicId != kNoClassicId || row.fourCc != 0);
    // A codec that the reader does not read yet is named by a FourCC only.
    EXPECT_EQ(row.read, row.classicId != kNoClassicId);
  }
  // H.264 and AAC by their classic ids and their FourCCs alike.
  EXPECT_EQ(FindClassicCodec(StreamKind::kVideo, flv::kCodecAvc),
            FindFourCcCodec(StreamKind::kVideo, 0x61766331));  // "avc1"
  EXPECT_EQ(FindClassicCodec(StreamKind::kAudio, flv::kSoundFormatAac),
            FindFourCcCodec(StreamKind::kAudio, 0x6D703461));  // "mp4a"
  // The ids that FLV reserves or does not name have no row.
  for (const int id : {9, 12, 13, 14, 15}) {
    EXPECT_EQ(FindClassicCodec(StreamKind::kAudio, id), nullptr) << id;
  }
  for (const int id : {0, 1, 8, 15}) {
    EXPECT_EQ(FindClassicCodec(StreamKind::kVideo, id), nullptr) << id;
  }
}

TEST(CodecTable, EveryRowHasItsCaptionOutputAndName) {
  for (const CodecRow& row : CodecRows()) {
    SCOPED_TRACE(std::string(row.helpName));
    if (row.read) {
      // The captions of a run, with and without --all-codecs.
      const std::string flagCaption(row.flagCaption.empty() ? row.caption : row.flagCaption);
      if (row.kind == StreamKind::kAudio) {
        const std::string unknown = Join({"Unknown [", std::to_string(row.classicId), "]"});
        EXPECT_EQ(AudioCodecCaption(row.classicId, false),
                  row.caption.empty() ? unknown : std::string(row.caption));
        EXPECT_EQ(AudioCodecCaption(row.classicId, true), flagCaption);
      } else {
        EXPECT_EQ(VideoCodecCaption(row.classicId, false), row.caption);
        EXPECT_EQ(VideoCodecCaption(row.classicId, true), flagCaption);
      }
      // The output that the table of outputs chooses for the row's first byte.
      const std::uint8_t firstByte = static_cast<std::uint8_t>(
          row.kind == StreamKind::kAudio ? row.classicId << 4 : 1 << 4 | row.classicId);
      for (const bool allCodecs : {false, true}) {
        EXPECT_EQ(ChooseOutput(SectionOf(row.kind), firstByte, {allCodecs}).kind,
                  OutputOf(row, allCodecs));
      }
    }
    // The output's name is one of the program's own, of the row's section, as archive mode
    // recognises it; the name of a later track follows its pattern.
    if (row.output == OutputKind::kNone) {
      continue;
    }
    const OutputNamePattern pattern = OutputNamePatternOf(row.output);
    const std::string name = pattern.NameOf(0);
    EXPECT_EQ(name, OutputFileName(row.output));
    EXPECT_EQ(OutputSection(row.output), SectionOf(row.kind));
    EXPECT_EQ(SectionOfOutputName(name), SectionOf(row.kind));
    EXPECT_EQ(cli::OwnNameOf(name, true), cli::OwnName::kOutput);
    EXPECT_TRUE(cli::IsOwnTemporaryName(Join({".", name, ".Ab12Cd"})));
    EXPECT_EQ(pattern.NameOf(2), Join({KindWord(row.kind), ".track2", pattern.extension}));
    EXPECT_TRUE(pattern.Matches(pattern.NameOf(2), true));
    EXPECT_EQ(pattern.Matches(pattern.NameOf(2), false), false);
  }
}

TEST(CodecTable, OutputNamePatterns) {
  const OutputNamePattern opus = OutputNamePatternOf(OutputKind::kOpus);
  struct Case {
    std::string_view name;
    bool withTracks;
    bool matches;
  };
  const Case cases[] = {
      {"audio.opus", false, true},
      {"audio.opus", true, true},
      {"audio.track2.opus", true, true},
      {"audio.track255.opus", true, true},
      {"audio.track2.opus", false, false},
      {"audio.track0.opus", true, false},
      {"audio.track02.opus", true, false},
      {"audio.track256.opus", true, false},
      {"audio.track.opus", true, false},
      {"audio.trackx.opus", true, false},
      {"audio.opus.opus", true, false},
      {"audio.mp3", true, false},
      {"audio", true, false},
      {"audio.opu", true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(opus.Matches(c.name, c.withTracks), c.matches) << c.name << " " << c.withTracks;
  }
}

TEST(CodecTable, DocumentsNameEveryCodecThatIsRead) {
  const std::string help = cli::kUsageText;
  const std::string manual = ReadSource("packaging/man/tunelift-extract.1.in");
  const std::string readme = ReadSource("README.md");
  ASSERT_FALSE(manual.empty());
  ASSERT_FALSE(readme.empty());
  for (const CodecRow& row : CodecRows()) {
    if (!row.read) {
      continue;
    }
    SCOPED_TRACE(Join({KindWord(row.kind), " ", std::to_string(row.classicId)}));
    EXPECT_NE(help.find(row.helpName), std::string::npos);
    EXPECT_NE(manual.find(row.helpName), std::string::npos);
    for (const bool allCodecs : {false, true}) {
      const OutputKind output = OutputOf(row, allCodecs);
      if (output != OutputKind::kNone) {
        const std::string name(OutputFileName(output));
        EXPECT_NE(help.find(name), std::string::npos) << name;
        EXPECT_NE(manual.find(name), std::string::npos) << name;
      }
    }

    const std::vector<std::string> cells = ReadmeRow(readme, row);
    ASSERT_EQ(cells.size(), 4u) << "no README row";
    const std::string& caption = cells[1];
    if (row.caption.empty()) {
      EXPECT_TRUE(
          caption.starts_with(row.kind == StreamKind::kAudio
                                  ? Join({"\"Unknown [", std::to_string(row.classicId), "]\""})
                                  : "none"))
          << caption;
    } else {
      EXPECT_TRUE(caption.starts_with(Join({"\"", row.caption, "\""}))) << caption;
    }
    if (!row.flagCaption.empty()) {
      EXPECT_NE(caption.find(Join({"with the flag \"", row.flagCaption, "\""})), std::string::npos)
          << caption;
    }
    EXPECT_TRUE(cells[2].starts_with(OutputCell(OutputOf(row, false)))) << cells[2];
    EXPECT_TRUE(cells[3].starts_with(OutputCell(OutputOf(row, true)))) << cells[3];
  }
}

}  // namespace
}  // namespace tunelift::testing

// The catalogue of message boxes: every box's title, icon, buttons and text byte for byte, the
// filler (one pass, values left out, a '%' that is no placeholder), and the question captions.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "core/MessageCatalogue.h"

namespace tunelift {
namespace {

// Short aliases keep each row of kRows on one or two lines; they are the same enum values the
// catalogue returns, so comparisons below are exact.
constexpr MessageIcon kCritical = MessageIcon::kCritical;
constexpr MessageIcon kExclamation = MessageIcon::kExclamation;
constexpr MessageIcon kInformation = MessageIcon::kInformation;
constexpr MessageButtons kOk = MessageButtons::kOk;
constexpr MessageButtons kYesNo = MessageButtons::kYesNo;

// Every placeholder with a value of its own, so that the filled text shows which went where.
const std::vector<MessageValue> kAllValues = {
    {Placeholder::kFile, "/out/a b.mp3"},
    {Placeholder::kFormat, "audio"},
    {Placeholder::kPlaces, "3"},
    {Placeholder::kBytes, "1234"},
    {Placeholder::kWhat, "SBR"},
    {Placeholder::kCodec, "HEVC"},
    {Placeholder::kError, "unknown option --x"},
};

// One expected box, taken as the user sees it after filling with kAllValues, so each placeholder's
// value shows where it landed, e.g. kDamaged shows "3" for places and "1234" for bytes.
struct Row {
  MessageId id;
  const char* title;
  MessageIcon icon;
  MessageButtons buttons;
  const char* text;  // filled with kAllValues
  // Captions default to empty, so a row that names none, like kOverwriteQuestion with its Yes/No
  // buttons, expects MakeMessage to give none either.
  const char* yes = "";
  const char* no = "";
};

// The boxes as users see them: written out here, independently of the catalogue.
const Row kRows[] = {
    {MessageId::kNoInputFile, "Error", kCritical, kOk, "Please choose a FLV file first!"},
    {MessageId::kNoFolder, "Error", kCritical, kOk, "Please choose a destination folder first!"},
    {MessageId::kNoSection, "Error", kCritical, kOk,
     "You must choose at least one of the parts needed to extract."},
    {MessageId::kOpenFailed, "Error", kCritical, kOk,
     "There was a problem opening the FLV file. Process aborted."},
    {MessageId::kVersionNotSupported, "Error", kCritical, kOk,
     "The FLV version of this file is not supported. Aborted."},
    {MessageId::kDamaged, "Warning", kExclamation, kOk,
     "The FLV file /out/a b.mp3 is damaged.\r\nParts of it that could not be read as tags were "
     "skipped (places: 3, bytes: 1234)."},
    {MessageId::kReadFailure, "Error", kCritical, kOk,
     "The FLV file /out/a b.mp3 could not be read to its end.\r\nThe extracted files hold only the "
     "tags read before the failure."},
    {MessageId::kInterrupted, "Warning", kExclamation, kOk,
     "The extraction was interrupted.\r\nThe extracted files hold only the tags read before the "
     "interruption."},
    {MessageId::kCodecChanged, "Warning", kExclamation, kOk,
     "The audio track changes its codec in the middle of the file.\r\nFrames in a codec that this "
     "section cannot hold are not extracted."},
    {MessageId::kNotMp3, "Error", kInformation, kOk,
     "The audio track is not MP3. This version of the application can only extract MP3 data.\r\n"
     "Strandel is switching audio to Dummy Mode (skips audio extract process)."},
    {MessageId::kAacWithoutConfiguration, "Warning", kExclamation, kOk,
     "The AAC audio of this FLV file has no usable configuration (its sequence header is missing "
     "or damaged). Switching to Dummy mode (skip extracting audio)"},
    {MessageId::kAacConfigurationAdjusted, "Warning", kExclamation, kOk,
     "The AAC configuration of this FLV file (SBR) cannot be stated exactly in ADTS headers.\r\n"
     "The file /out/a b.mp3 declares the base profile that players expect; they find the rest in "
     "the frames."},
    {MessageId::kVideoNotSupported, "Warning", kExclamation, kOk,
     "The video format of this FLV file is not supported. Switching to Dummy mode (skip "
     "extracting video)"},
    {MessageId::kAvcWithoutConfiguration, "Warning", kExclamation, kOk,
     "The H.264 video of this FLV file has no usable configuration (its sequence header is "
     "missing or damaged). Switching to Dummy mode (skip extracting video)"},
    {MessageId::kOverwriteQuestion, "Warning", kExclamation, kYesNo,
     "Existe un problema al crear  el archivo audio /out/a b.mp3.\r\n\r\n"
     "\xC2\xBF Quiere sobreescribir este archivo ?"},
    {MessageId::kCannotCreate, "Error", kExclamation, kOk,
     "The audio file /out/a b.mp3 can not be created or opened in Write mode.\r\n"
     "The application will switch to Dummy mode for the audio section."},
    {MessageId::kWriteFailed, "Error", kCritical, kOk,
     "The audio file /out/a b.mp3 could not be written completely.\r\n"
     "The application will switch to Dummy mode for the audio section."},
    {MessageId::kWavSizeLimit, "Warning", kExclamation, kOk,
     "The audio file /out/a b.mp3 has reached the size limit of the WAVE format.\r\n"
     "The remaining audio frames are not extracted."},
    {MessageId::kAviSizeLimit, "Warning", kExclamation, kOk,
     "The video file /out/a b.mp3 has reached the size limit of the AVI format.\r\n"
     "The remaining video frames are not extracted."},
    {MessageId::kMp4FrameLimit, "Warning", kExclamation, kOk,
     "The video file /out/a b.mp3 has reached the frame limit of the MP4 writer.\r\n"
     "The remaining video frames are not extracted."},
    {MessageId::kMp4ConfigurationChanged, "Warning", kExclamation, kOk,
     "The HEVC configuration of the FLV file changes in the middle of the video.\r\nThe video file "
     "/out/a b.mp3 holds the frames before the change; the remaining video frames are not "
     "extracted."},
    {MessageId::kOpusConfigurationChanged, "Warning", kExclamation, kOk,
     "The Opus configuration of the FLV file changes in the middle of the audio.\r\nThe audio file "
     "/out/a b.mp3 holds the frames before the change; the remaining audio frames are not "
     "extracted."},
    {MessageId::kFlacConfigurationChanged, "Warning", kExclamation, kOk,
     "The FLAC configuration of the FLV file changes in the middle of the audio.\r\nThe audio file "
     "/out/a b.mp3 holds the frames before the change; the remaining audio frames are not "
     "extracted."},
    {MessageId::kStopRunSpanish, "Warning", kExclamation, kYesNo,
     "\xC2\xBF"
     "Desea detener la extracci\xC3\xB3n?\r\nLos archivos extra\xC3\xAD"
     "dos contendr\xC3\xA1n solo las etiquetas le\xC3\xAD"
     "das hasta ahora.",
     "&S\xC3\xAD", "&No"},
    {MessageId::kStopRunEnglish, "Warning", kExclamation, kYesNo,
     "Do you want to stop the extraction?\r\nThe extracted files will hold only the tags read so "
     "far.",
     "&Yes", "&No"},
    {MessageId::kStopRunPortuguese, "Warning", kExclamation, kYesNo,
     "Deseja interromper a extra\xC3\xA7\xC3\xA3o?\r\nOs arquivos extra\xC3\xAD"
     "dos conter\xC3\xA3o apenas as tags lidas at\xC3\xA9 agora.",
     "&Sim", "&N\xC3\xA3o"},
    {MessageId::kUsageError, "Tunelift", kCritical, kOk,
     "unknown option --x\n\nUsage: tunelift [FILE]"},
};

// Each row is checked field by field against MakeMessage; the trace prints the id as a number so a
// failing row can be found in the enum.
TEST(MessageCatalogue, EveryBoxAsUsersSeeIt) {
  std::set<MessageId> seen;
  for (const Row& row : kRows) {
    SCOPED_TRACE(static_cast<int>(row.id));
    // Ids are collected in a set, so a row listed twice counts once and cannot hide a box missing
    // from the table.
    seen.insert(row.id);
    const Message message = MakeMessage(row.id, kAllValues);
    EXPECT_EQ(message.title, row.title);
    EXPECT_EQ(message.icon, row.icon);
    EXPECT_EQ(message.buttons, row.buttons);
    // Texts compare byte for byte, so the "\r\n" breaks, the double space in the Spanish question
    // and the UTF-8 escapes must match the catalogue exactly.
    EXPECT_EQ(message.text, row.text);
    EXPECT_EQ(message.yesCaption, row.yes);
    EXPECT_EQ(message.noCaption, row.no);
  }
  // The distinct ids must equal kMessageIdCount; with 27 ids, 27 rows that repeat one id and skip
  // another leave 26 in the set and fail here.
  EXPECT_EQ(seen.size(), kMessageIdCount);  // no box is left out of the table above
}

// Walks every index from zero to kMessageIdCount - 1 as a MessageId, so it relies on ids being
// numbered without gaps; entry.id == id then proves TemplateOf(id) returns the entry that stands
// at that id.
TEST(MessageCatalogue, EachRowStandsAtItsIdAndUsesOnlyKnownPlaceholders) {
  for (std::size_t i = 0; i < kMessageIdCount; ++i) {
    const auto id = static_cast<MessageId>(i);
    SCOPED_TRACE(i);
    const MessageTemplate& entry = TemplateOf(id);
    EXPECT_EQ(entry.id, id);
    EXPECT_FALSE(entry.title.empty());
    EXPECT_FALSE(entry.text.empty());
    // A question names both of its buttons or neither; a box with OK alone names none.
    EXPECT_EQ(entry.yesCaption.empty(), entry.noCaption.empty());
    // Since the line above ties the two captions together, an empty yes caption here means the no
    // caption is empty too.
    if (entry.buttons == MessageButtons::kOk) {
      EXPECT_TRUE(entry.yesCaption.empty());
    }
    // Filled with every value, no '%' is left: each one in a text starts a known placeholder.
    EXPECT_EQ(MakeMessage(id, kAllValues).text.find('%'), std::string::npos);
  }
}

TEST(MessageCatalogue, FillsInOnePass) {
  // A value that holds a placeholder (a path named so) is put in as it is, never filled again,
  // whatever the order of the values.
  const Message message = MakeMessage(
      MessageId::kWriteFailed,
      {{Placeholder::kFile, "/out/%FORMAT%/%FILE%.avi"}, {Placeholder::kFormat, "video"}});
  // The file value holds "%FORMAT%" and "%FILE%", yet both stay literal even though kFormat comes
  // after kFile in the list; only the template's two "%FORMAT%" become "video", giving "video
  // file" and "video section".
  EXPECT_EQ(message.text,
            "The video file /out/%FORMAT%/%FILE%.avi could not be written completely.\r\n"
            "The application will switch to Dummy mode for the video section.");
  // Here the value that holds a name comes first: "%FORMAT%" becomes "%FILE%" at both places, and
  // that inserted "%FILE%" is not then replaced by "x". A std::array of values is accepted as well
  // as the vectors above.
  const std::array<MessageValue, 2> values = {
      {{Placeholder::kFormat, "%FILE%"}, {Placeholder::kFile, "x"}}};
  EXPECT_EQ(FillPlaceholders("%FORMAT% %FILE% %FORMAT%", values), "%FILE% x %FILE%");
}

TEST(MessageCatalogue, LeavesOutPlaceholdersWithoutAValueAndKeepsOtherPercentSigns) {
  struct Case {
    const char* text;
    std::vector<MessageValue> values;
    const char* filled;
  };
  // Each case traces one rule: a placeholder with no value becomes nothing, leaving "The  file f."
  // with two spaces; "%FILE" with no closing '%' and a trailing '%' stay as they are; in
  // "%%FILE%%" the outer signs stay and the inner name fills, giving "%f%"; unknown or lower-case
  // names are kept; with two values for one placeholder the first wins; an empty template stays
  // empty.
  const Case cases[] = {
      {"The %FORMAT% file %FILE%.", {{Placeholder::kFile, "f"}}, "The  file f."},
      {"%FILE%", {}, ""},
      {"100% of %FILE", {{Placeholder::kFile, "f"}}, "100% of %FILE"},
      {"%%FILE%%", {{Placeholder::kFile, "f"}}, "%f%"},
      {"%NAME% and %file%", {{Placeholder::kFile, "f"}}, "%NAME% and %file%"},
      {"%FILE%", {{Placeholder::kFile, "first"}, {Placeholder::kFile, "second"}}, "first"},
      {"ends with %", {}, "ends with %"},
      {"", {{Placeholder::kFile, "f"}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FillPlaceholders(c.text, c.values), c.filled);
  }
  // A box whose value was not given shows no placeholder's name.
  EXPECT_EQ(MakeMessage(MessageId::kReadFailure).text,
            "The FLV file  could not be read to its end.\r\n"
            "The extracted files hold only the tags read before the failure.");
}

// Every placeholder name must be wrapped in '%' and be longer than two characters, so "%%" can
// never be a name; the set checks that no two placeholders share a name.
TEST(MessageCatalogue, PlaceholderNames) {
  std::set<std::string_view> names;
  for (std::size_t i = 0; i < kPlaceholderCount; ++i) {
    const std::string_view name = PlaceholderName(static_cast<Placeholder>(i));
    EXPECT_TRUE(name.size() > 2 && name.front() == '%' && name.back() == '%') << name;
    names.insert(name);
  }
  EXPECT_EQ(names.size(), kPlaceholderCount);
  // Two names are pinned to the spelling that the catalogue's texts use, so renaming one would
  // break every text that holds it.
  EXPECT_EQ(PlaceholderName(Placeholder::kFile), "%FILE%");
  EXPECT_EQ(PlaceholderName(Placeholder::kCodec), "%CODEC%");
}

}  // namespace
}  // namespace tunelift

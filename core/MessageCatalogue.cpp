/*
 * Holds the table of every message box, one constant row per MessageId, and turns a row into a
 * Message. MakeMessage finds the row by the id's number through TemplateOf, copies its title,
 * icon, buttons and captions, and hands its text with the caller's values to FillPlaceholders,
 * which scans the text once from left to right. Both lookups index arrays by an enum's number, so
 * each array must keep the order of its enum.
 */
#include "core/MessageCatalogue.h"

#include <array>

namespace tunelift {
namespace {

// Titles shared by the rows; the usage row alone has a title of its own.
constexpr std::string_view kWarning = "Warning";
constexpr std::string_view kError = "Error";

// Short names for the icons and buttons, so each row below reads as id, title, icon, buttons,
// text.
constexpr MessageIcon kCritical = MessageIcon::kCritical;
constexpr MessageIcon kExclamation = MessageIcon::kExclamation;
constexpr MessageIcon kInformation = MessageIcon::kInformation;
constexpr MessageButtons kOk = MessageButtons::kOk;
constexpr MessageButtons kYesNo = MessageButtons::kYesNo;

// A box with the platform's own button captions.
constexpr MessageTemplate Box(MessageId id, std::string_view title, MessageIcon icon,
                              MessageButtons buttons, std::string_view text) {
  // The two empty captions make the box show the platform's own Yes and No, in the user's
  // language.
  return {id, title, icon, buttons, text, {}, {}};
}

// A question that names its Yes and No buttons itself.
constexpr MessageTemplate Question(MessageId id, std::string_view title, MessageIcon icon,
                                   MessageButtons buttons, std::string_view text,
                                   std::string_view yesCaption, std::string_view noCaption) {
  // Used only for the three stop questions, whose captions follow the window's language rather
  // than the platform's; an ampersand marks the access key.
  return {id, title, icon, buttons, text, yesCaption, noCaption};
}

// In the order of MessageId; the test of the catalogue checks that each row stands at its id.
constexpr std::array<MessageTemplate, kMessageIdCount> kCatalogue = {
    Box(MessageId::kNoInputFile, kError, kCritical, kOk, "Please choose a FLV file first!"),
    Box(MessageId::kNoFolder, kError, kCritical, kOk, "Please choose a destination folder first!"),
    Box(MessageId::kNoSection, kError, kCritical, kOk,
        "You must choose at least one of the parts needed to extract."),
    Box(MessageId::kOpenFailed, kError, kCritical, kOk,
        "There was a problem opening the FLV file. Process aborted."),
    Box(MessageId::kVersionNotSupported, kError, kCritical, kOk,
        "The FLV version of this file is not supported. Aborted."),
    Box(MessageId::kDamaged, kWarning, kExclamation, kOk,
        "The FLV file %FILE% is damaged.\r\n"
        "Parts of it that could not be read as tags were skipped "
        "(places: %PLACES%, bytes: %BYTES%)."),
    Box(MessageId::kReadFailure, kError, kCritical, kOk,
        "The FLV file %FILE% could not be read to its end.\r\n"
        "The extracted files hold only the tags read before the failure."),
    Box(MessageId::kInterrupted, kWarning, kExclamation, kOk,
        "The extraction was interrupted.\r\n"
        "The extracted files hold only the tags read before the interruption."),
    Box(MessageId::kCodecChanged, kWarning, kExclamation, kOk,
        "The %FORMAT% track changes its codec in the middle of the file.\r\n"
        "Frames in a codec that this section cannot hold are not extracted."),
    Box(MessageId::kNotMp3, kError, kInformation, kOk,
        "The audio track is not MP3. This version of the application can only extract MP3 data.\r\n"
        "Strandel is switching audio to Dummy Mode (skips audio extract process)."),
    Box(MessageId::kAacWithoutConfiguration, kWarning, kExclamation, kOk,
        "The AAC audio of this FLV file has no usable configuration (its sequence header is "
        "missing or damaged). Switching to Dummy mode (skip extracting audio)"),
    Box(MessageId::kAacConfigurationAdjusted, kWarning, kExclamation, kOk,
        "The AAC configuration of this FLV file (%WHAT%) cannot be stated exactly in ADTS "
        "headers.\r\n"
        "The file %FILE% declares the base profile that players expect; they find the rest in "
        "the frames."),
    Box(MessageId::kVideoNotSupported, kWarning, kExclamation, kOk,
        "The video format of this FLV file is not supported. Switching to Dummy mode (skip "
        "extracting video)"),
    Box(MessageId::kAvcWithoutConfiguration, kWarning, kExclamation, kOk,
        "The H.264 video of this FLV file has no usable configuration (its sequence header is "
        "missing or damaged). Switching to Dummy mode (skip extracting video)"),
    Box(MessageId::kOverwriteQuestion, kWarning, kExclamation, kYesNo,
        "Existe un problema al crear  el archivo %FORMAT% %FILE%.\r\n\r\n"
        "\xC2\xBF Quiere sobreescribir este archivo ?"),
    Box(MessageId::kCannotCreate, kError, kExclamation, kOk,
        "The %FORMAT% file %FILE% can not be created or opened in Write mode.\r\n"
        "The application will switch to Dummy mode for the %FORMAT% section."),
    Box(MessageId::kWriteFailed, kError, kCritical, kOk,
        "The %FORMAT% file %FILE% could not be written completely.\r\n"
        "The application will switch to Dummy mode for the %FORMAT% section."),
    Box(MessageId::kWavSizeLimit, kWarning, kExclamation, kOk,
        "The audio file %FILE% has reached the size limit of the WAVE format.\r\n"
        "The remaining audio frames are not extracted."),
    Box(MessageId::kAviSizeLimit, kWarning, kExclamation, kOk,
        "The video file %FILE% has reached the size limit of the AVI format.\r\n"
        "The remaining video frames are not extracted."),
    Box(MessageId::kMp4FrameLimit, kWarning, kExclamation, kOk,
        "The video file %FILE% has reached the frame limit of the MP4 writer.\r\n"
        "The remaining video frames are not extracted."),
    Box(MessageId::kMp4ConfigurationChanged, kWarning, kExclamation, kOk,
        "The %CODEC% configuration of the FLV file changes in the middle of the video.\r\n"
        "The video file %FILE% holds the frames before the change; the remaining video frames "
        "are not extracted."),
    Box(MessageId::kOpusConfigurationChanged, kWarning, kExclamation, kOk,
        "The Opus configuration of the FLV file changes in the middle of the audio.\r\n"
        "The audio file %FILE% holds the frames before the change; the remaining audio frames "
        "are not extracted."),
    Box(MessageId::kFlacConfigurationChanged, kWarning, kExclamation, kOk,
        "The FLAC configuration of the FLV file changes in the middle of the audio.\r\n"
        "The audio file %FILE% holds the frames before the change; the remaining audio frames "
        "are not extracted."),
    Question(MessageId::kStopRunSpanish, kWarning, kExclamation, kYesNo,
             "¿Desea detener la extracción?\r\n"
             "Los archivos extraídos contendrán solo las etiquetas leídas hasta ahora.",
             "&Sí", "&No"),
    Question(MessageId::kStopRunEnglish, kWarning, kExclamation, kYesNo,
             "Do you want to stop the extraction?\r\n"
             "The extracted files will hold only the tags read so far.",
             "&Yes", "&No"),
    Question(MessageId::kStopRunPortuguese, kWarning, kExclamation, kYesNo,
             "Deseja interromper a extração?\r\n"
             "Os arquivos extraídos conterão apenas as tags lidas até agora.",
             "&Sim", "&Não"),
    // Lines separated by LF alone, as the usage of --help.
    Box(MessageId::kUsageError, "Tunelift", kCritical, kOk, "%ERROR%\n\nUsage: tunelift [FILE]"),
};

// Indexed by the number of a Placeholder, so the names keep the enum's order. Each name ends with
// '%' and none is the start of another, so the first match found in FillPlaceholders is the only
// one.
constexpr std::array<std::string_view, kPlaceholderCount> kPlaceholderNames = {
    "%FILE%", "%FORMAT%", "%PLACES%", "%BYTES%", "%WHAT%", "%CODEC%", "%ERROR%"};

}  // namespace

// No bounds check: the argument must be one of the enumerators, whose numbers run from 0 to
// kPlaceholderCount - 1.
std::string_view PlaceholderName(Placeholder placeholder) {
  return kPlaceholderNames[static_cast<std::size_t>(placeholder)];
}

// Finds the row by position alone; the row's own id is not compared here, so a row out of order
// would give another box's text.
const MessageTemplate& TemplateOf(MessageId id) {
  return kCatalogue[static_cast<std::size_t>(id)];
}

std::string FillPlaceholders(std::string_view text, std::span<const MessageValue> values) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t percent = text.find('%', at);
    // With no '%' left, substr from `at` with npos as its count takes the rest of the text;
    // otherwise it takes the bytes up to the '%'.
    out.append(text.substr(at, percent == std::string_view::npos ? percent : percent - at));
    if (percent == std::string_view::npos) {
      break;
    }
    at = percent;
    // kPlaceholderCount stands for no match: the '%' starts none of the names.
    std::size_t matched = kPlaceholderCount;
    for (std::size_t p = 0; p < kPlaceholderCount; ++p) {
      // Compared from the '%' onward, so only a whole name such as "%FILE%" matches; "%FIL" at the
      // end of the text does not.
      if (text.substr(at).starts_with(kPlaceholderNames[p])) {
        matched = p;
        break;
      }
    }
    // A '%' that starts no name is copied alone and the scan goes on at the next byte, which may
    // start a name: "100%%FILE%" gives "100%" followed by the file's value.
    if (matched == kPlaceholderCount) {
      out += '%';
      ++at;
      continue;
    }
    // The first value given for the name wins; with none, nothing is appended and the name drops
    // out, so "(places: %PLACES%)" without a kPlaces value becomes "(places: )".
    for (const MessageValue& value : values) {
      if (static_cast<std::size_t>(value.placeholder) == matched) {
        out.append(value.text);
        break;
      }
    }
    // Only `text` is scanned and a value is only appended to `out`, so a %FILE% value of
    // "a%FILE%.flv" is shown as it is.
    at += kPlaceholderNames[matched].size();
  }
  return out;
}

// The Message owns copies of all its texts, so the views in the template and in `values` need to
// live only through this call.
Message MakeMessage(MessageId id, std::span<const MessageValue> values) {
  const MessageTemplate& entry = TemplateOf(id);
  Message message;
  message.text = FillPlaceholders(entry.text, values);
  message.title = std::string(entry.title);
  message.icon = entry.icon;
  message.buttons = entry.buttons;
  message.yesCaption = std::string(entry.yesCaption);
  message.noCaption = std::string(entry.noCaption);
  return message;
}

// The list's backing array lives until the end of the caller's full expression, so the span stays
// valid for the whole inner call; with no values every placeholder is left out.
Message MakeMessage(MessageId id, std::initializer_list<MessageValue> values) {
  return MakeMessage(id, std::span<const MessageValue>(values.begin(), values.size()));
}

}  // namespace tunelift

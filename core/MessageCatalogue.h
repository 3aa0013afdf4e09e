// Every message box of the program, in one table: the engine's, the writers' and the windows'.
// A box is named by its id; its title, icon, buttons and text are kept here, and the values of
// its placeholders (%FILE%, %FORMAT%, ...) are filled in by MakeMessage, in one pass.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "core/Message.h"

namespace tunelift {

enum class MessageId {
  // The Start command.
  kNoInputFile,  // "Please choose a FLV file first!"
  kNoFolder,     // "Please choose a destination folder first!"
  kNoSection,    // "You must choose at least one of the parts needed to extract."
  kOpenFailed,   // "There was a problem opening the FLV file. Process aborted."
  // The reader.
  kVersionNotSupported,  // the header names another FLV version
  kDamaged,              // stretches that were no tags were skipped: %FILE%, %PLACES%, %BYTES%
  kReadFailure,          // the input could not be read to its end: %FILE%
  kInterrupted,          // a signal or the stop question ended the run
  kCodecChanged,         // a track changes its codec: %FORMAT%
  // The audio and video sections.
  kNotMp3,                    // the audio is no codec that the section may write
  kAacWithoutConfiguration,   // no usable AAC sequence header
  kAacConfigurationAdjusted,  // ADTS cannot state the configuration: %WHAT%, %FILE%
  kVideoNotSupported,         // the video is no codec that the section may write
  kAvcWithoutConfiguration,   // no usable H.264 sequence header
  // The outputs (%FORMAT%: "audio", "video" or "timestamp"; %FILE%: the output's path).
  kOverwriteQuestion,         // the file could not be created new: overwrite it?
  kCannotCreate,              // the file could not be created or opened
  kWriteFailed,               // the file could not be written completely
  kWavSizeLimit,              // audio.wav is full
  kAviSizeLimit,              // video.avi is full
  kMp4FrameLimit,             // the MP4 writer's frame limit
  kMp4ConfigurationChanged,   // %CODEC% ("H.264", "HEVC", ...) changes its configuration
  kOpusConfigurationChanged,  // an Opus ID header of another channel layout
  kFlacConfigurationChanged,  // a STREAMINFO of another rate, channel count or sample size
  // The windows.
  kStopRunSpanish,     // Escape, the close box or Close while a run goes, in the window's
  kStopRunEnglish,     // language: stop the run?
  kStopRunPortuguese,  //
  kUsageError,         // the window program's command line: %ERROR% and the usage line
};
inline constexpr std::size_t kMessageIdCount = static_cast<std::size_t>(MessageId::kUsageError) + 1;

// The values that message texts take.
enum class Placeholder {
  kFile,    // %FILE%: a path, as the run was given it
  kFormat,  // %FORMAT%: the section's word
  kPlaces,  // %PLACES%: how many stretches were skipped
  kBytes,   // %BYTES%: how many bytes they held
  kWhat,    // %WHAT%: what ADTS headers cannot state, in words
  kCodec,   // %CODEC%: a codec's name
  kError,   // %ERROR%: what is wrong with the command line
};
inline constexpr std::size_t kPlaceholderCount = static_cast<std::size_t>(Placeholder::kError) + 1;

// "%FILE%", "%FORMAT%", ...
std::string_view PlaceholderName(Placeholder placeholder);

// One value of a box: the text that takes the place of every `placeholder` in it.
struct MessageValue {
  Placeholder placeholder;
  std::string_view text;
};

// A row of the catalogue. `text` holds placeholders; lines are separated by CR LF.
struct MessageTemplate {
  MessageId id;
  std::string_view title;
  MessageIcon icon;
  MessageButtons buttons;
  std::string_view text;
  // A question's own button captions (see Message); empty: the platform's.
  std::string_view yesCaption;
  std::string_view noCaption;
};

const MessageTemplate& TemplateOf(MessageId id);

// `text` with every placeholder replaced by its value, in one pass: a value is never searched
// again, so that a path holding "%FILE%" stays as it is. A placeholder without a value is left
// out (the box never shows a placeholder's name); the first of two values for one wins. A '%'
// that starts no placeholder stays.
std::string FillPlaceholders(std::string_view text, std::span<const MessageValue> values);

// The box `id` with its values filled in.
Message MakeMessage(MessageId id, std::span<const MessageValue> values);
Message MakeMessage(MessageId id, std::initializer_list<MessageValue> values = {});

}  // namespace tunelift

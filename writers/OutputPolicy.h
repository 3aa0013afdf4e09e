// How the three output files of a run are opened: created new; when that fails, the user is
// asked before anything is overwritten; a declined or failed open puts the section in Dummy
// mode and the run goes on without it. Also the one place where a failed write is reported.
#pragma once

#include <string>
#include <string_view>

#include "platform/BlockFile.h"

namespace tunelift {

enum class Section { kAudio, kVideo, kTimeStamps };

// Dummy mode flags: while set, nothing more is written to that section's file. Cleared when a
// run opens its FLV file, never within a run.
extern bool AudioDummy;
extern bool VideoDummy;
extern bool TimeStampsDummy;

bool& DummyFlag(Section section);
// "audio", "video", "timestamp".
std::string_view FormatWord(Section section);
// "audio.mp3", "video.avi", "timestamps.txt".
std::string_view FileName(Section section);

// The message texts; %FORMAT% and %FILE% are filled in by FillTemplate.
inline constexpr std::string_view kOverwriteQuestion =
    "Existe un problema al crear  el archivo %FORMAT% %FILE%.\r\n\r\n"
    "\xC2\xBF Quiere sobreescribir este archivo ?";
inline constexpr std::string_view kCannotCreateNotice =
    "The %FORMAT% file %FILE% can not be created or opened in Write mode.\r\n"
    "The application will switch to Dummy mode for the %FORMAT% section.";
inline constexpr std::string_view kWriteFailedNotice =
    "The %FORMAT% file %FILE% could not be written completely.\r\n"
    "The application will switch to Dummy mode for the %FORMAT% section.";

// Replaces every %FORMAT% by `format`, then every %FILE% by `file` (case-sensitive).
std::string FillTemplate(std::string_view text, std::string_view format, std::string_view file);

// Opens the section's file in the folder of the extractor window under the policy. Returns true
// when the file is open or the section was already in Dummy mode, false when the section has
// just switched to Dummy mode.
bool OpenSectionFile(Section section, platform::OutputFile& file);

// The path that the section's file was opened under in this run.
const std::string& SectionPath(Section section);

// Reports the first failed write of a section once and puts the section in Dummy mode. Does
// nothing when the section is in Dummy mode already.
void ReportWriteFailure(Section section);

// Whether a section's file could not be created or written completely in this run (a declined
// overwrite of an existing file is not a failure).
bool SectionFailed(Section section);
void MarkSectionFailed(Section section);
// Clears the Dummy mode flags and the failure marks; called when a run opens its FLV file.
void ResetOutputPolicy();

}  // namespace tunelift

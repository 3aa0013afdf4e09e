/*
 * Keeps per-run state for the audio, video and timestamp sections: Dummy flags, the path each file
 * was opened under, and failure marks. OpenSectionFile tries to create the file new. If that fails
 * it asks before overwriting, and on a declined or failed overwrite it switches the section to
 * Dummy mode. ReportWriteFailure does the same once for a failed write. ResetOutputPolicy must run
 * at the start of each run, because all this state is global.
 */
#include "writers/OutputPolicy.h"

#include <array>
#include <cerrno>

#include "engine/ExtractorView.h"
#include "engine/modFLVReader.h"

namespace tunelift {

bool AudioDummy = false;
bool VideoDummy = false;
bool TimeStampsDummy = false;

namespace {

// Each array below has three slots in enum order (kAudio, kVideo, kTimeStamps), and this gives the
// slot.
constexpr std::size_t Index(Section section) {
  return static_cast<std::size_t>(section);
}

std::array<std::string, 3> sectionPaths;
std::array<bool, 3> sectionFailed{};

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that contains the pattern is
  // never expanded again.
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// Returns false when no FLV file is open; otherwise asks the platform whether both refer to the
// same file.
bool IsInputFile(const std::string& path) {
  const auto& input = modFLVReader::FLVHandle;
  return input.IsOpen() && platform::Files().IsSameFile(path, input.Handle());
}

}  // namespace

// Returns a reference, so callers can switch the section to Dummy mode through it.
bool& DummyFlag(Section section) {
  switch (section) {
    case Section::kAudio:
      return AudioDummy;
    case Section::kVideo:
      return VideoDummy;
    case Section::kTimeStamps:
      break;
  }
  return TimeStampsDummy;
}

std::string_view FormatWord(Section section) {
  static constexpr std::array<std::string_view, 3> kWords = {"audio", "video", "timestamp"};
  return kWords[Index(section)];
}

std::string_view FileName(Section section) {
  static constexpr std::array<std::string_view, 3> kNames = {"audio.mp3", "video.avi",
                                                             "timestamps.txt"};
  return kNames[Index(section)];
}

std::string FillTemplate(std::string_view text, std::string_view format, std::string_view file) {
  std::string filled(text);
  ReplaceAll(filled, "%FORMAT%", format);
  ReplaceAll(filled, "%FILE%", file);
  return filled;
}

bool OpenSectionFile(Section section, platform::OutputFile& file) {
  bool& dummy = DummyFlag(section);
  if (dummy) {
    return true;
  }
  // The handle may still hold a file from before; it is closed before the new create.
  file.Close();
  std::string& path = sectionPaths[Index(section)];
  path = View().FolderText();
  path += FileName(section);

  int error = 0;
  // kNew fails when the file exists; `error` then carries the errno, EEXIST in that case.
  if (file.Create(path, platform::CreateMode::kNew, &error)) {
    return true;
  }
  const MessageAnswer answer =
      View().ShowMessage({FillTemplate(kOverwriteQuestion, FormatWord(section), path), "Warning",
                          MessageIcon::kExclamation, MessageButtons::kYesNo});
  if (answer != MessageAnswer::kYes) {
    dummy = true;
    // A declined answer after some other error still counts as a failure; only declining to
    // overwrite an existing file does not.
    if (error != EEXIST) {
      // Nothing existed to keep: the file simply could not be created.
      MarkSectionFailed(section);
    }
    return false;
  }
  // The input file itself is never truncated, whatever the answer.
  if (!IsInputFile(path) && file.Create(path, platform::CreateMode::kAlways, &error)) {
    return true;
  }
  // Reached both when the path is the input file and when the overwrite fails.
  View().ShowMessage({FillTemplate(kCannotCreateNotice, FormatWord(section), path), "Error",
                      MessageIcon::kExclamation, MessageButtons::kOk});
  dummy = true;
  MarkSectionFailed(section);
  return false;
}

const std::string& SectionPath(Section section) {
  return sectionPaths[Index(section)];
}

void ReportWriteFailure(Section section) {
  bool& dummy = DummyFlag(section);
  if (dummy) {
    return;
  }
  // Setting the flag first means later failures of the same section return above, so only one
  // message appears.
  dummy = true;
  MarkSectionFailed(section);
  View().ShowMessage({FillTemplate(kWriteFailedNotice, FormatWord(section), SectionPath(section)),
                      "Error", MessageIcon::kCritical, MessageButtons::kOk});
}

bool SectionFailed(Section section) {
  return sectionFailed[Index(section)];
}

void MarkSectionFailed(Section section) {
  sectionFailed[Index(section)] = true;
}

// Paths are cleared as well, so SectionPath is empty for a section not yet opened in the new run.
void ResetOutputPolicy() {
  AudioDummy = false;
  VideoDummy = false;
  TimeStampsDummy = false;
  sectionFailed = {};
  sectionPaths = {};
}

}  // namespace tunelift

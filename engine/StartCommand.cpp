#include "engine/StartCommand.h"

#include <string>

#include "engine/modFLVReader.h"
#include "writers/OutputPolicy.h"
#include "writers/modAVIWriter.h"
#include "writers/modMP3Writer.h"
#include "writers/modTimeStampWriter.h"

namespace tunelift {
namespace {

bool runInProgress = false;

class RunGuard {
 public:
  RunGuard() { runInProgress = true; }
  ~RunGuard() { runInProgress = false; }
  RunGuard(const RunGuard&) = delete;
  RunGuard& operator=(const RunGuard&) = delete;
};

void ShowError(ExtractorView& view, const char* text) {
  view.ShowMessage({text, "Error", MessageIcon::kCritical, MessageButtons::kOk});
}

}  // namespace

void ResetDisplay(ExtractorView& view) {
  view.SetCheckValue(CheckBox::kFlagVideo, 0);
  view.SetCheckValue(CheckBox::kFlagAudio, 0);
  for (Label label :
       {Label::kTagTotal, Label::kTagVideo, Label::kTagAudio, Label::kTagScript, Label::kVideoCodec,
        Label::kVideoFormat, Label::kVideoFrames, Label::kAudioCodec, Label::kAudioFormat}) {
    view.SetCaption(label, std::string());
  }
}

StartOutcome RunStartCommand(ExtractorView& view) {
  if (runInProgress) {
    return StartOutcome::kBusy;
  }
  if (view.InputFileText().empty()) {
    ShowError(view, "Please choose a FLV file first!");
    return StartOutcome::kNoInputFile;
  }
  if (view.FolderText().empty()) {
    ShowError(view, "Please choose a destination folder first!");
    return StartOutcome::kNoFolder;
  }
  if (view.CheckValue(CheckBox::kTimeStamps) == 0 && view.CheckValue(CheckBox::kAudio) == 0 &&
      view.CheckValue(CheckBox::kVideo) == 0) {
    ShowError(view, "You must choose at least one of the parts needed to extract.");
    return StartOutcome::kNoSection;
  }

  RunGuard guard;
  ScopedView scope(view);
  ResetDisplay(view);
  if (!modFLVReader::OpenFLV(view.InputFileText())) {
    ShowError(view, "There was a problem opening the FLV file. Process aborted.");
    return StartOutcome::kOpenFailed;
  }
  modMP3Writer::ResetMP3();
  modAVIWriter::ResetAVI();
  modTimeStampWriter::ResetTimeStamps();
  modFLVReader::ReadTags();
  modFLVReader::CloseFLV();

  for (Section section : {Section::kAudio, Section::kVideo, Section::kTimeStamps}) {
    if (SectionFailed(section)) {
      return StartOutcome::kOutputFailed;
    }
  }
  return StartOutcome::kCompleted;
}

bool RunInProgress() {
  return runInProgress;
}

}  // namespace tunelift

#include "engine/StartCommand.h"

#include <string>

#include "engine/modFLVReader.h"

namespace tunelift {
namespace {

class RunGuard {
 public:
  explicit RunGuard(bool& flag) : flag_(flag) { flag_ = true; }
  ~RunGuard() { flag_ = false; }
  RunGuard(const RunGuard&) = delete;
  RunGuard& operator=(const RunGuard&) = delete;

 private:
  bool& flag_;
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

StartOutcome RunStartCommand(RunContext& run) {
  ExtractorView& view = run.view;
  if (run.runInProgress) {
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

  RunGuard guard(run.runInProgress);
  ResetDisplay(view);
  if (!modFLVReader::OpenFLV(run, view.InputFileText())) {
    if (run.reader.OpenError != 0) {
      view.InputNotOpened(run.reader.FLVPath, run.reader.OpenError);
    }
    ShowError(view, "There was a problem opening the FLV file. Process aborted.");
    return StartOutcome::kOpenFailed;
  }
  modFLVReader::ResetWriters(run);
  modFLVReader::ReadTags(run);
  modFLVReader::CloseFLV(run);
  // The gravest of what happened: an interruption, a read failure, an output that failed or a
  // section refused for its codec, damage that was skipped.
  switch (run.reader.Ended) {
    case modFLVReader::WalkEnd::kInterruption:
      return StartOutcome::kInterrupted;
    case modFLVReader::WalkEnd::kReadFailure:
      return StartOutcome::kReadFailed;
    case modFLVReader::WalkEnd::kEndOfFile:
      break;
  }
  if (run.policy.AnyFailed()) {
    return StartOutcome::kOutputFailed;
  }
  if (run.policy.AnyCodecRefused()) {
    return StartOutcome::kRefused;
  }
  return run.reader.Walk.Damaged() ? StartOutcome::kDamaged : StartOutcome::kCompleted;
}

}  // namespace tunelift

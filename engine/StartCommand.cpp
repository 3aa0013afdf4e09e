/*
 * Runs the Start command: it checks the view's input file, folder and section boxes in that order,
 * and at the first that fails it shows a catalogue message and returns the matching outcome. It
 * then marks the context busy, clears the display, opens the input, resets the writers, reads the
 * tags and closes the file. The outcome is the gravest of the walk's end, the output policy and
 * damage.
 */
#include "engine/StartCommand.h"

#include <string>

#include "core/MessageCatalogue.h"
#include "engine/modFLVReader.h"

namespace tunelift {
namespace {

// Holds the flag true for its own lifetime, so every return after construction clears it. Copying
// is deleted because a copy's destructor would clear the flag while the run still goes.
class RunGuard {
 public:
  explicit RunGuard(bool& flag) : flag_(flag) { flag_ = true; }
  ~RunGuard() { flag_ = false; }
  RunGuard(const RunGuard&) = delete;
  RunGuard& operator=(const RunGuard&) = delete;

 private:
  bool& flag_;
};

void ShowError(ExtractorView& view, MessageId id) {
  view.ShowMessage(MakeMessage(id));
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
  // A call made while a run is in progress returns at once, with no message and no change to the
  // view.
  if (run.runInProgress) {
    return StartOutcome::kBusy;
  }
  if (view.InputFileText().empty()) {
    ShowError(view, MessageId::kNoInputFile);
    return StartOutcome::kNoInputFile;
  }
  if (view.FolderText().empty()) {
    ShowError(view, MessageId::kNoFolder);
    return StartOutcome::kNoFolder;
  }
  if (view.CheckValue(CheckBox::kTimeStamps) == 0 && view.CheckValue(CheckBox::kAudio) == 0 &&
      view.CheckValue(CheckBox::kVideo) == 0) {
    ShowError(view, MessageId::kNoSection);
    return StartOutcome::kNoSection;
  }

  RunGuard guard(run.runInProgress);
  ResetDisplay(view);
  if (!modFLVReader::OpenFLV(run, view.InputFileText())) {
    // When OpenError is zero, only the generic failure message is shown and no path is reported.
    if (run.reader.OpenError != 0) {
      view.InputNotOpened(run.reader.FLVPath, run.reader.OpenError);
    }
    ShowError(view, MessageId::kOpenFailed);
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

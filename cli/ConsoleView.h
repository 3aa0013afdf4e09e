// The batch front end's view of a run: answers what the engine asks of the extractor window
// from the command line, and shows what the engine writes on the terminal.
#pragma once

#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cli/Notes.h"
#include "cli/Options.h"
#include "engine/ExtractorView.h"
#include "engine/TagWalker.h"

namespace tunelift::cli {

struct RecordedMessage {
  Message message;
  MessageAnswer answer;
};

class ConsoleView final : public ExtractorView {
 public:
  // Overwrite questions are asked on the terminal when `canAsk`; progress is drawn on `errors`
  // when `showProgress`.
  ConsoleView(const Options& options, std::string input, std::string folder, std::FILE* errors,
              bool canAsk, bool showProgress);

  // Archive mode: each message's lines go, whole and with `prefix` before every line, to
  // `print` instead of `errors`; `onPump` runs whenever the run lets pending input run.
  void SendMessagesTo(std::function<void(const std::string&)> print, std::string prefix);
  void OnPump(std::function<void()> onPump) { onPump_ = std::move(onPump); }
  // Archive mode: an overwrite question is written to standard error only when `show` returns
  // true for its answer (it is in the JSON either way).
  void OnQuestion(std::function<bool(MessageAnswer)> show) { onQuestion_ = std::move(show); }

  // Adds a note: written where messages go as "note: TEXT", and kept for the JSON.
  void AddNote(Note note);
  const std::vector<Note>& Notes() const { return notes_; }

  int CheckValue(CheckBox box) const override;
  void SetCheckValue(CheckBox box, int value) override;
  std::string InputFileText() const override { return input_; }
  std::string FolderText() const override { return folder_; }
  void SetCaption(Label label, const std::string& caption) override;
  void SetProgressValue(int value) override { progress_ = value; }
  MessageAnswer ShowMessage(const Message& message) override;
  void PumpEvents() override;
  void InputNotOpened(const std::string& path, int error) override;

  // Ends the progress line, if one is shown.
  void FinishProgress();
  // What the run's tag walk skipped as damaged, for the final display.
  void RecordWalk(const WalkReport& walk) { walk_ = walk; }
  // The final display as one JSON object, its keys in a fixed order.
  nlohmann::ordered_json Json() const;
  // The message boxes of the run so far.
  const std::vector<RecordedMessage>& Messages() const { return messages_; }

 private:
  MessageAnswer Ask();
  void ClearProgressLine();
  // Writes whole lines of text where messages go.
  void Print(const std::string& text);
  // A message's text as it goes to standard error: its CR LF pairs as line feeds, the paths of
  // the run and every other control character made harmless.
  std::string TerminalText(const std::string& text) const;
  void DrawProgress(const char* end);

  std::array<int, 5> checks_{};
  std::string input_;
  std::string folder_;
  std::array<std::string, kLabelCount> captions_;
  int progress_ = 0;  // the window's bar starts at 0
  std::vector<RecordedMessage> messages_;
  std::vector<Note> notes_;
  WalkReport walk_;
  OverwriteAnswer overwrite_;
  std::FILE* errors_;
  bool canAsk_;
  bool showProgress_;
  bool progressShown_ = false;
  std::chrono::steady_clock::time_point lastDraw_{};
  std::function<void(const std::string&)> print_;
  std::string prefix_;
  std::function<void()> onPump_;
  std::function<bool(MessageAnswer)> onQuestion_;
};

}  // namespace tunelift::cli

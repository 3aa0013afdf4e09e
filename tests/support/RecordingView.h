// A fake extractor window for engine tests: records captions, progress values and message
// boxes, and answers questions from a script.
#pragma once

#include <array>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "engine/ExtractorView.h"

namespace tunelift::testing {

class RecordingView : public ExtractorView {
 public:
  // Section boxes start as the window's: audio alone.
  RecordingView();

  int CheckValue(CheckBox box) const override { return checks[Index(box)]; }
  void SetCheckValue(CheckBox box, int value) override { checks[Index(box)] = value; }
  std::string InputFileText() const override { return inputFile; }
  std::string FolderText() const override { return folder; }
  void SetCaption(Label label, const std::string& caption) override;
  void SetProgressValue(int value) override;
  MessageAnswer ShowMessage(const Message& message) override;
  void PumpEvents() override {
    ++pumpCount;
    if (onPump) {
      onPump();
    }
  }

  const std::string& Caption(Label label) const {
    return captions[static_cast<std::size_t>(label)];
  }
  void Tick(CheckBox box, int value = 1) { checks[Index(box)] = value; }
  // Answers for the coming Yes/No questions, in order; No once they run out.
  void Answer(std::initializer_list<MessageAnswer> next) { answers.insert(answers.end(), next); }
  std::vector<std::string> MessageTexts() const;

  std::array<int, 5> checks{};
  std::string inputFile;
  std::string folder;
  std::array<std::string, kLabelCount> captions;
  std::vector<std::pair<Label, std::string>> captionLog;  // every caption write, in order
  std::vector<int> progressLog;
  std::vector<Message> messages;
  std::deque<MessageAnswer> answers;
  int pumpCount = 0;
  // Runs at every pump, that is between handled tags: a seam for reaching module state mid-run.
  std::function<void()> onPump;

 private:
  static std::size_t Index(CheckBox box) { return static_cast<std::size_t>(box); }
};

}  // namespace tunelift::testing

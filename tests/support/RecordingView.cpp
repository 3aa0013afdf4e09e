/*
 * Implements the recording half of the fake window. Every caption and progress write is logged,
 * and every message box is kept. Yes/No questions take their answer from the scripted queue.
 */
#include "tests/support/RecordingView.h"

namespace tunelift::testing {

RecordingView::RecordingView() {
  // Only the audio box starts at 1; the other boxes stay 0 from the array's value initialisation.
  checks[Index(CheckBox::kAudio)] = 1;
}

void RecordingView::SetCaption(Label label, const std::string& caption) {
  captions[static_cast<std::size_t>(label)] = caption;
  captionLog.emplace_back(label, caption);
}

void RecordingView::SetProgressValue(int value) {
  progressLog.push_back(value);
}

MessageAnswer RecordingView::ShowMessage(const Message& message) {
  messages.push_back(message);
  // Only Yes/No questions use up a scripted answer; every other box answers Ok.
  if (message.buttons != MessageButtons::kYesNo) {
    return MessageAnswer::kOk;
  }
  // An exhausted or empty script answers No.
  if (answers.empty()) {
    return MessageAnswer::kNo;
  }
  const MessageAnswer answer = answers.front();
  answers.pop_front();
  return answer;
}

std::vector<std::string> RecordingView::MessageTexts() const {
  std::vector<std::string> texts;
  for (const Message& m : messages) {
    texts.push_back(m.text);
  }
  return texts;
}

}  // namespace tunelift::testing

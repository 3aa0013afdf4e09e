// Modal message boxes: exact title, icon and buttons, the text as plain text. Every box goes
// through one replaceable service, so that tests answer them from a script.
#pragma once

#include <QString>
#include <memory>

#include "core/Message.h"

class QMessageBox;
class QWidget;

namespace tunelift::platform::qt {

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // Shows `message` modally over `owner` (may be null) and returns the answer: kOk for a box
  // with only OK, kYes or kNo for a question.
  virtual MessageAnswer Show(QWidget* owner, const Message& message) = 0;
};

// The real boxes (QMessageBox).
class QtMessageBoxes final : public MessageBoxes {
 public:
  MessageAnswer Show(QWidget* owner, const Message& message) override;
};

// The service in use: QtMessageBoxes unless a ScopedMessageBoxes replaces it.
MessageBoxes& CurrentMessageBoxes();

// Puts `replacement` in place for the lifetime of the object.
class ScopedMessageBoxes {
 public:
  explicit ScopedMessageBoxes(MessageBoxes& replacement);
  ~ScopedMessageBoxes();
  ScopedMessageBoxes(const ScopedMessageBoxes&) = delete;
  ScopedMessageBoxes& operator=(const ScopedMessageBoxes&) = delete;

 private:
  MessageBoxes* previous_;
};

// Shows `message` through the current service.
MessageAnswer ShowMessageBox(QWidget* owner, const Message& message);

// The box that QtMessageBoxes shows, not yet shown: title and text as given (CR LF as line
// breaks, never read as rich text), the icon, and OK or Yes/No with Yes as the default button.
std::unique_ptr<QMessageBox> MakeMessageBox(QWidget* owner, const Message& message);

// A message text as the box shows it: UTF-8, with each CR LF turned into one line break.
QString MessageBoxText(const std::string& text);

}  // namespace tunelift::platform::qt

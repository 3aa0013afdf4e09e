// Message boxes as values: the text, title, icon and buttons of a box and the answer it gives.
// Whoever shows them (a window, a terminal, a test's script) implements UserMessages.
#pragma once

#include <string>

namespace tunelift {

enum class MessageIcon { kCritical, kExclamation, kInformation };
enum class MessageButtons { kOk, kYesNo };
enum class MessageAnswer { kOk, kYes, kNo };

// A modal message box: text (lines separated by CR LF), title, icon and buttons.
struct Message {
  std::string text;
  std::string title;
  MessageIcon icon = MessageIcon::kCritical;
  MessageButtons buttons = MessageButtons::kOk;
  // The captions of a question's Yes and No buttons (an ampersand marks the access key); empty:
  // the platform's own, in the user's language.
  std::string yesCaption{};
  std::string noCaption{};

  friend bool operator==(const Message&, const Message&) = default;
};

class UserMessages {
 public:
  virtual ~UserMessages() = default;
  // Shows a message box and waits for the answer (kOk for a box with only OK).
  virtual MessageAnswer ShowMessage(const Message& message) = 0;
};

}  // namespace tunelift

// Scripted stand-ins for the message boxes and the file dialogs: they record what the window
// asked and answer from a script, without showing anything.
#pragma once

#include <QString>
#include <deque>
#include <functional>
#include <vector>

#include "engine/ExtractorView.h"
#include "platform/qt/FileDialogs.h"
#include "platform/qt/MessageBoxes.h"

namespace tunelift::testing {

class ScriptedMessageBoxes final : public platform::qt::MessageBoxes {
 public:
  ScriptedMessageBoxes() : scope_(*this) {}

  MessageAnswer Show(QWidget* owner, const Message& message) override {
    if (onShow) {
      onShow();
    }
    owners.push_back(owner);
    messages.push_back(message);
    if (message.buttons != MessageButtons::kYesNo) {
      return MessageAnswer::kOk;
    }
    if (answers.empty()) {
      return MessageAnswer::kNo;
    }
    const MessageAnswer answer = answers.front();
    answers.pop_front();
    return answer;
  }

  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const Message& m : messages) {
      texts.push_back(m.text);
    }
    return texts;
  }

  std::vector<QWidget*> owners;
  std::vector<Message> messages;
  std::deque<MessageAnswer> answers;  // for Yes/No questions; No when empty
  std::function<void()> onShow;       // runs as each box comes, before it is answered

 private:
  platform::qt::ScopedMessageBoxes scope_;
};

class ScriptedFileDialogs final : public platform::qt::FileDialogs {
 public:
  ScriptedFileDialogs() : scope_(*this) {}

  // Each answer is what the dialog returns; an empty text is a cancel.
  QString ChooseFile(QWidget*, const QString& start_folder) override {
    startFolders.push_back(start_folder);
    return Next(files, fileCalls);
  }
  QString ChooseFolder(QWidget*, const QString& start_folder) override {
    folderStartFolders.push_back(start_folder);
    return Next(folders, folderCalls);
  }

  std::deque<QString> files;
  std::deque<QString> folders;
  std::vector<QString> startFolders;        // where each file dialog opened
  std::vector<QString> folderStartFolders;  // where each folder dialog opened
  int fileCalls = 0;
  int folderCalls = 0;

 private:
  static QString Next(std::deque<QString>& answers, int& calls) {
    ++calls;
    if (answers.empty()) {
      return {};
    }
    QString answer = answers.front();
    answers.pop_front();
    return answer;
  }

  platform::qt::ScopedFileDialogs scope_;
};

}  // namespace tunelift::testing

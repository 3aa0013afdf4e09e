#include "platform/qt/MessageBoxes.h"

#include <QMessageBox>

namespace tunelift::platform::qt {
namespace {

MessageBoxes* current = nullptr;

QMessageBox::Icon IconOf(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::kCritical:
      return QMessageBox::Critical;
    case MessageIcon::kExclamation:
      return QMessageBox::Warning;
    case MessageIcon::kInformation:
      return QMessageBox::Information;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

QString MessageBoxText(const std::string& text) {
  QString result = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return result;
}

std::unique_ptr<QMessageBox> MakeMessageBox(QWidget* owner, const Message& message) {
  auto box = std::make_unique<QMessageBox>(owner);
  box->setWindowTitle(
      QString::fromUtf8(message.title.data(), static_cast<qsizetype>(message.title.size())));
  box->setTextFormat(Qt::PlainText);
  box->setText(MessageBoxText(message.text));
  box->setIcon(IconOf(message.icon));
  if (message.buttons == MessageButtons::kYesNo) {
    box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box->setDefaultButton(QMessageBox::Yes);
  } else {
    box->setStandardButtons(QMessageBox::Ok);
    box->setDefaultButton(QMessageBox::Ok);
  }
  return box;
}

MessageAnswer QtMessageBoxes::Show(QWidget* owner, const Message& message) {
  const std::unique_ptr<QMessageBox> box = MakeMessageBox(owner, message);
  const int pressed = box->exec();
  if (message.buttons != MessageButtons::kYesNo) {
    return MessageAnswer::kOk;
  }
  // A box closed without a button counts as No: nothing is overwritten without consent.
  return pressed == QMessageBox::Yes ? MessageAnswer::kYes : MessageAnswer::kNo;
}

MessageBoxes& CurrentMessageBoxes() {
  static QtMessageBoxes real;
  return current != nullptr ? *current : real;
}

ScopedMessageBoxes::ScopedMessageBoxes(MessageBoxes& replacement) : previous_(current) {
  current = &replacement;
}

ScopedMessageBoxes::~ScopedMessageBoxes() {
  current = previous_;
}

MessageAnswer ShowMessageBox(QWidget* owner, const Message& message) {
  return CurrentMessageBoxes().Show(owner, message);
}

}  // namespace tunelift::platform::qt

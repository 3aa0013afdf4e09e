#include "platform/qt/MessageBoxes.h"

#include <QAbstractButton>
#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QStyle>
#include <utility>

#include "assets/Artwork.h"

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

QStyle::StandardPixmap StylePixmapOf(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::kCritical:
      return QStyle::SP_MessageBoxCritical;
    case MessageIcon::kExclamation:
      return QStyle::SP_MessageBoxWarning;
    case MessageIcon::kInformation:
      break;
  }
  return QStyle::SP_MessageBoxInformation;
}

assets::MessageSymbol SymbolOf(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::kCritical:
      return assets::MessageSymbol::Stop;
    case MessageIcon::kExclamation:
      return assets::MessageSymbol::Warning;
    case MessageIcon::kInformation:
      break;
  }
  return assets::MessageSymbol::Information;
}

// The symbol of a box drawn for the device pixel ratio of the screen it is on, and again when it
// moves to a screen of another ratio. Qt's own symbol serves where it has the pixels for that
// ratio (an icon theme has every size; Qt's built-in pictures are 32 pixels, enough at 1x);
// elsewhere the program draws its own, never a smaller picture enlarged.
class CrispSymbol final : public QObject {
 public:
  CrispSymbol(QMessageBox* box, MessageIcon icon) : QObject(box), box_(box), icon_(icon) {
    Apply();
    box->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == box_ && event->type() == QEvent::ScreenChangeInternal) {
      Apply();
    }
    return false;
  }

 private:
  void Apply() {
    const qreal ratio = box_->devicePixelRatioF();
    const QSize size = assets::kMessageSymbolSize;
    QPixmap symbol =
        box_->style()->standardIcon(StylePixmapOf(icon_), nullptr, box_).pixmap(size, ratio);
    if (symbol.width() < qRound(size.width() * ratio) ||
        symbol.height() < qRound(size.height() * ratio)) {
      symbol = assets::MessageBoxSymbol(SymbolOf(icon_), ratio);
    }
    if (auto* label = box_->findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label"))) {
      label->setPixmap(symbol);  // the box keeps its icon() for whoever asks
    } else {
      box_->setIconPixmap(symbol);
    }
  }

  QMessageBox* box_;
  MessageIcon icon_;
};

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
  new CrispSymbol(box.get(), message.icon);
  if (message.buttons == MessageButtons::kYesNo) {
    box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box->setDefaultButton(QMessageBox::Yes);
    const std::pair<QMessageBox::StandardButton, const std::string*> captions[] = {
        {QMessageBox::Yes, &message.yesCaption}, {QMessageBox::No, &message.noCaption}};
    for (const auto& [button, caption] : captions) {
      if (!caption->empty()) {
        box->button(button)->setText(
            QString::fromUtf8(caption->data(), static_cast<qsizetype>(caption->size())));
      }
    }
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

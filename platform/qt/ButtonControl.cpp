/*
 * A QPushButton with the program's face colour and Tahoma font that never acts as a dialog default
 * and clicks itself on an unmodified Enter press.
 */
#include "platform/qt/ButtonControl.h"

#include <QKeyEvent>
#include <QPalette>

#include "platform/qt/Fonts.h"

namespace tunelift::platform::qt {

ButtonControl::ButtonControl(const QString& caption, QWidget* parent)
    : QPushButton(caption, parent) {
  QPalette face = palette();
  face.setColor(QPalette::Button, QColor(kButtonFace));
  setPalette(face);
  setFont(MakeFont(kTahoma));
  setAutoDefault(false);
  setDefault(false);
}

void ButtonControl::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  // The keypad flag is masked off so keypad Enter counts as plain Enter.
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  // Auto-repeats are passed on, so holding Enter clicks once.
  if (enter && modifiers == Qt::NoModifier && !event->isAutoRepeat()) {
    event->accept();
    click();
    return;
  }
  QPushButton::keyPressEvent(event);
}

}  // namespace tunelift::platform::qt

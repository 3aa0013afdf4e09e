#include "platform/qt/ButtonControl.h"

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

}  // namespace tunelift::platform::qt

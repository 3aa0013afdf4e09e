// The push button every window of the program uses: a light grey face (0xE3E3E3) and a Tahoma
// 8.25 caption. It is never a dialog's default button, so Enter does not click it from elsewhere;
// Enter (either key) on the focused button clicks it, as Space does, in any window.
#pragma once

#include <QColor>
#include <QPushButton>
#include <QString>

namespace tunelift::platform::qt {

inline constexpr QRgb kButtonFace = 0xE3E3E3;

class ButtonControl : public QPushButton {
  Q_OBJECT

 public:
  explicit ButtonControl(const QString& caption, QWidget* parent = nullptr);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace tunelift::platform::qt

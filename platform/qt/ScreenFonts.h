// Controls whose font follows the density of the screen they are on. A control keeps the font
// it asks for (family, points, bold) and is given the font that draws it on its screen
// (ScreenFontFor); when its window moves to a screen of another density, it is given it again.
//
//   SetRequestedFont(label, MakeFont(kMsSansSerif, 8.25, true));
//   KeepScreenFonts(window);  // once, for the whole window
#pragma once

#include <QFont>
#include <QLabel>

namespace tunelift::platform::qt {

// Keeps `requested` as the font `control` asks for and gives the control the font that draws it
// on the control's screen.
void SetRequestedFont(QWidget* control, const QFont& requested);

// The font `control` asks for: the one given to SetRequestedFont, else its own font.
QFont RequestedFont(const QWidget* control);

// Gives `window` and every control in it that asks for a font the font for their screen again.
void ApplyScreenFonts(QWidget* window);

// Calls ApplyScreenFonts(window) whenever the window changes screens, for its lifetime.
void KeepScreenFonts(QWidget* window);

// A label drawn in the font it asks for on every screen: where that font is bold but its face
// has no bold that shows, the caption is overstruck (drawn twice, one logical pixel apart).
class FontLabel : public QLabel {
  Q_OBJECT

 public:
  explicit FontLabel(const QString& caption, QWidget* parent = nullptr);

  bool overstruck() const { return overstrike_; }
  void setOverstrike(bool overstrike);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool overstrike_ = false;
};

}  // namespace tunelift::platform::qt

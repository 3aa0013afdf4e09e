/*
 * Stores each control's requested font as a dynamic property and gives the control the font that
 * ScreenFontFor picks for its device pixel ratio. ApplyScreenFonts does this again for a window
 * and all its descendants. A ScreenFontKeeper, a child of the window, watches the window's
 * screen-change events and calls ApplyScreenFonts on each. FontLabel draws its caption twice when
 * the chosen font needs overstriking.
 */
#include "platform/qt/ScreenFonts.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QVariant>

#include "platform/qt/Fonts.h"

namespace tunelift::platform::qt {
namespace {

constexpr char kRequestedFont[] = "tunelift.requestedFont";

void ApplyScreenFont(QWidget* control) {
  const QVariant requested = control->property(kRequestedFont);
  // Controls never given a requested font keep the font they have, so a window-wide pass leaves
  // them alone.
  if (!requested.isValid()) {
    return;
  }
  const ScreenFont chosen = ScreenFontFor(requested.value<QFont>(), control->devicePixelRatioF());
  control->setFont(chosen.font);
  if (auto* label = qobject_cast<FontLabel*>(control)) {
    label->setOverstrike(chosen.overstrike);
  }
}

class ScreenFontKeeper final : public QObject {
 public:
  explicit ScreenFontKeeper(QWidget* window) : QObject(window) { window->installEventFilter(this); }

  bool eventFilter(QObject* watched, QEvent* event) override {
    // The parent is the window this keeper was created for; being its child, the keeper is deleted
    // with it.
    if (event->type() == QEvent::ScreenChangeInternal && watched == parent()) {
      ApplyScreenFonts(static_cast<QWidget*>(watched));
    }
    return false;
  }
};

}  // namespace

void SetRequestedFont(QWidget* control, const QFont& requested) {
  control->setProperty(kRequestedFont, QVariant::fromValue(requested));
  ApplyScreenFont(control);
}

QFont RequestedFont(const QWidget* control) {
  const QVariant requested = control->property(kRequestedFont);
  return requested.isValid() ? requested.value<QFont>() : control->font();
}

void ApplyScreenFonts(QWidget* window) {
  // The window first: controls without a font of their own inherit its font.
  ApplyScreenFont(window);
  for (QWidget* control : window->findChildren<QWidget*>()) {
    ApplyScreenFont(control);
  }
}

void KeepScreenFonts(QWidget* window) {
  new ScreenFontKeeper(window);
}

FontLabel::FontLabel(const QString& caption, QWidget* parent) : QLabel(caption, parent) {}

void FontLabel::setOverstrike(bool overstrike) {
  // Repaints only when the setting actually changes, so reapplying the same font after a screen
  // change costs no redraw.
  if (overstrike_ != overstrike) {
    overstrike_ = overstrike;
    update();
  }
}

void FontLabel::paintEvent(QPaintEvent* event) {
  if (!overstrike_) {
    QLabel::paintEvent(event);
    return;
  }
  // Plain text without frame, indent or margin, as the windows' labels are.
  QPainter painter(this);
  const QRect area = contentsRect();
  const int flags =
      QStyle::visualAlignment(layoutDirection(), alignment()) | (wordWrap() ? Qt::TextWordWrap : 0);
  // The first pass draws at the text's place and the second one logical pixel to the right, which
  // thickens every stroke.
  for (const int dx : {0, 1}) {
    style()->drawItemText(&painter, area.translated(dx, 0), flags, palette(), isEnabled(), text(),
                          foregroundRole());
  }
}

}  // namespace tunelift::platform::qt

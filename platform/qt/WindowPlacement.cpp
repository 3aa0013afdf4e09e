#include "platform/qt/WindowPlacement.h"

#include <QEvent>
#include <QWidget>

namespace tunelift::platform::qt {
namespace {

// Centres the window again when the window manager has framed it with another frame than the
// one assumed: at the first move of the window after it was placed (the window manager moves the
// client area into its frame).
class Recentre final : public QObject {
 public:
  Recentre(QWidget* window, QRect target, QMargins assumed)
      : QObject(window), window_(window), target_(target), assumed_(assumed) {
    window->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && event->type() == QEvent::Move) {
      const QMargins framed = FrameMarginsOf(window_);
      if (!framed.isNull()) {
        if (framed != assumed_) {
          window_->move(CentredFrameTopLeft(target_, window_->size(), framed));
        }
        window_->removeEventFilter(this);
        deleteLater();
      }
    }
    return false;
  }

 private:
  QWidget* window_;
  QRect target_;
  QMargins assumed_;
};

}  // namespace

QPoint CentredFrameTopLeft(QRect target, QSize client, QMargins margins) {
  const QSize frame = client.grownBy(margins);
  // Twice the centre, so that odd sizes round the same way for the target and the frame.
  const QPoint doubled_centre(2 * target.left() + target.width(),
                              2 * target.top() + target.height());
  return {(doubled_centre.x() - frame.width()) / 2, (doubled_centre.y() - frame.height()) / 2};
}

QMargins FrameMarginsOf(const QWidget* window) {
  const QRect client = window->geometry();
  const QRect frame = window->frameGeometry();
  return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
          frame.bottom() - client.bottom()};
}

void CentreWindow(QWidget* window, QRect target, const QWidget* like) {
  QMargins assumed = FrameMarginsOf(window);
  if (assumed.isNull() && like != nullptr) {
    assumed = FrameMarginsOf(like);
  }
  window->move(CentredFrameTopLeft(target, window->size(), assumed));
  new Recentre(window, target, assumed);
}

}  // namespace tunelift::platform::qt

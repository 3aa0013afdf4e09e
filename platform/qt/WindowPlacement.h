// Where the program's windows appear: centred, frame included, on the screen or on the window that
// opened them, with or without a window manager.
//
// Before a window is shown, the window system has not yet told its frame (title bar and borders):
// the frame of a decorated window of the program stands in for it, since the same window manager
// draws the same frame; without one, the window has no frame. Once the window manager has framed
// the window, a frame that differs from the one assumed moves the window once more.
#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace tunelift::platform::qt {

// The top-left corner of the frame of a window whose client area is `client` and whose frame
// adds `margins`, placed so that the centre of the frame is the centre of `target`.
QPoint CentredFrameTopLeft(QRect target, QSize client, QMargins margins);

// The frame that the window system has put around `window` (nothing when it has none, or has
// not framed it yet).
QMargins FrameMarginsOf(const QWidget* window);

// Moves `window`, shown or about to be shown, so that its frame is centred on `target` (screen
// coordinates). Until the window system has framed it, the frame of `like` (a decorated window
// of the program, may be null) is assumed; when the real frame turns out different, the window
// is centred again with it, once.
void CentreWindow(QWidget* window, QRect target, const QWidget* like = nullptr);

}  // namespace tunelift::platform::qt

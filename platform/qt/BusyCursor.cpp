/*
 * Pushes an override cursor when built and pops it when destroyed, so nested objects restore in
 * reverse order.
 */
#include "platform/qt/BusyCursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace tunelift::platform::qt {

ScopedBusyCursor::ScopedBusyCursor(Qt::CursorShape shape) {
  QGuiApplication::setOverrideCursor(QCursor(shape));
}

ScopedBusyCursor::~ScopedBusyCursor() {
  QGuiApplication::restoreOverrideCursor();
}

}  // namespace tunelift::platform::qt

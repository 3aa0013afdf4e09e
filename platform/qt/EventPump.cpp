/*
 * Runs Qt's pending events once for the calling thread and returns without waiting for more.
 */
#include "platform/qt/EventPump.h"

#include <QCoreApplication>

namespace tunelift::platform::qt {

void PumpEvents() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace tunelift::platform::qt

// Lets the window system's pending events run: input, repaints, timers.
#pragma once

namespace tunelift::platform::qt {

void PumpEvents();

}  // namespace tunelift::platform::qt

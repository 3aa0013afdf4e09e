// The busy pointer over the whole program while the object lives: for work that holds the window
// thread (loading the browser) or that the user waits for (a page loading). Nested ones stack.
#pragma once

#include <Qt>

namespace tunelift::platform::qt {

class ScopedBusyCursor {
 public:
  // Qt::WaitCursor while nothing can be done; Qt::BusyCursor (the pointer with a busy mark) while
  // the windows still take input.
  explicit ScopedBusyCursor(Qt::CursorShape shape = Qt::BusyCursor);
  ~ScopedBusyCursor();
  ScopedBusyCursor(const ScopedBusyCursor&) = delete;
  ScopedBusyCursor& operator=(const ScopedBusyCursor&) = delete;
};

}  // namespace tunelift::platform::qt

// Interruption of a run by SIGINT, SIGTERM or SIGHUP; on Windows by Ctrl+C and Ctrl+Break (recorded
// as SIGINT, 2) and by closing the console (SIGHUP, 1), so that the exit statuses are those of
// Linux. While handlers are installed, a signal only records its number; the extraction looks at
// it between tags, finishes its files and stops. A second signal ends the program at once, as the
// signal would without handlers (on Windows with the exit status 128 + its number).
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>

namespace tunelift::platform {

// The number of the signal that asked the running extraction to stop; 0 while none did;
// kInterruptionAsked when the program itself asked (RequestInterruption).
std::atomic<int>& InterruptSignal();

inline constexpr int kInterruptionAsked = -1;

// Asks the running extraction to stop at its next tag exactly as a signal does, without a
// signal (the window's user asked for it). False when a signal has asked already. A signal that
// comes afterwards is still taken as the first one: it becomes the reason, and only a second
// signal ends the program at once.
bool RequestInterruption();

// Installs the handlers for the lifetime of the object (and clears InterruptSignal first);
// the previous handlers come back at its end. Blocking reads and writes are not restarted
// after such a signal, so that a run waiting for a pipe notices it.
class InterruptHandlers {
 public:
  InterruptHandlers();
  ~InterruptHandlers();
  InterruptHandlers(const InterruptHandlers&) = delete;
  InterruptHandlers& operator=(const InterruptHandlers&) = delete;
};

// Runs `work` on `count` threads and waits for them to end. While an interruption stands, a
// thread that waits in a read of a pipe or a FIFO (or in the opening of a FIFO) is woken so that
// it notices. On Linux SIGINT, SIGTERM and SIGHUP go to one thread of the process, not
// necessarily to the waiting one, so the threads are sent a signal of their own (SIGURG,
// handled, not restarted) every few milliseconds until they end: one that comes just before a
// thread enters its read would be lost. On Windows the interruption cancels such reads itself.
void RunThreadsWokenOnInterruption(std::size_t count, const std::function<void()>& work);

// Opens standard input, output and error on /dev/null (on Windows NUL) where they are closed, so
// that no file the program opens later takes their place and writes to them fail no differently
// from writes to a full device.
void OpenClosedStandardStreams();

}  // namespace tunelift::platform

#include "platform/Interruption.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>

namespace tunelift::platform {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> interruptSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the flag is set from a signal handler");

struct sigaction previous[std::size(kSignals)];

extern "C" void OnInterruptSignal(int number) {
  int seen = 0;
  // The first signal, also after the program itself asked the run to stop.
  const bool first =
      interruptSignal.compare_exchange_strong(seen, number) ||
      (seen == kInterruptionAsked && interruptSignal.compare_exchange_strong(seen, number));
  if (!first) {
    // A second signal: the program ends at once, as it would have without the handlers.
    std::signal(number, SIG_DFL);
    std::raise(number);
  }
}

}  // namespace

std::atomic<int>& InterruptSignal() {
  return interruptSignal;
}

bool RequestInterruption() {
  int none = 0;
  return interruptSignal.compare_exchange_strong(none, kInterruptionAsked);
}

InterruptHandlers::InterruptHandlers() {
  interruptSignal.store(0);
  struct sigaction action {};
  action.sa_handler = OnInterruptSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a read that waits for a pipe returns
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    sigaction(kSignals[i], &action, &previous[i]);
  }
}

InterruptHandlers::~InterruptHandlers() {
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    sigaction(kSignals[i], &previous[i], nullptr);
  }
}

void OpenClosedStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1) {
      // The lowest free descriptor is this one, since those below it are open by now.
      const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
      if (opened != fd && opened >= 0) {
        ::dup2(opened, fd);
        ::close(opened);
      }
    }
  }
}

}  // namespace tunelift::platform

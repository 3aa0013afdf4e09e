#include "platform/Interruption.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>
#include <vector>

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

void RunThreadsWokenOnInterruption(std::size_t count, const std::function<void()>& work) {
  constexpr int kWakeSignal = SIGURG;  // ignored by default: a late one does nothing
  constexpr std::chrono::milliseconds kAgain{20};
  struct sigaction action {};
  struct sigaction before {};
  action.sa_handler = [](int) {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a waiting read returns EINTR
  sigaction(kWakeSignal, &action, &before);

  std::mutex mutex;
  std::condition_variable end;
  std::size_t ended = 0;
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < count; ++i) {
    threads.emplace_back([&] {
      work();
      const std::lock_guard lock(mutex);
      ++ended;
      end.notify_all();
    });
  }
  {
    std::unique_lock lock(mutex);
    while (ended < threads.size()) {
      end.wait_for(lock, kAgain);
      if (InterruptSignal().load() != 0) {
        // A thread that has ended but is not joined yet still has its id.
        for (std::thread& thread : threads) {
          ::pthread_kill(thread.native_handle(), kWakeSignal);
        }
      }
    }
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  sigaction(kWakeSignal, &before, nullptr);
}

}  // namespace tunelift::platform

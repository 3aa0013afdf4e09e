#include "platform/Interruption.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/win32/Win32.h"

namespace tunelift::platform {
namespace {

// The numbers of the signals that Linux would have sent, so that the exit statuses are the same:
// 130 for Ctrl+C and Ctrl+Break, 129 for a closed console.
constexpr int kInterrupt = 2;  // SIGINT
constexpr int kHangUp = 1;     // SIGHUP

std::atomic<int> interruptSignal{0};

// The threads that wait in a read which only data or an interruption ends.
std::mutex waitersMutex;
std::vector<DWORD> waiters;

void CancelWaits() {
  // A thread may have registered and not yet begun its read, so that there is nothing to cancel
  // yet: it is tried again until every registered thread has left its wait (each sees the flag
  // before or after its read), for a few seconds at most.
  constexpr int kRounds = 300;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<DWORD> threads;
    {
      const std::lock_guard lock(waitersMutex);
      threads = waiters;
    }
    if (threads.empty()) {
      return;
    }
    for (const DWORD id : threads) {
      const HANDLE thread = ::OpenThread(THREAD_TERMINATE, FALSE, id);
      if (thread != nullptr) {
        ::CancelSynchronousIo(thread);
        ::CloseHandle(thread);
      }
    }
    ::Sleep(10);
  }
}

// Runs on a thread of its own that the system starts for the event.
BOOL WINAPI OnConsoleControl(DWORD event) {
  int number = 0;
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      number = kInterrupt;
      break;
    case CTRL_CLOSE_EVENT:
      number = kHangUp;
      break;
    default:
      return FALSE;  // logging off, shutting down: the system's own handling
  }
  int none = 0;
  if (!interruptSignal.compare_exchange_strong(none, number)) {
    // A second one: the program ends at once, as it would have without the handler.
    ::TerminateProcess(::GetCurrentProcess(), 128 + static_cast<UINT>(number));
  }
  CancelWaits();
  if (event == CTRL_CLOSE_EVENT) {
    // The system ends the process when this returns: the run gets the time the system leaves
    // before it ends the process anyway (some seconds) to finish its files.
    ::Sleep(INFINITE);
  }
  return TRUE;
}

}  // namespace

std::atomic<int>& InterruptSignal() {
  return interruptSignal;
}

InterruptHandlers::InterruptHandlers() {
  interruptSignal.store(0);
  ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

InterruptHandlers::~InterruptHandlers() {
  ::SetConsoleCtrlHandler(OnConsoleControl, FALSE);
}

void OpenClosedStandardStreams() {
  const struct {
    DWORD id;
    std::FILE* stream;
    const char* mode;
  } streams[] = {{STD_INPUT_HANDLE, stdin, "rb"},
                 {STD_OUTPUT_HANDLE, stdout, "wb"},
                 {STD_ERROR_HANDLE, stderr, "wb"}};
  for (const auto& s : streams) {
    const HANDLE handle = ::GetStdHandle(s.id);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
      continue;
    }
    const bool input = s.id == STD_INPUT_HANDLE;
    const HANDLE null =
        ::CreateFileW(L"NUL", input ? GENERIC_READ : GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (null != INVALID_HANDLE_VALUE) {
      ::SetStdHandle(s.id, null);
    }
    // The C runtime's stream too, which has no descriptor without a handle.
    if (_fileno(s.stream) < 0 || _get_osfhandle(_fileno(s.stream)) < 0) {
      std::FILE* reopened = std::freopen("NUL", s.mode, s.stream);
      static_cast<void>(reopened);
    }
  }
}

void RunThreadsWokenOnInterruption(std::size_t count, const std::function<void()>& work) {
  // A thread waiting in a read has registered it: the interruption cancels the read itself.
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < count; ++i) {
    threads.emplace_back(work);
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
}

namespace win32 {

bool BeginInterruptibleWait() {
  const std::lock_guard lock(waitersMutex);
  if (interruptSignal.load() != 0) {
    return false;
  }
  waiters.push_back(::GetCurrentThreadId());
  return true;
}

void EndInterruptibleWait() {
  const std::lock_guard lock(waitersMutex);
  const DWORD self = ::GetCurrentThreadId();
  for (auto it = waiters.begin(); it != waiters.end(); ++it) {
    if (*it == self) {
      waiters.erase(it);
      break;
    }
  }
}

}  // namespace win32
}  // namespace tunelift::platform

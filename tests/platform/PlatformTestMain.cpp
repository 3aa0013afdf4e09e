// The platform tests, and the child programs that some of them start: this program with
// --child=NAME.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/Console.h"
#include "platform/FileSystem.h"
#include "platform/Interruption.h"
#include "platform/Program.h"
#include "tests/platform/PlatformTestSupport.h"

namespace {

using namespace tunelift;

// Flushes after each write so the text reaches the pipe at once, even when the child then ends
// through std::_Exit, which does not flush streams.
void Put(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

// Polls at most 500 times, 10 ms apart, so it gives up after about five seconds.
bool WaitForFlag() {
  for (int i = 0; i < 500 && platform::InterruptSignal().load() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return platform::InterruptSignal().load() != 0;
}

// Returns 2 for a name it does not know, which callers see as a failed child.
int Child(const std::string& name, int argc, char** argv) {
  const platform::ConsoleSession console;
  if (name == "arguments") {
    const std::vector<std::string> arguments = platform::ProgramArguments(argc, argv);
    for (std::size_t i = 2; i < arguments.size(); ++i) {
      Put(stdout, arguments[i] + "\n");
    }
    return 0;
  }
  if (name == "echo") {
    Put(stdout, std::string("a\nb\r\n\x1A"
                            "c\n"));
    Put(stderr, "e\n");
    char buffer[256];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) {
      std::fwrite(buffer, 1, got, stdout);
    }
    return 0;
  }
  if (name == "interrupt-once") {
    const platform::InterruptHandlers handlers;
    const platform::FileHandle pipe = tunelift::testing::IdlePipe();
    // Starts at 1, a value the one-byte read may return, and stays 1 only while the reader thread
    // has not come back; -1 with EINTR is the hoped-for result.
    std::atomic<std::int64_t> read{1};
    std::atomic<int> readError{0};
    std::thread reader([&] {
      std::uint8_t byte;
      read = platform::SystemFiles().Read(pipe, &byte, 1);
      readError = errno;
    });
    // If the interrupt came before the read began, the read would just block.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // waiting in the read by now
    tunelift::testing::DeliverInterrupt();
    if (!WaitForFlag()) {
      Put(stdout, "no flag\n");
      std::_Exit(1);
    }
    Put(stdout, "flag " + std::to_string(platform::InterruptSignal().load()) + "\n");
    // Gives the interrupted read up to five seconds to return.
    for (int i = 0; i < 500 && read == 1; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (read == 1) {
      Put(stdout, "read goes on waiting\n");
      std::_Exit(1);
    }
    reader.join();
    Put(stdout, read == -1 && readError == EINTR ? "read interrupted\n" : "read returned\n");
    return 0;
  }
  if (name == "interrupt-twice") {
    const platform::InterruptHandlers handlers;
    tunelift::testing::DeliverInterrupt();
    if (!WaitForFlag()) {
      return 1;
    }
    Put(stdout, "flag " + std::to_string(platform::InterruptSignal().load()) + "\n");
    tunelift::testing::DeliverInterrupt();
    // The second interrupt should have ended the process already; reaching "still running" and
    // status 0 shows that it did not.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    Put(stdout, "still running\n");
    return 0;
  }
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  constexpr const char* kChild = "--child=";
  // For "--child=echo", argv[1] + 8 points at "echo". Children are dispatched before
  // InitGoogleTest, so googletest never parses their arguments.
  if (argc > 1 && std::strncmp(argv[1], kChild, std::strlen(kChild)) == 0) {
    return Child(argv[1] + std::strlen(kChild), argc, argv);
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

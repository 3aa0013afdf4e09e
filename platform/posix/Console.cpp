/*
 * Answers, on Linux, whether a standard stream is a terminal and how many columns it has, and
 * fixes once per ConsoleSession whether output and error take escapes.
 */
#include "platform/Console.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace tunelift::platform {
namespace {

int DescriptorOf(StandardStream stream) {
  switch (stream) {
    case StandardStream::kInput:
      return STDIN_FILENO;
    case StandardStream::kOutput:
      return STDOUT_FILENO;
    case StandardStream::kError:
      break;
  }
  // kError and any value outside the enumeration fall through to standard error.
  return STDERR_FILENO;
}

}  // namespace

bool IsTerminal(StandardStream stream) {
  return ::isatty(DescriptorOf(stream)) == 1;
}

std::size_t TerminalColumns(StandardStream stream) {
  winsize size{};
  // A failing ioctl, as on a file or pipe, gives 0; a terminal that reports no size gives 0 too.
  if (::ioctl(DescriptorOf(stream), TIOCGWINSZ, &size) == 0) {
    return size.ws_col;
  }
  return 0;
}

// A terminal on Linux understands escapes as it is, and the streams are bytes already.
ConsoleSession::ConsoleSession()
    : outputEscapes_(IsTerminal(StandardStream::kOutput)),
      errorEscapes_(IsTerminal(StandardStream::kError)) {}

ConsoleSession::~ConsoleSession() = default;

bool ConsoleSession::Escapes(StandardStream stream) const {
  switch (stream) {
    case StandardStream::kOutput:
      return outputEscapes_;
    case StandardStream::kError:
      return errorEscapes_;
    case StandardStream::kInput:
      break;
  }
  return false;
}

}  // namespace tunelift::platform

#include "platform/Console.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "platform/win32/Win32.h"

namespace tunelift::platform {
namespace {

HANDLE HandleOf(StandardStream stream) {
  switch (stream) {
    case StandardStream::kInput:
      return ::GetStdHandle(STD_INPUT_HANDLE);
    case StandardStream::kOutput:
      return ::GetStdHandle(STD_OUTPUT_HANDLE);
    case StandardStream::kError:
      break;
  }
  return ::GetStdHandle(STD_ERROR_HANDLE);
}

// Turns escape processing on for a console output handle; false when it is no console or the
// console cannot (before Windows 10). *before gets the mode to put back.
bool TurnOnEscapes(HANDLE handle, unsigned long* before) {
  DWORD mode = 0;
  if (!::GetConsoleMode(handle, &mode)) {
    return false;
  }
  *before = mode;
  return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
         ::SetConsoleMode(handle,
                          mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

}  // namespace

bool IsTerminal(StandardStream stream) {
  // The C runtime's isatty is true for every character device, the NUL device included.
  DWORD mode = 0;
  return ::GetConsoleMode(HandleOf(stream), &mode) != 0;
}

std::size_t TerminalColumns(StandardStream stream) {
  CONSOLE_SCREEN_BUFFER_INFO information{};
  if (!::GetConsoleScreenBufferInfo(HandleOf(stream), &information)) {
    return 0;
  }
  const int columns = information.srWindow.Right - information.srWindow.Left + 1;
  return columns > 0 ? static_cast<std::size_t>(columns) : 0;
}

ConsoleSession::ConsoleSession() {
  // Bytes as they are: no CR before LF on output, no end at 0x1A on input.
  std::fflush(stdout);
  std::fflush(stderr);
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  // The program's texts are UTF-8: the console shows and reads them as such.
  if (IsTerminal(StandardStream::kOutput) || IsTerminal(StandardStream::kError)) {
    const UINT output = ::GetConsoleOutputCP();
    if (output != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8)) {
      outputCodePage_ = output;
    }
  }
  if (IsTerminal(StandardStream::kInput)) {
    const UINT input = ::GetConsoleCP();
    if (input != CP_UTF8 && ::SetConsoleCP(CP_UTF8)) {
      inputCodePage_ = input;
    }
  }
  outputEscapes_ = TurnOnEscapes(HandleOf(StandardStream::kOutput), &outputMode_);
  errorEscapes_ = TurnOnEscapes(HandleOf(StandardStream::kError), &errorMode_);
}

ConsoleSession::~ConsoleSession() {
  std::fflush(stdout);
  std::fflush(stderr);
  if (outputEscapes_) {
    ::SetConsoleMode(HandleOf(StandardStream::kOutput), outputMode_);
  }
  if (errorEscapes_) {
    ::SetConsoleMode(HandleOf(StandardStream::kError), errorMode_);
  }
  if (outputCodePage_ != 0) {
    ::SetConsoleOutputCP(outputCodePage_);
  }
  if (inputCodePage_ != 0) {
    ::SetConsoleCP(inputCodePage_);
  }
}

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

// The program's standard streams and the terminal (on Windows the console) they may lead to.
#pragma once

#include <cstddef>

namespace tunelift::platform {

enum class StandardStream { kInput, kOutput, kError };

// True when the stream leads to a terminal (on Windows a console; the NUL device and pipes are
// none, whatever the C runtime's isatty says).
bool IsTerminal(StandardStream stream);
// The width in columns of the terminal the stream leads to; 0 when it is none or cannot tell.
std::size_t TerminalColumns(StandardStream stream);

// The standard streams set up for the program's lifetime, put back as they were at its end. On
// Windows: the C runtime's three streams in binary mode (so that "\n" is written as one byte and
// input is read as it is, byte 0x1A included), the console's input and output in UTF-8, and its
// escape sequences (colours, moving the cursor) turned on. On Linux: nothing to do.
class ConsoleSession {
 public:
  ConsoleSession();
  ~ConsoleSession();
  ConsoleSession(const ConsoleSession&) = delete;
  ConsoleSession& operator=(const ConsoleSession&) = delete;

  // True when escape sequences written to the stream move the cursor rather than show up as text
  // (it leads to a terminal that understands them).
  bool Escapes(StandardStream stream) const;

 private:
#ifdef _WIN32
  unsigned outputCodePage_ = 0;  // the console's code pages before, 0 when left as they were
  unsigned inputCodePage_ = 0;
  unsigned long outputMode_ = 0;  // the console modes of the two output streams before
  unsigned long errorMode_ = 0;
#endif
  bool outputEscapes_ = false;
  bool errorEscapes_ = false;
};

}  // namespace tunelift::platform

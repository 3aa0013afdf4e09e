#include "writers/modTimeStampWriter.h"

#include <charconv>
#include <string_view>

#include "writers/OutputPolicy.h"

namespace tunelift::modTimeStampWriter {

platform::OutputFile TimeStampHandle;

namespace {

constexpr std::string_view kHeaderLine = "# timecode format v2\r\n";

bool WriteText(const char* text, std::size_t size) {
  if (TimeStampHandle.Write(reinterpret_cast<const std::uint8_t*>(text), size)) {
    return true;
  }
  ReportWriteFailure(Section::kTimeStamps);
  return false;
}

}  // namespace

void ResetTimeStamps() {
  TimeStampHandle.Close();
}

void OpenTimeStamps() {
  if (TimeStampsDummy || !OpenSectionFile(Section::kTimeStamps, TimeStampHandle)) {
    return;
  }
  WriteText(kHeaderLine.data(), kHeaderLine.size());
}

void WriteTimeStamp(const std::int32_t& timestamp) {
  if (TimeStampsDummy || !TimeStampHandle.IsOpen()) {
    return;
  }
  char line[16];  // "-2147483648\r\n" is the longest line
  char* end = std::to_chars(line, line + sizeof line, timestamp).ptr;
  *end++ = '\r';
  *end++ = '\n';
  WriteText(line, static_cast<std::size_t>(end - line));
}

void CloseTimeStamps() {
  // Also in Dummy mode: a file that failed on the way is still closed.
  if (!TimeStampHandle.Close()) {
    ReportWriteFailure(Section::kTimeStamps);
  }
}

}  // namespace tunelift::modTimeStampWriter

#include "writers/modTimeStampWriter.h"

#include <charconv>

namespace tunelift::modTimeStampWriter {
namespace {

constexpr std::string_view kHeaderLine = "# timecode format v2\r\n";

void WriteText(SectionOutput& out, const char* text, std::size_t size) {
  out.Write(reinterpret_cast<const std::uint8_t*>(text), size);
}

}  // namespace

void ResetTimeStamps(State& timeStamps) {
  timeStamps.TimeStampHandle.Close();
}

void OpenTimeStamps(State& timeStamps, std::string_view folder, platform::FileHandle input) {
  SectionOutput& out = timeStamps.TimeStampHandle;
  if (out.Dummy() || !out.Open(folder, FileName(Section::kTimeStamps), input)) {
    return;
  }
  WriteText(out, kHeaderLine.data(), kHeaderLine.size());
}

void WriteTimeStamp(State& timeStamps, std::int32_t timestamp) {
  SectionOutput& out = timeStamps.TimeStampHandle;
  if (!out.Writing()) {
    return;
  }
  char line[16];  // "-2147483648\r\n" is the longest line
  char* end = std::to_chars(line, line + sizeof line, timestamp).ptr;
  *end++ = '\r';
  *end++ = '\n';
  WriteText(out, line, static_cast<std::size_t>(end - line));
}

void CloseTimeStamps(State& timeStamps) {
  // Also in Dummy mode: a file that failed on the way is still closed.
  timeStamps.TimeStampHandle.Close();
}

}  // namespace tunelift::modTimeStampWriter

#include "writers/modTimeStampWriter.h"

#include <charconv>

namespace tunelift::modTimeStampWriter {
namespace {

constexpr std::string_view kHeaderLine = "# timecode format v2\r\n";

void WriteText(SectionOutput& out, const char* text, std::size_t size) {
  out.Write(reinterpret_cast<const std::uint8_t*>(text), size);
}

}  // namespace

Writer::Writer(const WriterEnvironment& where)
    : TimeStampHandle(where.section), folder_(where.folder), input_(where.input) {}

void Writer::Open(const StreamParameters&) {
  OpenTimeStamps();
}

FrameResult Writer::Write(const StreamFrame& frame) {
  // The tags' times are signed 32-bit milliseconds.
  WriteTimeStamp(static_cast<std::int32_t>(frame.dtsMs));
  return FrameResult::kWritten;
}

void Writer::Finish() {
  CloseTimeStamps();
}

void Writer::OpenTimeStamps() {
  SectionOutput& out = TimeStampHandle;
  if (out.Dummy() || !out.Open(folder_, FileName(Section::kTimeStamps), input_)) {
    return;
  }
  WriteText(out, kHeaderLine.data(), kHeaderLine.size());
}

void Writer::WriteTimeStamp(std::int32_t timestamp) {
  SectionOutput& out = TimeStampHandle;
  if (!out.Writing()) {
    return;
  }
  char line[16];  // "-2147483648\r\n" is the longest line
  char* end = std::to_chars(line, line + sizeof line, timestamp).ptr;
  *end++ = '\r';
  *end++ = '\n';
  WriteText(out, line, static_cast<std::size_t>(end - line));
}

void Writer::CloseTimeStamps() {
  // Also in Dummy mode: a file that failed on the way is still closed.
  TimeStampHandle.Close();
}

}  // namespace tunelift::modTimeStampWriter

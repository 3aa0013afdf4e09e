// Writes timestamps.txt: "# timecode format v2", then the timestamp of every video tag in
// milliseconds, one a line, every line ending with CR LF.
#pragma once

#include <cstdint>
#include <string_view>

#include "writers/SectionOutput.h"

namespace tunelift::modTimeStampWriter {

struct State {
  SectionOutput& TimeStampHandle;  // the timestamps section
};

void ResetTimeStamps(State& timeStamps);
void OpenTimeStamps(State& timeStamps, std::string_view folder, platform::FileHandle input);
void WriteTimeStamp(State& timeStamps, std::int32_t timestamp);
void CloseTimeStamps(State& timeStamps);

}  // namespace tunelift::modTimeStampWriter

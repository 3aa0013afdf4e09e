// Writes timestamps.txt: "# timecode format v2", then the timestamp of every video tag in
// milliseconds, one a line, every line ending with CR LF.
#pragma once

#include <cstdint>

#include "platform/BlockFile.h"

namespace tunelift::modTimeStampWriter {

extern platform::OutputFile TimeStampHandle;

void ResetTimeStamps();
void OpenTimeStamps();
void WriteTimeStamp(const std::int32_t& timestamp);
void CloseTimeStamps();

}  // namespace tunelift::modTimeStampWriter

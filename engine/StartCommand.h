// The Start command of the extractor window, apart from any widget: its checks and messages,
// then one whole run. The window, the batch front end and the tests call it alike.
#pragma once

#include "engine/ExtractorView.h"
#include "engine/RunContext.h"

namespace tunelift {

enum class StartOutcome {
  kNoInputFile,   // "Please choose a FLV file first!"
  kNoFolder,      // "Please choose a destination folder first!"
  kNoSection,     // "You must choose at least one of the parts needed to extract."
  kOpenFailed,    // "There was a problem opening the FLV file. Process aborted."
  kCompleted,     // the run reached the end of the file and wrote what it was to write
  kDamaged,       // as kCompleted, but stretches of the input that were no tags were skipped
  kRefused,       // the run reached the end, but a section asked for was refused for its codec,
                  // or tags in a codec that its file cannot hold were left out
  kOutputFailed,  // the run reached the end, but an output could not be created or written
  kReadFailed,    // the input could not be read to its end; the outputs hold the tags read
  kInterrupted,   // a signal stopped the run; the outputs hold the tags read before it
  kBusy,          // a run of this context is in progress already; nothing was done
};

// Clears the flag boxes and the run's labels, except the progress text and the bar.
void ResetDisplay(ExtractorView& view);

// Checks the inputs of the context's view, then runs the extraction.
StartOutcome RunStartCommand(RunContext& run);

}  // namespace tunelift

// What the extraction engine needs of the extractor window, and nothing more. The window, the
// batch front end's console and the tests' recording fake implement it; the engine never sees
// a widget.
#pragma once

#include <string>
#include <string_view>

#include "core/Message.h"

namespace tunelift {

// The window's check boxes that a run reads or sets. Values: 0 cleared, 1 ticked, 2 greyed.
enum class CheckBox {
  kAudio,       // chkAudio: write audio.mp3
  kVideo,       // chkVideo: write video.avi
  kTimeStamps,  // chkTimeStamps: write timestamps.txt
  kFlagVideo,   // chkFlagVideo: the header says the file has video
  kFlagAudio,   // chkFlagAudio: the header says the file has audio
};

// The labels whose captions a run writes.
enum class Label {
  kTagTotal,      // lblTagTotal
  kTagVideo,      // lblTagVideo
  kTagAudio,      // lblTagAudio
  kTagScript,     // lblTagScript
  kAudioCodec,    // lblAudioCodec
  kAudioFormat,   // lblAudioFormat
  kVideoCodec,    // lblVideoCodec
  kVideoFormat,   // lblVideoFormat
  kVideoFrames,   // lblVideoFrames
  kProgressText,  // lblProgressText
};
inline constexpr int kLabelCount = 10;

// The window's control name of a label ("lblTagTotal", ...).
std::string_view ControlName(Label label);

// ShowMessage, from UserMessages, shows a message box and waits for the answer.
class ExtractorView : public UserMessages {
 public:
  virtual int CheckValue(CheckBox box) const = 0;
  virtual void SetCheckValue(CheckBox box, int value) = 0;
  // txtInputFile and txtFolder, as 8-bit file name text; the folder ends with a separator.
  virtual std::string InputFileText() const = 0;
  virtual std::string FolderText() const = 0;
  // Captions are UTF-8.
  virtual void SetCaption(Label label, const std::string& caption) = 0;
  // Value of the progress bar progreso, 0 to 100.
  virtual void SetProgressValue(int value) = 0;
  // Lets pending window input run (repaints, clicks).
  virtual void PumpEvents() = 0;
  // The input file `path` could not be opened, for the reason `error` (an errno value); told
  // just before the message box that says so. The window has no place for it.
  virtual void InputNotOpened(const std::string& path, int error) {
    static_cast<void>(path);
    static_cast<void>(error);
  }
};

}  // namespace tunelift

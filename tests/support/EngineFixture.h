// A fixture that runs the Start command against files held in memory.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "engine/RunContext.h"
#include "engine/StartCommand.h"
#include "platform/MemoryFileSystem.h"
#include "tests/support/FlvBuilder.h"
#include "tests/support/RecordingView.h"

namespace tunelift::testing {

// The constructor makes both folders, points the view at the input and output folder and sets the
// pump interval to zero. Run stores the bytes at kInput, then starts the command with this
// fixture's context.
class EngineTest : public ::testing::Test {
 protected:
  static constexpr const char* kInput = "/in/clip.flv";
  static constexpr const char* kFolder = "/out/";

  EngineTest() {
    files.AddFolder("/in/");
    files.AddFolder(kFolder);
    view.inputFile = kInput;
    view.folder = kFolder;
    run.pumpInterval = std::chrono::milliseconds(0);
  }

  StartOutcome Run(const Bytes& flv) {
    files.PutFile(kInput, flv);
    return RunStartCommand(run);
  }
  StartOutcome Run(const FlvBuilder& flv) { return Run(flv.bytes()); }

  // Names are relative to kFolder, which ends in a slash, so Output("a.mp3") reads "/out/a.mp3".
  const Bytes& Output(const std::string& name) const {
    return files.Contents(std::string(kFolder) + name);
  }
  bool Exists(const std::string& name) const { return files.Exists(std::string(kFolder) + name); }
  std::string OutputText(const std::string& name) const {
    const Bytes& bytes = Output(name);
    return std::string(bytes.begin(), bytes.end());
  }

  platform::MemoryFileSystem files;
  RecordingView view;
  // Members are initialized in declaration order, so run must stay below view and files, or
  // RunContext would receive objects not yet built.
  RunContext run{view, files};
};

}  // namespace tunelift::testing

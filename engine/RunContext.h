// One run of the extraction, as one object: the view it talks to, the file system it reads and
// writes, the state of the reader (the container's facts), the output sections and each stream. The
// extractor window keeps one for its lifetime, so between runs the last run's values stay in
// place; the batch front end makes one per input, so runs can go side by side in threads of one
// process.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/ExtractorView.h"
#include "engine/Stream.h"
#include "engine/modFLVReader.h"
#include "platform/FileSystem.h"
#include "writers/OutputTable.h"
#include "writers/SectionOutput.h"
#include "writers/StreamWriter.h"

namespace tunelift {

struct RunContext {
  RunContext(ExtractorView& view, platform::FileSystem& files)
      : view(view), files(files), policy(files, view) {}
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  ExtractorView& view;          // who asks and shows
  platform::FileSystem& files;  // where the files are
  modFLVReader::State reader;
  OutputPolicy policy;  // the audio, video and timestamps sections
  // The audio stream, the video stream and the video tags' times (started anew at every run).
  Stream audio{{StreamKind::kAudio, 0}};
  Stream video{{StreamKind::kVideo, 0}};
  Stream timeStamps;
  // How the writers are made (the MP4 muxer, the AVI index's memory).
  WriterSettings writerSettings;

  // True while RunStartCommand runs; the window refuses its commands meanwhile.
  bool runInProgress = false;
  // How often a run lets the view's pending input run; zero means after every handled tag.
  std::chrono::milliseconds pumpInterval = modFLVReader::kDefaultPumpInterval;
  // When set and not 0: the number of a signal that asks the run to stop before the next tag.
  const std::atomic<int>* interrupt = nullptr;
  // Outputs are written under temporary names and take their own only when the run read its
  // input to the end and wrote them whole (archive mode).
  bool stagedOutputs = false;
  // How messages name the input; empty: by the path it was opened by. The batch front end
  // opens standard input as /dev/stdin and names it "-".
  std::string inputName;
  // AAC audio goes to audio.aac and H.264 video to video.mp4 instead of being refused (the
  // batch front end's --all-codecs).
  bool allCodecs = false;
};

}  // namespace tunelift

// One run of the extraction, as one object: the view it talks to, the file system it reads and
// writes, and the state of the reader, the output sections and the writers under the names the
// routines use. The extractor window keeps one for its lifetime, so between runs the last run's
// values stay in place; the batch front end makes one per input, so runs can go side by side in
// threads of one process.
#pragma once

#include <atomic>
#include <chrono>
#include <string>

#include "engine/ExtractorView.h"
#include "engine/modFLVReader.h"
#include "platform/FileSystem.h"
#include "writers/SectionOutput.h"
#include "writers/modAACWriter.h"
#include "writers/modAVIWriter.h"
#include "writers/modMP3Writer.h"
#include "writers/modMP4Writer.h"
#include "writers/modTimeStampWriter.h"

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
  modMP3Writer::State mp3{policy.Audio};
  modAVIWriter::State avi{policy.Video};
  modTimeStampWriter::State timeStamps{policy.TimeStamps};
  modAACWriter::State aac{policy.Audio};
  modMP4Writer::State mp4{policy.Video};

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

// One run of the extraction, as one object: the view it talks to, the file system it reads and
// writes, the state of the reader, the output sections and the output of each stream. The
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
#include "engine/FramesBeforeConfiguration.h"
#include "engine/modFLVReader.h"
#include "platform/FileSystem.h"
#include "writers/OutputTable.h"
#include "writers/SectionOutput.h"
#include "writers/StreamWriter.h"

namespace tunelift {

// The output of one stream of a run: what the table chose at the stream's first tag and the
// writer that makes the file. Emptied when the writers are reset at the start of a run.
struct Track {
  OutputChoice choice;
  std::uint8_t firstByte = 0;  // the first body byte of the stream's first tag
  // Which first body bytes of later tags the chosen file holds (OutputHolds, asked once for
  // every byte when the output is chosen, so that a tag costs a look-up).
  std::array<bool, 256> holds{};
  // None before the first tag, for a refused stream and for a section not asked for.
  std::unique_ptr<StreamWriter> writer;
  // AAC and H.264: the configuration in use, as the bytes of the sequence header that gave it;
  // empty before the first one that could be read (none can be read from no bytes).
  std::vector<std::uint8_t> configuration;
  // AAC: the frames that came before the first configuration, kept back to be written with it.
  FramesBeforeConfiguration held;

  // Takes the table's choice for a stream whose first tag has `byte` as its first body byte.
  void Choose(Section section, std::uint8_t byte, const OutputOptions& options) {
    choice = ChooseOutput(section, byte, options);
    firstByte = byte;
    for (std::size_t tagByte = 0; tagByte < holds.size(); ++tagByte) {
      holds[tagByte] = OutputHolds(choice.kind, byte, static_cast<std::uint8_t>(tagByte));
    }
  }
  bool Holds(std::uint8_t tagByte) const { return holds[tagByte]; }

  void Reset() {
    choice = {};
    firstByte = 0;
    holds.fill(false);
    writer.reset();
    configuration.clear();
    held.Clear();
  }
};

struct RunContext {
  RunContext(ExtractorView& view, platform::FileSystem& files)
      : view(view), files(files), policy(files, view) {}
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  ExtractorView& view;          // who asks and shows
  platform::FileSystem& files;  // where the files are
  modFLVReader::State reader;
  OutputPolicy policy;  // the audio, video and timestamps sections
  // The output of the audio stream, of the video stream and the video tags' times.
  Track audio;
  Track video;
  Track timeStamps;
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

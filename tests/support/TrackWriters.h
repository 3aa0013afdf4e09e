// The outputs of FLV as it is written today, driven plainly for tests: the tags of a file are read
// with the enhanced header parsers (codecs/EnhancedFlv.h), each track's sequence start opens its
// writer of the output table, its frames go to it, as the reader will do once it takes these
// codecs. Every track gets its own file: track 0 the plain name ("audio.opus"), another track N
// "audio.trackN.opus".
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/FileSystem.h"
#include "tests/support/FlvBuilder.h"
#include "tests/support/RecordingView.h"
#include "writers/OutputTable.h"
#include "writers/SectionOutput.h"
#include "writers/StreamWriter.h"
#include "writers/modAVIWriter.h"

namespace tunelift::testing {

// The output of a FourCC; kNone for one that has none.
OutputKind OutputOfFourCc(std::uint32_t fourCc);
// The file name of an output for a track: the plain name for track 0.
std::string TrackFileName(OutputKind kind, int trackId);

// Settings whose muxer is libavformat's, in the test's process.
WriterSettings LinkedMuxerSettings(bool background = false);

// One writer with what it writes to: a section of `files` in `folder`, the messages it shows.
class WriterUnderTest {
 public:
  WriterUnderTest(platform::FileSystem& files, const std::string& folder, OutputKind kind,
                  const std::string& fileName, const WriterSettings& settings);
  const OutputKind kind;
  StreamWriter& writer() { return *writer_; }
  SectionOutput& section() { return section_; }
  const std::vector<Message>& messages() const { return view_.messages; }
  StreamStarts& starts() { return starts_; }

 private:
  RecordingView view_;
  SectionOutput section_;
  std::string folder_;
  modAVIWriter::FrameTimeSamples frameTimes_;
  StreamStarts starts_;
  WriterSettings settings_;  // a copy: the writer keeps a reference, the caller's may be gone
  std::unique_ptr<StreamWriter> writer_;
};

// What a plain run did.
struct TrackRun {
  std::map<std::pair<int, int>, std::string> paths;  // (tag type, track id) -> file written
  std::vector<Message> messages;
  std::int64_t framesWritten = 0;
  std::int64_t framesDropped = 0;   // left out by their writer (damaged, before the size)
  std::int64_t packetsSkipped = 0;  // unknown packet types and FourCCs, damaged headers
};

// Reads `flv` and writes every track into `folder` (ending in '/'). Tags that are neither
// enhanced nor codec id 12 are left alone. The streams start at 0 (the files keep the tags'
// times).
TrackRun WriteTracks(const Bytes& flv, platform::FileSystem& files, const std::string& folder,
                     const WriterSettings& settings = LinkedMuxerSettings());

}  // namespace tunelift::testing

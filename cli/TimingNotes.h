// The notes of an extraction whose video.avi will not play in time with the audio: the AVI plays
// at one constant rate from 0 s, so video that starts more than a frame later or earlier than the
// audio, or whose rate varies, drifts from it. The real times are in timestamps.txt; each note
// gives a mkvmerge command that puts them back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/Notes.h"
#include "engine/RunContext.h"
#include "engine/StreamTiming.h"

namespace tunelift::cli {

// A frame rate in frames per second as few digits tell it: 25, 29.97, 23.976.
std::string FramesPerSecondText(const modAVIWriter::FrameRate& rate);

// The command that muxes video.avi with its real times and the audio file `audioFile` (none:
// the video alone) into synced.mkv, the audio moved to `audioStartMs`, where it starts in the FLV.
std::string MkvmergeRecipe(const std::optional<std::string>& audioFile, std::int64_t audioStartMs);

// The timing notes of a stream whose video goes to video.avi: none, one or both.
std::vector<Note> TimingNotes(const StreamTiming& timing,
                              const std::optional<std::string>& audioFile);

// The timing notes of a finished run: none unless it wrote video.avi.
std::vector<Note> TimingNotes(const RunContext& run);

}  // namespace tunelift::cli

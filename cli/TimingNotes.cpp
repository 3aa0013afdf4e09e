/*
 * Builds the timing notes for a run that wrote video.avi. TimingNotes(RunContext) requires that
 * the video went to a real AVI writer, and takes the audio file's name unless the audio was
 * refused. TimingNotes(StreamTiming) then adds a start-offset note, a rate-variation note, or
 * both. Each note carries the mkvmerge command from MkvmergeRecipe.
 */
#include "cli/TimingNotes.h"

#include <cmath>

#include "codecs/Amf0Report.h"

namespace tunelift::cli {

std::string FramesPerSecondText(const modAVIWriter::FrameRate& rate) {
  if (rate.scale == 0) {
    return "0";
  }
  // Whole thousandths at most: the estimate's own precision.
  const double fps = static_cast<double>(rate.rate) / rate.scale;
  // Rounds to thousandths before formatting: 30000/1001 is 29.97002997…, which rounds to 29.970
  // and prints as 29.97.
  return amf0::FormatNumber(std::round(fps * 1000.0) / 1000.0);
}

std::string MkvmergeRecipe(const std::optional<std::string>& audioFile, std::int64_t audioStartMs) {
  std::string recipe = "mkvmerge -o synced.mkv --timestamps 0:timestamps.txt video.avi";
  if (audioFile) {
    // A zero start leaves out --sync; audio that starts at 120 ms adds " --sync 0:120" before the
    // audio file's name.
    if (audioStartMs != 0) {
      recipe += " --sync 0:" + std::to_string(audioStartMs);
    }
    recipe += " " + *audioFile;
  }
  return recipe;
}

std::vector<Note> TimingNotes(const StreamTiming& timing,
                              const std::optional<std::string>& audioFile) {
  std::vector<Note> notes;
  // The recipe is built once and shared by both notes; a stream without audio frames syncs from 0.
  const std::string recipe = MkvmergeRecipe(audioFile, timing.FirstAudioFrame().value_or(0));
  const double frame = timing.FrameInterval();
  if (const std::optional<std::int64_t> offset = timing.StartOffset();
      offset && std::abs(static_cast<double>(*offset)) > frame) {
    notes.push_back(VideoStartOffsetNote(*offset, recipe));
  }
  if (const RateVariation variation = timing.Variation(); variation.Varies()) {
    notes.push_back(VideoRateVariesNote(
        FramesPerSecondText(timing.FrameRate()), variation.differing, variation.intervals,
        amf0::FormatNumber(std::round(frame * 100.0) / 100.0), recipe));
  }
  return notes;
}

std::vector<Note> TimingNotes(const RunContext& run) {
  if (run.video.choice.kind != OutputKind::kAvi || !run.video.writer || run.policy.Video.Dummy()) {
    return {};
  }
  std::optional<std::string> audioFile;
  // A refused audio section leaves the recipe with the video alone.
  if (!run.audio.choice.Refused()) {
    audioFile = std::string(run.audio.choice.fileName);
  }
  return TimingNotes(run.reader.Timing, audioFile);
}

}  // namespace tunelift::cli

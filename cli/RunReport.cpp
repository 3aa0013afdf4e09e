/*
 * Builds what the batch front end reports from a finished RunContext, reading the run without
 * changing it. WrittenOutputs collects the paths of the section outputs that were written.
 * OutputsJson turns those paths into the JSON "outputs" array. RunNotes derives notes from each
 * track's refusal, from the video frames counted before the first key frame, and from the audio
 * frames that the held buffer left out.
 */
#include "cli/RunReport.h"

#include "cli/Json.h"
#include "core/FlvFormat.h"

namespace tunelift::cli {

std::vector<std::string> WrittenOutputs(const RunContext& run) {
  std::vector<std::string> paths;
  // The fixed order of audio, video and timestamps is also the order of the returned paths, and so
  // of the JSON array.
  for (const Section section : {Section::kAudio, Section::kVideo, Section::kTimeStamps}) {
    if (const SectionOutput& output = run.policy[section]; output.Written()) {
      paths.push_back(output.Path());
    }
  }
  return paths;
}

std::vector<Note> RunNotes(const RunContext& run) {
  std::vector<Note> notes;
  for (const auto& [section, track] :
       {std::pair<Section, const Stream*>{Section::kAudio, &run.audio},
        {Section::kVideo, &run.video}}) {
    if (track->choice.refusal == Refusal::kNone) {
      continue;  // not refused (or not asked for)
    }
    // Repeats the codec choice with the flag set ({true}); if that choice is not refused, the flag
    // alone would have let the section be written.
    const OutputChoice withFlag = ChooseOutput(section, track->firstByte, {true});
    if (!run.allCodecs && !withFlag.Refused()) {
      notes.push_back(AllCodecsWouldWriteNote(std::string(FormatWord(section)),
                                              std::string(withFlag.fileName)));
    } else if (section == Section::kVideo &&
               flv::VideoCodecIdOf(track->firstByte) == flv::kCodecScreenVideo2) {
      notes.push_back(ScreenVideo2Note());
    }
  }
  if (run.video.counts.beforeKeyFrame > 0) {
    notes.push_back(FramesBeforeKeyFrameNote(run.video.counts.beforeKeyFrame));
  }
  // Only a positive count makes a note; zero or less adds nothing.
  if (const std::int64_t leftOut = run.audio.held.LeftOut(); leftOut > 0) {
    notes.push_back(FramesBeforeConfigurationNote(leftOut));
  }
  return notes;
}

nlohmann::ordered_json OutputsJson(const std::vector<std::string>& paths) {
  nlohmann::ordered_json outputs = nlohmann::ordered_json::array();
  for (const std::string& path : paths) {
    outputs.push_back(LosslessName(path));
  }
  return outputs;
}

}  // namespace tunelift::cli

// The audio tag handler: analyses the first audio tag of a run, decides the audio section and
// hands every audio payload to the MP3 writer.
#include <array>
#include <string>

#include "core/FlvFormat.h"
#include "engine/RunContext.h"

namespace tunelift::modFLVReader {

namespace {

constexpr std::string_view kNotMp3Message =
    "The audio track is not MP3. This version of the application can only extract MP3 "
    "data.\r\nStrandel is switching audio to Dummy Mode (skips audio extract process).";

std::string CodecName(std::int32_t soundFormat) {
  switch (soundFormat) {
    case 0:
      return "Uncompressed [RAW]";
    case 1:
      return "ADPCM";
    case 2:
      return "MP3";
    case 5:
      return "Nellymoser 8kHz mono";
    case 6:
      return "Nellymoser";
    default:
      return "Unknown [" + std::to_string(soundFormat) + "]";
  }
}

constexpr std::array<std::string_view, 4> kRateTexts = {"5.5 kHz", "11.025 Hz", "22.050 Hz",
                                                        "44.100 Hz"};
constexpr std::array<std::string_view, 2> kSizeTexts = {", 8 Bit", ", 16 Bit"};
constexpr std::array<std::string_view, 2> kChannelTexts = {", Mono", ", Stereo"};

void AnalyseFirstAudioTag(RunContext& run) {
  State& r = run.reader;
  SectionOutput& audio = run.policy.Audio;
  audio.SetDummy(run.view.CheckValue(CheckBox::kAudio) != 1);

  const std::uint8_t b = r.BodyByte(0);
  r.SoundFormat = b >> 4;
  r.SoundRate = (b >> 2) & 0x3;
  r.SoundSize = (b >> 1) & 0x1;
  r.SoundType = b & 0x1;

  run.view.SetCaption(Label::kAudioCodec, CodecName(r.SoundFormat));
  r.AudioFormatText = std::string(kRateTexts[r.SoundRate]) + std::string(kSizeTexts[r.SoundSize]) +
                      std::string(kChannelTexts[r.SoundType]);

  if (r.SoundFormat != flv::kSoundFormatMp3 && !audio.Dummy()) {
    run.view.ShowMessage(
        {std::string(kNotMp3Message), "Error", MessageIcon::kInformation, MessageButtons::kOk});
    audio.SetDummy(true);
  }
  modMP3Writer::OpenMP3(run.mp3, run.view.FolderText(), r.FLVHandle.Handle());
  r.AudioStarted = true;
}

}  // namespace

void ProcessAudioTag(RunContext& run) {
  if (!run.reader.AudioStarted) {
    if (run.reader.TagSize == 0) {
      return;  // an empty tag starts nothing: the first audio tag with a byte does
    }
    AnalyseFirstAudioTag(run);
  }
  if (!run.policy.Audio.Dummy()) {
    modMP3Writer::WriteMP3Frame(run.mp3, run.reader.Body());
  }
}

}  // namespace tunelift::modFLVReader

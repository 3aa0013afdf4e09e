// The audio tag handler: analyses the first audio tag of a run, decides the audio section and
// hands every audio payload to the MP3 writer.
#include <array>
#include <string>

#include "core/FlvFormat.h"
#include "engine/RunContext.h"
#include "writers/AacConfig.h"

namespace tunelift::modFLVReader {

namespace {

constexpr std::string_view kNotMp3Message =
    "The audio track is not MP3. This version of the application can only extract MP3 "
    "data.\r\nStrandel is switching audio to Dummy Mode (skips audio extract process).";

std::string CodecName(std::int32_t soundFormat, bool allCodecs) {
  if (allCodecs && soundFormat == flv::kSoundFormatAac) {
    return "AAC";
  }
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

constexpr std::string_view kAacWithoutConfiguration =
    "The AAC audio of this FLV file has no usable configuration (its sequence header is missing "
    "or damaged). Switching to Dummy mode (skip extracting audio)";
constexpr std::string_view kAacConfigurationAdjusted =
    "The AAC configuration of this FLV file (%WHAT%) cannot be stated exactly in ADTS "
    "headers.\r\nThe file %FILE% declares the base profile that players expect; they find the "
    "rest in the frames.";

void RefuseAac(RunContext& run) {
  run.view.ShowMessage({std::string(kAacWithoutConfiguration), "Warning", MessageIcon::kExclamation,
                        MessageButtons::kOk});
  run.policy.Audio.SetDummy(true);
  run.policy.Audio.MarkCodecRefused();
}

// What ADTS headers cannot state of a configuration, in words.
std::string AdjustmentText(unsigned adjustments) {
  std::string text;
  const auto add = [&text](std::string_view what) {
    text += text.empty() ? "" : ", ";
    text += what;
  };
  if (adjustments & aac::kAdtsObjectType) {
    add("an object type above 4");
  }
  if (adjustments & aac::kAdtsExplicitSbrPs) {
    add("explicit SBR/PS signalling");
  }
  if (adjustments & aac::kAdtsExplicitFrequency) {
    add("a sample rate without an index");
  }
  if (adjustments & aac::kAdtsFrameLength960) {
    add("960-sample frames");
  }
  return text;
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

  run.view.SetCaption(Label::kAudioCodec, CodecName(r.SoundFormat, run.allCodecs));
  if (run.allCodecs && r.SoundFormat == flv::kSoundFormatAac) {
    // The format caption and audio.aac come with the configuration of the sequence header.
    r.AudioIsAac = true;
    r.AudioStarted = true;
    return;
  }
  r.AudioFormatText = std::string(kRateTexts[r.SoundRate]) + std::string(kSizeTexts[r.SoundSize]) +
                      std::string(kChannelTexts[r.SoundType]);

  if (r.SoundFormat != flv::kSoundFormatMp3 && !audio.Dummy()) {
    run.view.ShowMessage(
        {std::string(kNotMp3Message), "Error", MessageIcon::kInformation, MessageButtons::kOk});
    audio.SetDummy(true);
    audio.MarkCodecRefused();
  }
  modMP3Writer::OpenMP3(run.mp3, run.view.FolderText(), r.FLVHandle.Handle());
  r.AudioStarted = true;
}

}  // namespace

void ProcessAacTag(RunContext& run) {
  State& r = run.reader;
  if (r.TagSize < static_cast<std::int32_t>(flv::kAacTagHeaderSize)) {
    return;  // no packet type: nothing to write
  }
  const std::span<const std::uint8_t> payload = r.Body().subspan(flv::kAacTagHeaderSize);
  switch (r.BodyByte(1)) {
    case flv::kAacSequenceHeader: {
      const bool first = !run.aac.Framer;
      const std::optional<aac::AudioSpecificConfig> config = aac::ParseAudioSpecificConfig(payload);
      if (!config || !modAACWriter::TakeAACConfig(run.aac, payload, run.view.FolderText(),
                                                  r.FLVHandle.Handle())) {
        if (first) {
          RefuseAac(run);
        }
        return;  // a later damaged configuration leaves the one in use
      }
      if (first) {
        r.AudioFormatText = aac::FormatCaption(*config);
        const aac::AdtsParameters adts = aac::AdtsParametersFor(*config);
        if (adts.Adjusted() && run.policy.Audio.Writing()) {
          std::string text(kAacConfigurationAdjusted);
          text.replace(text.find("%WHAT%"), 6, AdjustmentText(adts.adjustments));
          run.view.ShowMessage({FillTemplate(text, "audio", run.policy.Audio.Path()), "Warning",
                                MessageIcon::kExclamation, MessageButtons::kOk});
        }
      }
      return;
    }
    case flv::kAacRaw:
      modAACWriter::WriteAACFrame(run.aac, payload);
      return;
    default:
      return;
  }
}

void RefuseAudioWithoutConfiguration(RunContext& run) {
  if (run.reader.AudioIsAac && !run.aac.Framer && !run.policy.Audio.Dummy()) {
    RefuseAac(run);
  }
}

void ProcessAudioTag(RunContext& run) {
  if (!run.reader.AudioStarted) {
    if (run.reader.TagSize == 0) {
      return;  // an empty tag starts nothing: the first audio tag with a byte does
    }
    AnalyseFirstAudioTag(run);
  }
  if (run.policy.Audio.Dummy()) {
    return;
  }
  // audio.mp3 holds MP3 only, audio.aac AAC only; an empty tag has no codec.
  const int soundFormat = run.reader.BodyByte(0) >> 4;
  if (run.reader.TagSize > 0 &&
      soundFormat != (run.reader.AudioIsAac ? flv::kSoundFormatAac : flv::kSoundFormatMp3)) {
    LeaveOutOtherCodec(run, Section::kAudio);
    return;
  }
  if (run.reader.AudioIsAac) {
    ProcessAacTag(run);
  } else {
    modMP3Writer::WriteMP3Frame(run.mp3, run.reader.Body());
  }
}

}  // namespace tunelift::modFLVReader

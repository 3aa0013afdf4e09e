// The audio tag handler: analyses the first audio tag of a run, decides the audio section and
// hands every audio payload to the MP3 writer.
#include <array>
#include <string>

#include "engine/ExtractorView.h"
#include "engine/FlvFormat.h"
#include "engine/modFLVReader.h"
#include "writers/OutputPolicy.h"
#include "writers/modMP3Writer.h"

namespace tunelift::modFLVReader {

std::int32_t SoundFormat = 0;
std::int32_t SoundRate = 0;
std::int32_t SoundSize = 0;
std::int32_t SoundType = 0;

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

void AnalyseFirstAudioTag() {
  AudioDummy = View().CheckValue(CheckBox::kAudio) != 1;

  const std::uint8_t b = TagBuffer[0];
  SoundFormat = b >> 4;
  SoundRate = (b >> 2) & 0x3;
  SoundSize = (b >> 1) & 0x1;
  SoundType = b & 0x1;

  View().SetCaption(Label::kAudioCodec, CodecName(SoundFormat));
  AudioFormatText = std::string(kRateTexts[SoundRate]) + std::string(kSizeTexts[SoundSize]) +
                    std::string(kChannelTexts[SoundType]);

  if (SoundFormat != flv::kSoundFormatMp3 && !AudioDummy) {
    View().ShowMessage(
        {std::string(kNotMp3Message), "Error", MessageIcon::kInformation, MessageButtons::kOk});
    AudioDummy = true;
  }
  modMP3Writer::OpenMP3();
  AudioStarted = true;
}

}  // namespace

void ProcessAudioTag() {
  if (!AudioStarted) {
    AnalyseFirstAudioTag();
  }
  if (!AudioDummy) {
    modMP3Writer::WriteMP3Frame();
  }
}

}  // namespace tunelift::modFLVReader

// The audio tag handler: analyses the first audio tag of a run, decides the audio section, and
// hands every audio payload to the writer that the table chose for the stream.
#include <algorithm>
#include <array>
#include <string>

#include "codecs/AacConfig.h"
#include "core/FlvFormat.h"
#include "core/MessageCatalogue.h"
#include "engine/Captions.h"
#include "engine/RunContext.h"
#include "writers/CodecTable.h"

namespace tunelift::modFLVReader {

namespace {

// The first body byte of an audio tag: sound format, rate, size and type.
constexpr std::size_t kAudioTagHeaderSize = 1;


// What the writer of a stream without a configuration needs: its codec, rate, channels and
// sample size as FLV readers take them from the first byte.
StreamParameters PlainStream(std::uint8_t soundByte) {
  StreamParameters stream;
  stream.codec = flv::SoundFormatOf(soundByte);
  stream.sampleRate = flv::SampleRateOf(soundByte);
  stream.channels = flv::ChannelsOf(soundByte);
  const bool g711 = stream.codec == flv::kSoundFormatAlaw || stream.codec == flv::kSoundFormatMulaw;
  stream.bitsPerSample = g711 ? 8 : flv::SampleBitsOf(soundByte);
  return stream;
}

void RefuseAac(RunContext& run) {
  run.view.ShowMessage(MakeMessage(MessageId::kAacWithoutConfiguration));
  run.policy.Audio.SetDummy(true);
  run.policy.Audio.MarkCodecRefused();
  run.audio.held.Drop();  // no configuration to write them with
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

// Runs once a run: kept out of the handler that runs for every tag.
[[gnu::noinline]] void AnalyseFirstAudioTag(RunContext& run) {
  State& r = run.reader;
  SectionOutput& audio = run.policy.Audio;
  audio.SetDummy(run.view.CheckValue(CheckBox::kAudio) != 1);

  const std::uint8_t b = r.BodyByte(0);
  Stream& track = run.audio;
  StreamFacts& facts = track.facts;
  facts.soundFormat = flv::SoundFormatOf(b);
  facts.soundRate = (b >> 2) & 0x3;
  facts.soundSize = (b >> 1) & 0x1;
  facts.soundType = b & 0x1;

  run.view.SetCaption(Label::kAudioCodec, AudioCodecCaption(facts.soundFormat, run.allCodecs));
  track.Choose(Section::kAudio, b, {run.allCodecs});
  track.started = true;
  if (track.choice.kind == OutputKind::kAdts) {
    // The format caption and audio.aac come with the configuration of the sequence header.
    MakeWriter(run, track, Section::kAudio);
    return;
  }
  track.caption = std::string(kRateTexts[facts.soundRate]) +
                  std::string(kSizeTexts[facts.soundSize]) +
                  std::string(kChannelTexts[facts.soundType]);

  if (track.choice.Refused()) {
    if (!audio.Dummy()) {
      run.view.ShowMessage(MakeMessage(MessageId::kNotMp3));
      audio.SetDummy(true);
      audio.MarkCodecRefused();
    }
    return;
  }
  MakeWriter(run, track, Section::kAudio);
  track.writer->Open(PlainStream(b));
}

// The audio payload of a tag in a codec without a configuration: the body after its first byte.
std::span<const std::uint8_t> PlainPayload(const State& r) {
  const std::span<const std::uint8_t> body = r.Body();
  return body.subspan(std::min<std::size_t>(body.size(), kAudioTagHeaderSize));
}

}  // namespace

void ProcessAacTag(RunContext& run) {
  State& r = run.reader;
  Stream& track = run.audio;
  if (r.TagSize < static_cast<std::int32_t>(flv::kAacTagHeaderSize)) {
    return;  // no packet type: nothing to write
  }
  const std::span<const std::uint8_t> payload = r.Body().subspan(flv::kAacTagHeaderSize);
  switch (r.Class) {
    case TagClass::kSequenceHeader: {
      const bool first = track.configuration.empty();
      if (!first && std::ranges::equal(payload, track.configuration)) {
        return;  // the same again
      }
      const std::optional<aac::AudioSpecificConfig> config = aac::ParseAudioSpecificConfig(payload);
      if (!config) {
        if (first) {
          RefuseAac(run);
        }
        return;  // a later damaged configuration leaves the one in use
      }
      track.configuration.assign(payload.begin(), payload.end());
      StreamParameters stream;
      stream.codec = flv::kSoundFormatAac;
      stream.configuration = payload;
      stream.audioConfig = &*config;
      if (!first) {
        track.writer->ChangeConfiguration(stream);
        return;
      }
      track.writer->Open(stream);
      track.caption = aac::FormatCaption(*config);
      if (const aac::AdtsParameters adts = aac::AdtsParametersFor(*config);
          adts.Adjusted() && run.policy.Audio.Writing()) {
        run.view.ShowMessage(MakeMessage(MessageId::kAacConfigurationAdjusted,
                                         {{Placeholder::kWhat, AdjustmentText(adts.adjustments)},
                                          {Placeholder::kFile, run.policy.Audio.Path()}}));
      }
      // The frames kept back go first, framed by this configuration, as ffmpeg's copy has them.
      track.held.Release([&track](std::span<const std::uint8_t> frame, std::int32_t timestamp) {
        track.writer->Write({frame, timestamp, timestamp, true, nullptr});
      });
      return;
    }
    case TagClass::kFrame:
      if (!track.configuration.empty()) {
        track.writer->Write({payload, r.TagTimestamp, r.TagTimestamp, true, r.BodyOwner()});
      } else {
        // Before the first configuration: kept back (the latest of them, up to a bound) to be
        // written when it comes.
        track.held.Add(payload, r.TagTimestamp);
      }
      return;
    default:
      return;  // an AAC frame of no bytes is no frame (ffmpeg leaves it out too)
  }
}

void RefuseAudioWithoutConfiguration(RunContext& run) {
  if (run.audio.choice.kind == OutputKind::kAdts && run.audio.configuration.empty() &&
      !run.policy.Audio.Dummy()) {
    RefuseAac(run);
  }
  run.audio.held.Drop();  // whatever is still kept back is left out
}

void ProcessAudioTag(RunContext& run) {
  if (!run.audio.started) {
    if (run.reader.TagSize == 0) {
      return;  // an empty tag starts nothing: the first audio tag with a byte does
    }
    AnalyseFirstAudioTag(run);
  }
  const State& r = run.reader;
  Stream& track = run.audio;
  if (run.policy.Audio.Dummy() || !track.writer) {
    return;
  }
  // audio.mp3 holds MP3 only, audio.aac AAC only; an empty tag has no codec.
  if (r.TagSize > 0 && !track.Holds(r.BodyByte(0))) {
    LeaveOutOtherCodec(run, Section::kAudio);
    return;
  }
  if (track.choice.kind == OutputKind::kAdts) {
    ProcessAacTag(run);
  } else {
    track.writer->Write({PlainPayload(r), r.TagTimestamp, r.TagTimestamp, true, r.BodyOwner()});
  }
}

}  // namespace tunelift::modFLVReader

namespace tunelift::modFLVReader {

std::string AudioFormatCaption(std::uint8_t soundByte) {
  return std::string(kRateTexts[(soundByte >> 2) & 0x3]) +
         std::string(kSizeTexts[(soundByte >> 1) & 0x1]) +
         std::string(kChannelTexts[soundByte & 0x1]);
}

}  // namespace tunelift::modFLVReader

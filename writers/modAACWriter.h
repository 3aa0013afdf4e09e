// Writes audio.aac for the batch front end's --all-codecs: an ADTS stream, each raw AAC frame of
// the audio tags unchanged behind a 7-byte header made from the AudioSpecificConfig of the
// sequence header tag.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "writers/AacConfig.h"
#include "writers/SectionOutput.h"

namespace tunelift::modAACWriter {

inline constexpr std::string_view kFileName = "audio.aac";

struct State {
  explicit State(SectionOutput& audio) : AACHandle(audio) {}

  SectionOutput& AACHandle;  // the audio section
  // The configuration in use (the bytes as the sequence header gave them) and its framer; none
  // before the first sequence header.
  std::vector<std::uint8_t> Config;
  std::optional<aac::AdtsFramer> Framer;
  std::uint64_t FramesWritten = 0;
  std::uint64_t FramesDropped = 0;  // before any configuration, or no valid ADTS frame
};

void ResetAAC(State& aac);
// Takes a sequence header's AudioSpecificConfig: the first opens audio.aac; a later one that
// differs frames the following frames (ADTS headers describe each frame, so the stream goes
// on). False for a configuration that cannot be read.
bool TakeAACConfig(State& aac, std::span<const std::uint8_t> config, std::string_view folder,
                   platform::FileHandle input);
// Writes one raw frame behind its ADTS header; dropped before any configuration.
void WriteAACFrame(State& aac, std::span<const std::uint8_t> raw);
void CloseAAC(State& aac);

}  // namespace tunelift::modAACWriter

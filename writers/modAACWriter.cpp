#include "writers/modAACWriter.h"

#include <algorithm>

namespace tunelift::modAACWriter {

void ResetAAC(State& aac) {
  aac.Config.clear();
  aac.Framer.reset();
  aac.FramesWritten = 0;
  aac.FramesDropped = 0;
}

bool TakeAACConfig(State& aac, std::span<const std::uint8_t> config, std::string_view folder,
                   platform::FileHandle input) {
  if (aac.Framer &&
      std::equal(config.begin(), config.end(), aac.Config.begin(), aac.Config.end())) {
    return true;  // the same again
  }
  const std::optional<aac::AudioSpecificConfig> parsed = aac::ParseAudioSpecificConfig(config);
  if (!parsed) {
    return false;
  }
  if (!aac.Framer) {
    aac.AACHandle.Open(folder, kFileName, input);
  }
  aac.Config.assign(config.begin(), config.end());
  aac.Framer.emplace(aac::AdtsParametersFor(*parsed));
  return true;
}

void WriteAACFrame(State& aac, std::span<const std::uint8_t> raw) {
  if (!aac.Framer || !aac.Framer->Accepts(raw.size())) {
    ++aac.FramesDropped;
    return;
  }
  aac.AACHandle.Write(aac.Framer->Prefix(raw.size()));
  aac.AACHandle.Write(raw);
  ++aac.FramesWritten;
}

void CloseAAC(State& aac) {
  aac.AACHandle.Close();
}

}  // namespace tunelift::modAACWriter

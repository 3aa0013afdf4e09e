// The captions that a run shows for the first tag of a stream, from that tag's body alone: the
// codec names and formats of the extractor window, for reports that describe a file without
// running it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace tunelift::modFLVReader {

// lblAudioCodec for a sound format ("MP3", "Nellymoser", "Unknown [14]"; with `allCodecs` the
// codecs that flag writes by their names too).
std::string AudioCodecCaption(std::int32_t soundFormat, bool allCodecs);
// lblAudioFormat for the first body byte of a stream without a configuration
// ("44.100 Hz, 16 Bit, Stereo").
std::string AudioFormatCaption(std::uint8_t soundByte);
// lblVideoCodec for a codec id; empty for the ids that have no name.
std::string VideoCodecCaption(std::int32_t codecId, bool allCodecs);
// lblVideoFormat for the body of a stream's first video tag whose output is chosen (not refused)
// or not: the picture size ("352x288", "644x376 (crop to 640x368)"), 0x0 for a refused stream.
std::string VideoFormatCaption(std::span<const std::uint8_t> body, bool refused);

}  // namespace tunelift::modFLVReader

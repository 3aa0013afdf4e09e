// The format captions that a run shows for the first tag of a stream, from that tag's body alone,
// for reports that describe a file without running it (the codec captions are the codec table's).
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace tunelift::modFLVReader {

// lblAudioFormat for the first body byte of a stream without a configuration
// ("44.100 Hz, 16 Bit, Stereo").
std::string AudioFormatCaption(std::uint8_t soundByte);
// lblVideoFormat for the body of a stream's first video tag whose output is chosen (not refused)
// or not: the picture size ("352x288", "644x376 (crop to 640x368)"), 0x0 for a refused stream.
std::string VideoFormatCaption(std::span<const std::uint8_t> body, bool refused);

}  // namespace tunelift::modFLVReader

// The spine of a run: opens one FLV file, checks its header, walks its tags once in file order,
// hands audio and video tags to their handlers, feeds the timecode writer and the frame times,
// shows the progress, and finishes the writers at the end of the file.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/BlockFile.h"

namespace tunelift::modFLVReader {

inline constexpr std::int32_t kMinTagBufferSize = 4096;
// How often a run lets the window's pending input run.
inline constexpr std::chrono::milliseconds kDefaultPumpInterval{25};

// Reader state, reset at the start of every run.
extern platform::InputFile FLVHandle;
extern std::int64_t FLVFileSize;
extern std::int64_t ReadPosition;  // offset of the next byte to be read
extern std::int64_t DataOffset;
extern std::uint8_t HeaderFlags;
extern bool HasVideo;
extern bool HasAudio;
extern std::array<std::uint8_t, 11> HeaderBuffer;

// The current tag: valid from the reading of its body until the next tag header.
extern std::vector<std::uint8_t> TagBuffer;  // never smaller than kMinTagBufferSize
extern std::int32_t TagBufferSize;
extern std::int32_t TagType;
extern std::int32_t TagSize;
extern std::int32_t TagTimestamp;  // milliseconds, signed

extern std::int32_t TagCount;
extern std::int32_t AudioTagCount;
extern std::int32_t VideoTagCount;
extern std::int32_t ScriptTagCount;
extern std::int32_t KeyFrameCount;
extern std::int32_t InterFrameCount;
extern std::int32_t DisposableFrameCount;
extern std::string FramesText;
extern std::string AudioFormatText;
extern bool AudioStarted;
extern bool VideoStarted;
extern bool TimeStampsStarted;

// Audio facts of the first audio tag (set by ProcessAudioTag).
extern std::int32_t SoundFormat;
extern std::int32_t SoundRate;
extern std::int32_t SoundSize;
extern std::int32_t SoundType;

// Video facts of the current video tag (set by ProcessVideoTag).
extern std::int32_t VideoFrameType;
extern std::int32_t VideoCodecId;
extern std::int32_t PictureSize;

bool OpenFLV(const std::string& path);
void ReadTags();
void CloseFLV();
void ResetReader();
void PumpEventsIfPending();
// How often PumpEventsIfPending lets input run; zero means after every handled tag.
void SetPumpInterval(std::chrono::milliseconds interval);

// The tag handlers.
void ProcessAudioTag();
void ProcessVideoTag();

// "00000110" for 6: the eight bits of a byte, most significant first.
std::string ByteToBits(std::uint8_t value);
// The number that a text of "1" and other characters spells in binary (others count as 0).
std::int32_t BitsToLong(const std::string& bits);

}  // namespace tunelift::modFLVReader

#include "engine/modFLVReader.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "engine/ExtractorView.h"
#include "engine/FlvFormat.h"
#include "engine/Rounding.h"
#include "writers/OutputPolicy.h"
#include "writers/modAVIWriter.h"
#include "writers/modMP3Writer.h"
#include "writers/modTimeStampWriter.h"

namespace tunelift::modFLVReader {

platform::InputFile FLVHandle;
std::int64_t FLVFileSize = 0;
std::int64_t ReadPosition = 0;
std::int64_t DataOffset = 0;
std::uint8_t HeaderFlags = 0;
bool HasVideo = false;
bool HasAudio = false;
std::array<std::uint8_t, 11> HeaderBuffer{};
std::vector<std::uint8_t> TagBuffer(kMinTagBufferSize);
std::int32_t TagBufferSize = kMinTagBufferSize;
std::int32_t TagType = 0;
std::int32_t TagSize = 0;
std::int32_t TagTimestamp = 0;
std::int32_t TagCount = 0;
std::int32_t AudioTagCount = 0;
std::int32_t VideoTagCount = 0;
std::int32_t ScriptTagCount = 0;
std::int32_t KeyFrameCount = 0;
std::int32_t InterFrameCount = 0;
std::int32_t DisposableFrameCount = 0;
std::string FramesText;
std::string AudioFormatText;
bool AudioStarted = false;
bool VideoStarted = false;
bool TimeStampsStarted = false;

namespace {

constexpr int kTagsPerDisplay = 6;
constexpr std::string_view kVersionNotSupported =
    "The FLV version of this file is not supported. Aborted.";

std::chrono::milliseconds pumpInterval = kDefaultPumpInterval;
std::chrono::steady_clock::time_point lastPump;
constexpr int kTagsPerClockRead = 64;
constexpr std::int64_t kBytesPerClockRead = 256 * 1024;
int tagsSinceClockRead = 0;
std::int64_t positionAtClockRead = 0;

// Reads into HeaderBuffer from its first byte; returns the count read.
std::size_t ReadHeaderBytes(std::size_t count) {
  const std::size_t got = FLVHandle.Read(HeaderBuffer.data(), count);
  ReadPosition += static_cast<std::int64_t>(got);
  return got;
}

std::uint32_t BigEndian(const std::uint8_t* bytes, int count) {
  std::uint32_t value = 0;
  for (int i = 0; i < count; ++i) {
    value = value << 8 | bytes[i];
  }
  return value;
}

void CloseInput() {
  FLVHandle.Close();
}

void ShowCounts() {
  ExtractorView& view = View();
  view.SetCaption(Label::kTagTotal, std::to_string(TagCount));
  view.SetCaption(Label::kTagVideo, std::to_string(VideoTagCount));
  view.SetCaption(Label::kTagAudio, std::to_string(AudioTagCount));
  view.SetCaption(Label::kTagScript, std::to_string(ScriptTagCount));
  view.SetCaption(Label::kVideoFrames, FramesText);
  view.SetCaption(Label::kAudioFormat, AudioFormatText);
}

int ProgressPercent() {
  if (FLVFileSize <= 0) {
    return 100;
  }
  const double percent =
      static_cast<double>(ReadPosition) * 100.0 / static_cast<double>(FLVFileSize);
  return static_cast<int>(std::clamp<std::int64_t>(RoundHalfEven(percent), 0, 100));
}

void ShowProgress() {
  ShowCounts();
  const std::int64_t kilobytes = RoundHalfEven(static_cast<double>(ReadPosition) / 1024.0);
  static std::string text;  // built in place: no allocation per display
  char digits[24];
  text.assign(" Procesando... ");
  text.append(digits, std::to_chars(digits, digits + sizeof digits, kilobytes).ptr);
  text += "KB";
  View().SetCaption(Label::kProgressText, text);
  View().SetProgressValue(ProgressPercent());
}

// Reads one tag; false at the end of the tag area (no whole tag header left).
bool ReadTag() {
  if (ReadHeaderBytes(flv::kTagHeaderSize) < flv::kTagHeaderSize) {
    return false;
  }
  const std::uint8_t* h = HeaderBuffer.data();
  TagType = h[0];
  const std::int32_t declaredSize = static_cast<std::int32_t>(BigEndian(h + 1, 3));
  if (TagBufferSize < declaredSize) {
    TagBuffer.assign(static_cast<std::size_t>(declaredSize), 0);
    TagBufferSize = declaredSize;
  }
  TagTimestamp = static_cast<std::int32_t>(std::uint32_t{h[7]} << 24 | BigEndian(h + 4, 3));
  // A body cut short by the end of the file is handed on with the bytes really there.
  TagSize = static_cast<std::int32_t>(
      FLVHandle.Read(TagBuffer.data(), static_cast<std::size_t>(declaredSize)));
  ReadPosition += TagSize;
  ReadHeaderBytes(flv::kSizeFieldSize);
  return true;
}

void FinishRun() {
  modMP3Writer::CloseMP3();
  modTimeStampWriter::CloseTimeStamps();
  modAVIWriter::WriteAVIIndex();
  modAVIWriter::FinishAVIHeader();
  modAVIWriter::CloseAVIFile();
  ShowCounts();
  View().SetCaption(Label::kProgressText, "Extraccion Finalizada");
  View().SetProgressValue(100);
}

}  // namespace

void ResetReader() {
  TagBuffer.assign(kMinTagBufferSize, 0);
  TagBuffer.shrink_to_fit();
  TagBufferSize = kMinTagBufferSize;
  CloseInput();
  ReadPosition = 0;
  DataOffset = 0;
  FLVFileSize = 0;
  HeaderFlags = 0;
  HasVideo = false;
  HasAudio = false;
  TagCount = 0;
  AudioTagCount = 0;
  VideoTagCount = 0;
  ScriptTagCount = 0;
  KeyFrameCount = 0;
  InterFrameCount = 0;
  DisposableFrameCount = 0;
  ResetOutputPolicy();
  AudioStarted = false;
  VideoStarted = false;
  TimeStampsStarted = false;
  FramesText.clear();
  AudioFormatText.clear();
}

bool OpenFLV(const std::string& path) {
  ResetReader();
  if (!FLVHandle.Open(path)) {
    return false;
  }
  ReadPosition = 0;
  FLVFileSize = FLVHandle.Size();

  if (ReadHeaderBytes(flv::kSignatureAndVersionSize) < flv::kSignatureAndVersionSize ||
      std::memcmp(HeaderBuffer.data(), flv::kSignature, sizeof flv::kSignature) != 0) {
    CloseInput();
    return false;
  }
  if (HeaderBuffer[3] != flv::kSupportedVersion) {
    View().ShowMessage(
        {std::string(kVersionNotSupported), "Error", MessageIcon::kCritical, MessageButtons::kOk});
    CloseInput();
    return false;
  }

  ReadHeaderBytes(flv::kFlagsSize);
  HeaderFlags = HeaderBuffer[0];
  HasAudio = HeaderFlags == flv::kFlagsAudio || HeaderFlags == flv::kFlagsAudioAndVideo;
  HasVideo = HeaderFlags == flv::kFlagsVideo || HeaderFlags == flv::kFlagsAudioAndVideo;
  View().SetCheckValue(CheckBox::kFlagVideo, HasVideo ? 1 : 0);
  View().SetCheckValue(CheckBox::kFlagAudio, HasAudio ? 1 : 0);

  // A header cut short leaves the missing offset bytes at zero rather than stale.
  HeaderBuffer.fill(0);
  ReadHeaderBytes(flv::kDataOffsetSize);
  DataOffset = BigEndian(HeaderBuffer.data(), flv::kDataOffsetSize);
  FLVHandle.Seek(DataOffset);
  ReadPosition = DataOffset;
  return true;
}

void ReadTags() {
  if (!FLVHandle.IsOpen()) {
    return;
  }
  ReadHeaderBytes(flv::kSizeFieldSize);
  int progressCounter = 0;
  lastPump = std::chrono::steady_clock::now();
  tagsSinceClockRead = 0;
  positionAtClockRead = ReadPosition;

  while (ReadPosition < FLVFileSize && ReadTag()) {
    switch (TagType) {
      case flv::kTagAudio:
        ++TagCount;
        ++AudioTagCount;
        ProcessAudioTag();
        break;
      case flv::kTagVideo:
        ++TagCount;
        ++VideoTagCount;
        ProcessVideoTag();
        break;
      case flv::kTagScript:
        ++TagCount;
        ++ScriptTagCount;
        break;
      default:
        continue;  // not counted, shown or pumped
    }
    if (!TimeStampsStarted) {
      TimeStampsDummy = View().CheckValue(CheckBox::kTimeStamps) != 1;
      modTimeStampWriter::OpenTimeStamps();
      TimeStampsStarted = true;
    }
    if (TagType == flv::kTagVideo) {
      modTimeStampWriter::WriteTimeStamp(TagTimestamp);
      modAVIWriter::FrameTimes.Add(TagTimestamp);
    }
    if (++progressCounter >= kTagsPerDisplay) {
      ShowProgress();
      progressCounter = 0;
    }
    PumpEventsIfPending();
  }
  FinishRun();
}

void CloseFLV() {
  CloseInput();
}

void PumpEventsIfPending() {
  // Reading the clock costs more than handling a small tag: it is read every so many tags or
  // bytes, whichever comes first.
  if (pumpInterval.count() > 0 && ++tagsSinceClockRead < kTagsPerClockRead &&
      ReadPosition - positionAtClockRead < kBytesPerClockRead) {
    return;
  }
  tagsSinceClockRead = 0;
  positionAtClockRead = ReadPosition;
  const auto now = std::chrono::steady_clock::now();
  if (now - lastPump >= pumpInterval) {
    lastPump = now;
    View().PumpEvents();
  }
}

void SetPumpInterval(std::chrono::milliseconds interval) {
  pumpInterval = interval;
}

}  // namespace tunelift::modFLVReader

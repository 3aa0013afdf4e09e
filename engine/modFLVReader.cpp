#include "engine/modFLVReader.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "core/ByteOrder.h"
#include "core/FlvFormat.h"
#include "core/Rounding.h"
#include "engine/RunContext.h"

namespace tunelift::modFLVReader {
namespace {

constexpr int kTagsPerDisplay = 6;
constexpr std::string_view kVersionNotSupported =
    "The FLV version of this file is not supported. Aborted.";
constexpr std::string_view kReadFailure =
    "The FLV file %FILE% could not be read to its end.\r\n"
    "The extracted files hold only the tags read before the failure.";
constexpr std::string_view kInterrupted =
    "The extraction was interrupted.\r\n"
    "The extracted files hold only the tags read before the interruption.";

constexpr int kTagsPerClockRead = 64;
constexpr std::int64_t kBytesPerClockRead = 256 * 1024;

// Reads into HeaderBuffer from its first byte; returns the count read.
std::size_t ReadHeaderBytes(State& r, std::size_t count) {
  const std::size_t got = r.FLVHandle.Read(r.HeaderBuffer.data(), count);
  r.ReadPosition += static_cast<std::int64_t>(got);
  return got;
}

void ShowCounts(RunContext& run) {
  const State& r = run.reader;
  ExtractorView& view = run.view;
  view.SetCaption(Label::kTagTotal, std::to_string(r.TagCount));
  view.SetCaption(Label::kTagVideo, std::to_string(r.VideoTagCount));
  view.SetCaption(Label::kTagAudio, std::to_string(r.AudioTagCount));
  view.SetCaption(Label::kTagScript, std::to_string(r.ScriptTagCount));
  view.SetCaption(Label::kVideoFrames, r.FramesText);
  view.SetCaption(Label::kAudioFormat, r.AudioFormatText);
}

int ProgressPercent(const State& r) {
  if (r.FLVFileSize < 0) {
    return 0;  // a pipe: how far is unknown until the end
  }
  if (r.FLVFileSize == 0) {
    return 100;
  }
  const double percent =
      static_cast<double>(r.ReadPosition) * 100.0 / static_cast<double>(r.FLVFileSize);
  return static_cast<int>(std::clamp<std::int64_t>(RoundHalfEven(percent), 0, 100));
}

void ShowProgress(RunContext& run) {
  ShowCounts(run);
  State& r = run.reader;
  const std::int64_t kilobytes = RoundHalfEven(static_cast<double>(r.ReadPosition) / 1024.0);
  char digits[24];
  r.ProgressText.assign(" Procesando... ");
  r.ProgressText.append(digits, std::to_chars(digits, digits + sizeof digits, kilobytes).ptr);
  r.ProgressText += "KB";
  run.view.SetCaption(Label::kProgressText, r.ProgressText);
  run.view.SetProgressValue(ProgressPercent(r));
}

bool Interrupted(const RunContext& run) {
  return run.interrupt != nullptr && run.interrupt->load(std::memory_order_relaxed) != 0;
}

// Why the walk ended, once it has.
WalkEnd HowTheWalkEnded(const RunContext& run) {
  const State& r = run.reader;
  if (Interrupted(run)) {
    return WalkEnd::kInterruption;
  }
  // A file keeps its size during the walk; ending before it means the reads came up short.
  if (r.FLVHandle.Failed() || (r.FLVFileSize >= 0 && r.ReadPosition < r.FLVFileSize)) {
    return WalkEnd::kReadFailure;
  }
  return WalkEnd::kEndOfFile;
}

// Reads one tag; false at the end of the tag area (no whole tag header left) and when a read
// fails or is interrupted inside the tag.
bool ReadTag(RunContext& run) {
  State& r = run.reader;
  if (ReadHeaderBytes(r, flv::kTagHeaderSize) < flv::kTagHeaderSize) {
    return false;
  }
  const std::uint8_t* h = r.HeaderBuffer.data();
  r.TagType = h[0];
  const auto declaredSize = static_cast<std::int32_t>(LoadBigEndian(h + 1, 3));
  if (r.TagBufferSize < declaredSize) {
    r.TagBuffer.assign(static_cast<std::size_t>(declaredSize), 0);
    r.TagBufferSize = declaredSize;
  }
  r.TagTimestamp = static_cast<std::int32_t>(std::uint32_t{h[7]} << 24 | LoadBigEndian(h + 4, 3));
  const auto size = static_cast<std::size_t>(declaredSize);
  if (r.FLVHandle.Buffered() >= size + flv::kSizeFieldSize) {
    // The body lies whole in the input's block, and so does the size field after it, so that
    // reading that field leaves the block as it is: the body is used where it lies.
    r.TagData = r.FLVHandle.TakeBuffered(size);
    r.TagInBlock = true;
    r.TagSize = declaredSize;
  } else {
    // A body cut short by the end of the file is handed on with the bytes really there; one cut
    // short by a failed or interrupted read is not a tag of the file.
    r.TagData = r.TagBuffer.data();
    r.TagInBlock = false;
    r.TagSize = static_cast<std::int32_t>(r.FLVHandle.Read(r.TagBuffer.data(), size));
  }
  r.ReadPosition += r.TagSize;
  if (r.TagSize < declaredSize && HowTheWalkEnded(run) != WalkEnd::kEndOfFile) {
    return false;
  }
  ReadHeaderBytes(r, flv::kSizeFieldSize);
  return true;
}

void FinishRun(RunContext& run) {
  const State& r = run.reader;
  RefuseAudioWithoutConfiguration(run);
  RefuseVideoWithoutConfiguration(run);
  if (r.AudioIsAac) {
    modAACWriter::CloseAAC(run.aac);
  } else {
    modMP3Writer::CloseMP3(run.mp3);
  }
  modTimeStampWriter::CloseTimeStamps(run.timeStamps);
  if (r.VideoIsAvc) {
    modMP4Writer::FinishMP4(run.mp4);
  } else {
    modAVIWriter::WriteAVIIndex(run.avi);
    modAVIWriter::FinishAVIHeader(run.avi);
    modAVIWriter::CloseAVIFile(run.avi);
  }
  ShowCounts(run);
  run.view.SetCaption(Label::kProgressText, "Extraccion Finalizada");
  run.view.SetProgressValue(100);
}

}  // namespace

void ResetReader(RunContext& run) {
  State& r = run.reader;
  r.TagBuffer.assign(kMinTagBufferSize, 0);
  r.TagBuffer.shrink_to_fit();
  r.TagBufferSize = kMinTagBufferSize;
  r.TagData = r.TagBuffer.data();
  r.TagInBlock = false;
  r.TagSize = 0;
  r.FLVHandle.Close();
  r.ReadPosition = 0;
  r.DataOffset = 0;
  r.FLVFileSize = 0;
  r.HeaderFlags = 0;
  r.HasVideo = false;
  r.HasAudio = false;
  r.TagCount = 0;
  r.AudioTagCount = 0;
  r.VideoTagCount = 0;
  r.ScriptTagCount = 0;
  r.KeyFrameCount = 0;
  r.InterFrameCount = 0;
  r.DisposableFrameCount = 0;
  run.policy.Reset();
  run.policy.SetStaged(run.stagedOutputs);
  r.AudioStarted = false;
  r.VideoStarted = false;
  r.TimeStampsStarted = false;
  r.AudioIsAac = false;
  r.VideoIsAvc = false;
  r.MediaStarted = false;
  r.FirstMediaTimestamp = 0;
  r.FramesText.clear();
  r.AudioFormatText.clear();
  r.Ended = WalkEnd::kEndOfFile;
}

bool OpenFLV(RunContext& run, const std::string& path) {
  ResetReader(run);
  State& r = run.reader;
  r.FLVPath = path;
  r.OpenError = 0;
  if (!r.FLVHandle.Open(run.files, path, &r.OpenError)) {
    return false;
  }
  r.ReadPosition = 0;
  r.FLVFileSize = r.FLVHandle.Size();

  if (ReadHeaderBytes(r, flv::kSignatureAndVersionSize) < flv::kSignatureAndVersionSize ||
      std::memcmp(r.HeaderBuffer.data(), flv::kSignature, sizeof flv::kSignature) != 0) {
    r.FLVHandle.Close();
    return false;
  }
  if (r.HeaderBuffer[3] != flv::kSupportedVersion) {
    run.view.ShowMessage(
        {std::string(kVersionNotSupported), "Error", MessageIcon::kCritical, MessageButtons::kOk});
    r.FLVHandle.Close();
    return false;
  }

  ReadHeaderBytes(r, flv::kFlagsSize);
  r.HeaderFlags = r.HeaderBuffer[0];
  r.HasAudio = r.HeaderFlags == flv::kFlagsAudio || r.HeaderFlags == flv::kFlagsAudioAndVideo;
  r.HasVideo = r.HeaderFlags == flv::kFlagsVideo || r.HeaderFlags == flv::kFlagsAudioAndVideo;
  run.view.SetCheckValue(CheckBox::kFlagVideo, r.HasVideo ? 1 : 0);
  run.view.SetCheckValue(CheckBox::kFlagAudio, r.HasAudio ? 1 : 0);

  // A header cut short leaves the missing offset bytes at zero rather than stale.
  r.HeaderBuffer.fill(0);
  ReadHeaderBytes(r, flv::kDataOffsetSize);
  r.DataOffset = LoadBigEndian(r.HeaderBuffer.data(), flv::kDataOffsetSize);
  r.FLVHandle.Seek(r.DataOffset);
  r.ReadPosition = r.DataOffset;
  return true;
}

void ReadTags(RunContext& run) {
  State& r = run.reader;
  if (!r.FLVHandle.IsOpen()) {
    return;
  }
  ReadHeaderBytes(r, flv::kSizeFieldSize);
  int progressCounter = 0;
  r.LastPump = std::chrono::steady_clock::now();
  r.TagsSinceClockRead = 0;
  r.PositionAtClockRead = r.ReadPosition;

  // A file is read up to the size it had when it was opened, a pipe to its end.
  const bool sized = r.FLVFileSize >= 0;
  while ((!sized || r.ReadPosition < r.FLVFileSize) && !Interrupted(run) && ReadTag(run)) {
    if (!r.MediaStarted && (r.TagType == flv::kTagAudio || r.TagType == flv::kTagVideo)) {
      r.MediaStarted = true;
      r.FirstMediaTimestamp = r.TagTimestamp;
    }
    switch (r.TagType) {
      case flv::kTagAudio:
        ++r.TagCount;
        ++r.AudioTagCount;
        ProcessAudioTag(run);
        break;
      case flv::kTagVideo:
        ++r.TagCount;
        ++r.VideoTagCount;
        ProcessVideoTag(run);
        break;
      case flv::kTagScript:
        ++r.TagCount;
        ++r.ScriptTagCount;
        break;
      default:
        continue;  // not counted, shown or pumped
    }
    if (!r.TimeStampsStarted) {
      run.policy.TimeStamps.SetDummy(run.view.CheckValue(CheckBox::kTimeStamps) != 1);
      modTimeStampWriter::OpenTimeStamps(run.timeStamps, run.view.FolderText(),
                                         r.FLVHandle.Handle());
      r.TimeStampsStarted = true;
    }
    if (r.TagType == flv::kTagVideo) {
      modTimeStampWriter::WriteTimeStamp(run.timeStamps, r.TagTimestamp);
      run.avi.FrameTimes.Add(r.TagTimestamp);
    }
    if (++progressCounter >= kTagsPerDisplay) {
      ShowProgress(run);
      progressCounter = 0;
    }
    PumpEventsIfPending(run);
  }
  r.Ended = HowTheWalkEnded(run);
  FinishRun(run);
  // Staged outputs take their names only when the input was read to its end.
  run.policy.Settle(r.Ended == WalkEnd::kEndOfFile);
  if (r.Ended == WalkEnd::kReadFailure) {
    run.view.ShowMessage({FillTemplate(kReadFailure, "", r.FLVPath), "Error",
                          MessageIcon::kCritical, MessageButtons::kOk});
  } else if (r.Ended == WalkEnd::kInterruption) {
    run.view.ShowMessage(
        {std::string(kInterrupted), "Warning", MessageIcon::kExclamation, MessageButtons::kOk});
  }
}

void CloseFLV(RunContext& run) {
  State& r = run.reader;
  r.FLVHandle.Close();
  // A body that lay in the input's block is gone with it.
  if (r.TagInBlock) {
    r.TagData = r.TagBuffer.data();
    r.TagInBlock = false;
    r.TagSize = 0;
  }
}

void PumpEventsIfPending(RunContext& run) {
  State& r = run.reader;
  // Reading the clock costs more than handling a small tag: it is read every so many tags or
  // bytes, whichever comes first.
  if (run.pumpInterval.count() > 0 && ++r.TagsSinceClockRead < kTagsPerClockRead &&
      r.ReadPosition - r.PositionAtClockRead < kBytesPerClockRead) {
    return;
  }
  r.TagsSinceClockRead = 0;
  r.PositionAtClockRead = r.ReadPosition;
  const auto now = std::chrono::steady_clock::now();
  if (now - r.LastPump >= run.pumpInterval) {
    r.LastPump = now;
    run.view.PumpEvents();
  }
}

}  // namespace tunelift::modFLVReader

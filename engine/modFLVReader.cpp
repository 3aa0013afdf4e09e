#include "engine/modFLVReader.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "codecs/AvcConfig.h"
#include "core/ByteOrder.h"
#include "core/FlvFormat.h"
#include "core/MessageCatalogue.h"
#include "core/Rounding.h"
#include "engine/RunContext.h"

namespace tunelift::modFLVReader {
namespace {

constexpr int kTagsPerDisplay = 6;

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
  view.SetCaption(Label::kVideoFrames, run.video.caption);
  view.SetCaption(Label::kAudioFormat, run.audio.caption);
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

// Keeps where the audio and video streams start, as FLV readers count it (see StreamStarts):
// from the first tag of each stream that holds a frame.
void NoteStreamStart(State& r, TagClass tagClass) {
  StreamStarts& starts = r.Starts;
  starts.latestMs = r.TagTimestamp;
  if (tagClass != TagClass::kFrame) {
    return;
  }
  if (r.TagType == flv::kTagAudio) {
    if (!starts.audio) {
      starts.audio = r.TagTimestamp;
    }
    return;
  }
  if (starts.video) {
    return;
  }
  if (flv::VideoCodecIdOf(r.BodyByte(0)) != flv::kCodecAvc) {
    starts.video = r.TagTimestamp;
  } else {
    starts.video = std::int64_t{r.TagTimestamp} + avc::CompositionTimeOffset(r.Body()).value_or(0);
  }
}

// The current tag becomes the one the walk handed on.
void TakeTag(State& r, const WalkedTag& tag) {
  std::memcpy(r.HeaderBuffer.data(), tag.Header, flv::kTagHeaderSize);
  r.TagType = tag.Type;
  r.TagSize = tag.Size;
  r.TagTimestamp = tag.Timestamp;
  r.TagData = tag.Body;
  r.TagInBlock = true;
}

// How messages name the input: as the run was given it, "-" for standard input.
const std::string& InputName(const RunContext& run) {
  return run.inputName.empty() ? run.reader.FLVPath : run.inputName;
}

void ShowDamage(RunContext& run) {
  const WalkReport& walk = run.reader.Walk;
  run.view.ShowMessage(
      MakeMessage(MessageId::kDamaged, {{Placeholder::kFile, InputName(run)},
                                        {Placeholder::kPlaces, std::to_string(walk.SkippedPlaces)},
                                        {Placeholder::kBytes, std::to_string(walk.SkippedBytes)}}));
}

void Finish(Stream& stream) {
  if (stream.writer) {
    stream.writer->Finish();
  }
}

void FinishRun(RunContext& run) {
  RefuseAudioWithoutConfiguration(run);
  RefuseVideoWithoutConfiguration(run);
  // The audio file, the timecodes, then the video file (the AVI's index and header patch).
  Finish(run.audio);
  Finish(run.timeStamps);
  Finish(run.video);
  if (run.reader.Ended != WalkEnd::kEndOfFile) {
    // A run that stopped short (a read failure, an interruption) does not claim to be finished:
    // the counts, the kilobyte figure and the percentage of what was read before the stop.
    ShowProgress(run);
    return;
  }
  ShowCounts(run);
  run.view.SetCaption(Label::kProgressText, "Extraccion Finalizada");
  run.view.SetProgressValue(100);
}

}  // namespace

void ResetReader(RunContext& run) {
  State& r = run.reader;
  r.FLVHandle.Close();
  static_cast<ContainerFacts&>(r) = ContainerFacts();
  run.policy.Reset();
  run.policy.SetStaged(run.stagedOutputs);
}

void ResetWriters(RunContext& run) {
  run.audio = Stream(run.audio.key);
  run.video = Stream(run.video.key);
  run.timeStamps = Stream();
}

void MakeWriter(RunContext& run, Stream& stream, Section section) {
  const std::string folder = run.view.FolderText();
  stream.writer = MakeStreamWriter(stream.choice.kind,
                                   {run.policy[section], folder, run.reader.FLVHandle.Handle(),
                                    run.writerSettings, run.reader.FrameTimes, run.reader.Starts});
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
    run.view.ShowMessage(MakeMessage(MessageId::kVersionNotSupported));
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

  // A file is read up to the size it had when it was opened, a pipe to its end. Bytes that the
  // walk skips count like read ones, also while it scans a long stretch.
  TagWalker walker(r.FLVHandle, r.ReadPosition, r.FLVFileSize, r.Walk,
                   [&run](std::int64_t position) {
                     run.reader.ReadPosition = position;
                     PumpEventsIfPending(run);
                     return !Interrupted(run);
                   });
  WalkedTag tag;
  while (!Interrupted(run) && walker.Next(tag) == TagWalker::Step::kTag) {
    r.ReadPosition = walker.Position();
    TakeTag(r, tag);
    // A command frame is a video tag and nothing else: no frame, no time of one (no line of
    // timestamps.txt, no sample of the frame rate), and it starts nothing.
    const TagClass tagClass = r.TagType == flv::kTagAudio   ? ClassifyAudioTag(r.Body())
                              : r.TagType == flv::kTagVideo ? ClassifyVideoTag(r.Body())
                                                            : TagClass::kEmpty;
    const bool command = tagClass == TagClass::kCommand;
    if (r.TagType == flv::kTagAudio || r.TagType == flv::kTagVideo) {
      r.Class = tagClass;
      if (!command) {
        NoteStreamStart(r, tagClass);
      }
    }
    switch (r.TagType) {
      case flv::kTagAudio:
        ++r.TagCount;
        ++r.AudioTagCount;
        r.Timing.AddAudio(r.TagTimestamp, tagClass);
        ProcessAudioTag(run);
        break;
      case flv::kTagVideo:
        ++r.TagCount;
        ++r.VideoTagCount;
        if (!command) {
          r.Timing.AddVideo(r.TagTimestamp, tagClass);
          ProcessVideoTag(run);
        }
        break;
      case flv::kTagScript:
        ++r.TagCount;
        ++r.ScriptTagCount;
        break;
      default:
        continue;  // not counted, shown or pumped
    }
    if (!run.timeStamps.started) {
      run.policy.TimeStamps.SetDummy(run.view.CheckValue(CheckBox::kTimeStamps) != 1);
      run.timeStamps.Choose(Section::kTimeStamps, 0, {run.allCodecs});
      MakeWriter(run, run.timeStamps, Section::kTimeStamps);
      run.timeStamps.writer->Open({});
      run.timeStamps.started = true;
    }
    if (r.TagType == flv::kTagVideo && !command) {
      // With --all-codecs, timestamps.txt lists the tags that hold a frame or nothing, not H.264's
      // configurations, ends of sequence or packets of other types.
      if (!run.allCodecs || TakesFramePlace(tagClass)) {
        run.timeStamps.writer->Write({{}, r.TagTimestamp, r.TagTimestamp, false, nullptr});
      }
      r.FrameTimes.Add(r.TagTimestamp);
    }
    if (++progressCounter >= kTagsPerDisplay) {
      ShowProgress(run);
      progressCounter = 0;
    }
    PumpEventsIfPending(run);
  }
  r.ReadPosition = walker.Position();
  r.Ended = HowTheWalkEnded(run);
  FinishRun(run);
  if (r.Walk.Damaged()) {
    ShowDamage(run);
  }
  // Staged outputs take their names only when the input was read to its end.
  run.policy.Settle(r.Ended == WalkEnd::kEndOfFile);
  if (r.Ended == WalkEnd::kReadFailure) {
    run.view.ShowMessage(
        MakeMessage(MessageId::kReadFailure, {{Placeholder::kFile, InputName(run)}}));
  } else if (r.Ended == WalkEnd::kInterruption) {
    run.view.ShowMessage(MakeMessage(MessageId::kInterrupted));
  }
}

void CloseFLV(RunContext& run) {
  State& r = run.reader;
  r.FLVHandle.Close();
  // A body that lay in the input's block is gone with it.
  r.TagData = nullptr;
  r.TagInBlock = false;
  r.TagSize = 0;
}

void LeaveOutOtherCodec(RunContext& run, Section section) {
  const bool audio = section == Section::kAudio;
  bool& told = (audio ? run.audio : run.video).told.codecChanged;
  SectionOutput& output = audio ? run.policy.Audio : run.policy.Video;
  output.MarkCodecRefused();
  if (!told) {
    told = true;
    run.view.ShowMessage(
        MakeMessage(MessageId::kCodecChanged, {{Placeholder::kFormat, FormatWord(section)}}));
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

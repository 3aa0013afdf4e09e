/*
 * Reports on FLV files without extracting anything, as aligned terminal text or as one JSON object
 * per line. RunInfo finds the inputs, reads each file with ReadFileInfo and prints its report on
 * standard output; problems go to standard error. The text and JSON builders draw on the same
 * helpers. OpenProblem gives the reason a file has no report, FileDuration the span across both
 * streams, and Outcomes what an extraction with the same options would write. The exit status is
 * folded across all files with FirstStatus, and a failed write to either stream adds
 * kOutputFailed.
 */
#include "cli/Info.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

#include "cli/Amf0Json.h"
#include "cli/ArchiveInputs.h"
#include "cli/ExitStatus.h"
#include "cli/Json.h"
#include "cli/Notes.h"
#include "cli/TerminalText.h"
#include "cli/TimingNotes.h"
#include "codecs/Amf0Report.h"
#include "core/FlvFormat.h"
#include "platform/FileSystem.h"

namespace tunelift::cli {
namespace {

using Json = nlohmann::ordered_json;

// Why a file gives no report, as standard error and the JSON say it; empty when it gives one.
std::string OpenProblem(const FileInfo& info) {
  // An empty result is the sign that the file opened. For kCannotOpen the text is the system's
  // message for the saved error number.
  switch (info.open) {
    case InfoOpen::kOpened:
      return "";
    case InfoOpen::kCannotOpen:
      return std::strerror(info.openError);
    case InfoOpen::kNotFlv:
      return "not an FLV file";
    case InfoOpen::kVersionUnsupported:
      return "FLV version " + std::to_string(info.version) + " is not supported";
  }
  return "";
}

// kTimeStamps, and any value not listed, falls through to the shared "timestamps" return.
const char* SectionName(Section section) {
  switch (section) {
    case Section::kAudio:
      return "audio";
    case Section::kVideo:
      return "video";
    case Section::kTimeStamps:
      break;
  }
  return "timestamps";
}

// What an extraction with the options does with one section: the file it writes, or why it
// writes none, and the tags it leaves out.
struct SectionOutcome {
  Section section = Section::kAudio;
  // At most one of `file` and `refused` is set. When both are empty, the stream had no tag with a
  // body.
  std::optional<std::string> file;
  std::optional<std::string> refused;
  // The file that --all-codecs would write instead of the refusal, when the options lack it.
  std::optional<std::string> withAllCodecs;
  // Taken from the stream's otherCodecTags, and set only when the file is written.
  std::int64_t leftOut = 0;
};

std::string RefusalText(Refusal refusal) {
  switch (refusal) {
    case Refusal::kAudioNotMp3:
      return "the audio is not MP3";
    case Refusal::kVideoNotSupported:
      return "this video codec cannot be wrapped in video.avi";
    default:
      return "this codec is not written";
  }
}

// A present stream that is not refused yields its output file name. A refused stream yields the
// reason instead, plus, when the options lack --all-codecs, the name that flag would write.
SectionOutcome StreamOutcome(Section section, const StreamInfo& stream, bool refused,
                             const Options& options) {
  SectionOutcome outcome;
  outcome.section = section;
  if (!stream.present) {
    return outcome;  // no tag of the stream has a body: nothing is written, nothing refused
  }
  if (!refused) {
    outcome.file = std::string(stream.output.fileName);
    outcome.leftOut = stream.otherCodecTags;
    return outcome;
  }
  // A refusal while the output choice itself accepts the codec means the configuration is what
  // failed, so that reason is given.
  outcome.refused = stream.output.Refused()
                        ? RefusalText(stream.output.refusal)
                        : "it has no usable configuration (its sequence header is missing or "
                          "damaged)";
  if (!options.allCodecs) {
    // The choice is made again from the stream's first byte with allCodecs forced on. The
    // suggestion is kept only if that choice writes a file.
    const OutputChoice flagged = ChooseOutput(section, stream.firstByte, {.allCodecs = true});
    if (!flagged.Refused()) {
      outcome.withAllCodecs = std::string(flagged.fileName);
    }
  }
  return outcome;
}

// Lists outcomes in the fixed order audio, video, timestamps, covering only the sections the
// options ask for. If none are asked for, the list is empty, and OutputsText prints "none asked
// for".
std::vector<SectionOutcome> Outcomes(const FileInfo& info, const Options& options) {
  std::vector<SectionOutcome> outcomes;
  if (options.audio) {
    outcomes.push_back(StreamOutcome(Section::kAudio, info.audio, info.AudioRefused(), options));
  }
  if (options.video) {
    outcomes.push_back(StreamOutcome(Section::kVideo, info.video, info.VideoRefused(), options));
  }
  if (options.timeStamps) {
    SectionOutcome outcome;
    outcome.section = Section::kTimeStamps;
    // The timecodes open at the first tag that a run counts, of any of its types.
    if (info.audioTags + info.videoTags + info.scriptTags > 0) {
      outcome.file = std::string(FileName(Section::kTimeStamps));
    }
    outcomes.push_back(outcome);
  }
  return outcomes;
}

Json Nullable(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

// A span without tags becomes null, so no meaningless first and last values are shown.
Json SpanJson(const StreamSpan& span) {
  if (span.tags == 0) {
    return nullptr;
  }
  return {{"first", span.earliest}, {"last", span.latest}, {"duration", span.Duration()}};
}

// From the earliest to the latest timestamp of the audio and video tags.
std::optional<std::int64_t> FileDuration(const StreamTiming& timing) {
  const StreamSpan& a = timing.Audio();
  const StreamSpan& v = timing.Video();
  if (a.tags == 0 && v.tags == 0) {
    return std::nullopt;
  }
  // With audio from 0 to 5000 and video from 40 to 4960, earliest is 0 and latest is 5000, giving
  // 5000. If only one stream has tags, its span is used alone.
  const std::int64_t earliest = a.tags == 0   ? v.earliest
                                : v.tags == 0 ? a.earliest
                                              : std::min(a.earliest, v.earliest);
  const std::int64_t latest = a.tags == 0   ? v.latest
                              : v.tags == 0 ? a.latest
                                            : std::max(a.latest, v.latest);
  return latest - earliest;
}

// The tags of other types by their type byte: [{"type": 82, "tags": 1}, ...].
Json OtherTypesJson(const FileInfo& info) {
  Json types = Json::array();
  for (const auto& [type, tags] : info.otherTagTypes) {
    types.push_back({{"type", type}, {"tags", tags}});
  }
  return types;
}

// "type byte 82 (a script tag's type with its high bits set): 1, type byte 40: 2".
std::string OtherTypesText(const FileInfo& info) {
  std::string text;
  for (const auto& [type, tags] : info.otherTagTypes) {
    // A comma goes before every entry except the first.
    text += text.empty() ? "" : ", ";
    text += "type byte " + std::to_string(type);
    // The low five bits give the base type: 82 & 0x1F is 18, which matches kTagScript. Values that
    // match no known type get no remark.
    switch (type & 0x1F) {
      case flv::kTagAudio:
        text += " (an audio tag's type with its high bits set)";
        break;
      case flv::kTagVideo:
        text += " (a video tag's type with its high bits set)";
        break;
      case flv::kTagScript:
        text += " (a script tag's type with its high bits set)";
        break;
      default:
        break;
    }
    text += ": " + std::to_string(tags);
  }
  return text;
}

// 1500 ms becomes 1.5 and is formatted by amf0::FormatNumber.
std::string Seconds(std::int64_t ms) {
  return amf0::FormatNumber(static_cast<double>(ms) / 1000.0) + " s";
}

}  // namespace

// A file that did not open gives 1 without any further checks. Otherwise a read failure outranks
// damage, so a file that is both cut off in reading and damaged gives 4.
int InfoStatus(const FileInfo& info) {
  if (info.open != InfoOpen::kOpened) {
    return kOpenFailed;
  }
  int status = kDone;
  if (info.readFailed) {
    status = FirstStatus(status, kReadFailed);
  }
  if (info.walk.Damaged()) {
    status = FirstStatus(status, kDamaged);
  }
  return status;
}

namespace {

// The steps of the JSON of one file, one object or value each.

Json ContainerJson(const FileInfo& info) {
  // hasAudio and hasVideo compare the flags to exact values, so flags with any other bits set
  // count as neither. "total" leaves out tags of other types.
  return {
      {"size", info.size},
      {"version", info.version},
      {"flags", info.headerFlags},
      {"hasAudio",
       info.headerFlags == flv::kFlagsAudio || info.headerFlags == flv::kFlagsAudioAndVideo},
      {"hasVideo",
       info.headerFlags == flv::kFlagsVideo || info.headerFlags == flv::kFlagsAudioAndVideo},
      {"dataOffset", info.dataOffset},
      {"tags",
       {{"total", info.audioTags + info.videoTags + info.scriptTags},
        {"audio", info.audioTags},
        {"video", info.videoTags},
        {"script", info.scriptTags},
        {"other", info.otherTags},
        {"otherTypes", OtherTypesJson(info)}}},
      {"keepsBackPointers", info.walk.KeepsBackPointers},
  };
}

Json AudioJson(const FileInfo& info) {
  if (!info.audio.present) {
    return nullptr;
  }
  Json aacJson = nullptr;
  // "aac" stays null unless a usable AAC configuration was parsed.
  if (const auto& c = info.audio.aacConfig) {
    aacJson = {{"objectType", c->objectType},
               {"sampleRate", c->frequency},
               {"channels", c->channelConfiguration},
               {"sbr", c->sbr},
               {"ps", c->ps}};
  }
  return {{"codec", ValidUtf8(info.audio.codec)},
          {"soundFormat", flv::SoundFormatOf(info.audio.firstByte)},
          {"format", info.audio.format},
          {"tags", info.audioTags},
          {"frames", info.audio.frameTags},
          {"framesBeforeConfiguration", info.audio.framesBeforeConfiguration},
          {"framesLeftOut", info.audio.framesLeftOut},
          {"aac", std::move(aacJson)}};
}

Json VideoJson(const FileInfo& info) {
  const VideoInfo& video = info.video;
  if (!video.present) {
    return nullptr;
  }
  Json h264 = nullptr;
  if (const auto& c = video.avcConfig) {
    h264 = {{"profile", c->profile},
            {"level", c->level},
            {"width", c->first.width},
            {"height", c->first.height}};
  }
  return {{"codec", video.codec},
          {"codecId", flv::VideoCodecIdOf(video.firstByte)},
          {"size", video.format},
          {"tags", info.videoTags},
          {"frames", video.frameTags},
          {"keyFrames", video.keyFrames},
          {"interFrames", video.interFrames},
          {"disposableFrames", video.disposableFrames},
          {"commandFrames", video.commandFrames},
          {"h264", std::move(h264)}};
}

Json TimesJson(const StreamTiming& timing) {
  const std::optional<std::int64_t> duration = FileDuration(timing);
  return {{"audio", SpanJson(timing.Audio())},
          {"video", SpanJson(timing.Video())},
          {"duration", duration ? Json(*duration) : Json(nullptr)}};
}

Json FrameRateJson(const StreamTiming& timing) {
  // Null when there are no video tags, just as InfoText leaves out its frame-rate line.
  if (timing.Video().tags == 0) {
    return nullptr;
  }
  const modAVIWriter::FrameRate rate = timing.FrameRate();
  const RateVariation variation = timing.Variation();
  return {{"rate", rate.rate},
          {"scale", rate.scale},
          {"fps", rate.scale == 0 ? 0.0 : std::round(1000.0 * rate.rate / rate.scale) / 1000.0},
          {"varies", variation.Varies()},
          {"intervals", variation.intervals},
          {"differing", variation.differing}};
}

Json OutputsJson(const FileInfo& info, const Options& options) {
  Json outputs = Json::array();
  for (const SectionOutcome& outcome : Outcomes(info, options)) {
    Json entry = {{"section", SectionName(outcome.section)},
                  {"file", Nullable(outcome.file)},
                  {"refused", Nullable(outcome.refused)}};
    // With --all-codecs the key is left out entirely, not set to null. The ordered JSON keeps the
    // keys in the order they are added.
    if (!options.allCodecs) {
      entry["withAllCodecs"] = Nullable(outcome.withAllCodecs);
    }
    entry["leftOut"] = outcome.leftOut;
    outputs.push_back(std::move(entry));
  }
  return outputs;
}

// The steps of the text of one file, one line's value each.

std::string ContainerText(const FileInfo& info) {
  // The total counts audio, video and script tags only. Other types are listed after it, and only
  // when there are any.
  const std::int64_t counted = info.audioTags + info.videoTags + info.scriptTags;
  std::string container =
      std::to_string(info.size) + " bytes, FLV " + std::to_string(info.version) + ", flags " +
      std::to_string(info.headerFlags) + ", data offset " + std::to_string(info.dataOffset) + "; " +
      std::to_string(counted) + " tags (audio " + std::to_string(info.audioTags) + ", video " +
      std::to_string(info.videoTags) + ", script " + std::to_string(info.scriptTags) + ")";
  if (info.otherTags > 0) {
    container +=
        ", " + std::to_string(info.otherTags) + " of other types (" + OtherTypesText(info) + ")";
  }
  return container;
}

std::string AudioText(const FileInfo& info) {
  if (!info.audio.present) {
    return "none";
  }
  std::string audio = TerminalSafe(info.audio.codec);
  if (!info.audio.format.empty()) {
    audio += ", " + info.audio.format;
  }
  audio += "; " + std::to_string(info.audio.frameTags) + " frames";
  // A leftOut of zero means every early frame was written together with the configuration.
  if (const std::int64_t early = info.audio.framesBeforeConfiguration; early > 0) {
    audio += ", " + std::to_string(early) + " of them before the configuration";
    const std::int64_t leftOut = info.audio.framesLeftOut;
    audio += leftOut == 0 ? " (written with it)"
                          : " (" + std::to_string(leftOut) + " of those left out of audio.aac)";
  }
  // This mirrors the refusal reason StreamOutcome gives for an AAC stream without a usable
  // configuration.
  if (flv::SoundFormatOf(info.audio.firstByte) == flv::kSoundFormatAac && !info.audio.aacConfig) {
    audio += "; no usable configuration";
  }
  return audio;
}

std::string VideoText(const FileInfo& info) {
  const VideoInfo& video = info.video;
  if (!video.present) {
    return "none";
  }
  // With no codec name, the numeric codec id from the first byte is shown instead.
  std::string codec = video.codec.empty()
                          ? "codec id " + std::to_string(flv::VideoCodecIdOf(video.firstByte))
                          : video.codec;
  if (!video.format.empty()) {
    codec += ", " + video.format;
  }
  codec += "; " + std::to_string(video.frameTags) + " frames (" + std::to_string(video.keyFrames) +
           " K, " + std::to_string(video.interFrames) + " I, " +
           std::to_string(video.disposableFrames) + " DI)";
  if (video.commandFrames > 0) {
    codec += "; " + std::to_string(video.commandFrames) + " command frame" +
             (video.commandFrames == 1 ? "" : "s") + " (no pictures)";
  }
  if (flv::VideoCodecIdOf(video.firstByte) == flv::kCodecAvc && !video.avcConfig) {
    codec += "; no usable configuration";
  }
  return codec;
}

std::string TimesText(const StreamTiming& timing) {
  std::string times;
  for (const auto& [name, span] :
       {std::pair<const char*, const StreamSpan*>{"audio", &timing.Audio()},
        {"video", &timing.Video()}}) {
    if (span->tags > 0) {
      times += times.empty() ? "" : ", ";
      times += std::string(name) + " " + std::to_string(span->earliest) + " to " +
               std::to_string(span->latest) + " ms";
    }
  }
  // FileDuration has a value exactly when some span has tags, so the text built above is non-empty
  // whenever it is returned. Audio 0 to 5000 and video 40 to 4960 give "audio 0 to 5000 ms, video
  // 40 to 4960 ms; duration " followed by Seconds(5000).
  if (const std::optional<std::int64_t> duration = FileDuration(timing)) {
    return times + "; duration " + Seconds(*duration);
  }
  return "no audio or video tags";
}

std::string FrameRateText(const StreamTiming& timing) {
  const modAVIWriter::FrameRate rate = timing.FrameRate();
  const RateVariation variation = timing.Variation();
  std::string frameRate = FramesPerSecondText(rate) + " fps (" + std::to_string(rate.rate) + "/" +
                          std::to_string(rate.scale) + ")";
  if (variation.Varies()) {
    frameRate += ", varies: " + std::to_string(variation.differing) + " of " +
                 std::to_string(variation.intervals) + " intervals differ by more than 1 ms + 10 %";
  } else {
    frameRate += ", constant";
  }
  return frameRate;
}

std::string StartOffsetText(std::int64_t offset) {
  // An offset of -120 gives "-120 ms (the video starts 120 ms earlier than the audio)".
  const std::int64_t gap = offset < 0 ? -offset : offset;
  return offset == 0 ? "0 ms (video and audio start together)"
                     : std::to_string(offset) + " ms (the video starts " + std::to_string(gap) +
                           " ms " + (offset > 0 ? "later" : "earlier") + " than the audio)";
}

std::string DamageText(const FileInfo& info) {
  std::string damage = info.walk.Damaged()
                           ? std::to_string(info.walk.SkippedPlaces) +
                                 (info.walk.SkippedPlaces == 1 ? " place, " : " places, ") +
                                 std::to_string(info.walk.SkippedBytes) + " bytes skipped"
                           : "none";
  if (info.walk.EndsInsideTag) {
    damage += "; the file ends inside a tag (cut short)";
  }
  if (info.readFailed) {
    damage += "; could not be read to its end";
  }
  return damage;
}

std::string OutputsText(const FileInfo& info, const Options& options) {
  std::string outputs;
  for (const SectionOutcome& outcome : Outcomes(info, options)) {
    // Outcomes are joined with "; ". Each one is a file name with its left-out count, a refusal
    // with its --all-codecs hint, or "no" plus the section.
    outputs += outputs.empty() ? "" : "; ";
    if (outcome.file) {
      outputs += *outcome.file;
      if (outcome.leftOut > 0) {
        outputs += " (" + std::to_string(outcome.leftOut) + " tags in another codec left out)";
      }
    } else if (outcome.refused) {
      outputs += std::string(SectionName(outcome.section)) + " refused: " + *outcome.refused;
      if (outcome.withAllCodecs) {
        outputs += " (--all-codecs writes " + *outcome.withAllCodecs + ")";
      }
    } else {
      outputs += std::string("no ") + SectionName(outcome.section);
    }
  }
  return outputs.empty() ? "none asked for" : outputs;
}

}  // namespace

// Keys are added in a fixed order. A file that did not open stops after input, status and error,
// so it has no container or stream keys.
Json InfoJson(const FileInfo& info, const std::string& input, const Options& options) {
  Json json;
  json["input"] = LosslessName(input);
  json["status"] = InfoStatus(info);
  const std::string problem = OpenProblem(info);
  json["error"] = problem.empty() ? Json(nullptr) : Json(problem);
  if (info.open != InfoOpen::kOpened) {
    return json;
  }
  const StreamTiming& timing = info.timing;
  const std::optional<std::int64_t> offset = timing.StartOffset();
  json["container"] = ContainerJson(info);
  json["audio"] = AudioJson(info);
  json["video"] = VideoJson(info);
  json["times"] = TimesJson(timing);
  json["frameRate"] = FrameRateJson(timing);
  json["startOffset"] = offset ? Json(*offset) : Json(nullptr);
  json["damage"] = DamageJson(info.walk);
  json["endsInsideTag"] = info.walk.EndsInsideTag;
  json["readFailed"] = info.readFailed;
  json["onMetaData"] = info.metaData ? Amf0Json(*info.metaData) : Json(nullptr);
  json["outputs"] = OutputsJson(info, options);
  return json;
}

std::string InfoText(const FileInfo& info, const std::string& input, const Options& options) {
  std::string text = TerminalSafe(input) + "\n";
  // Each label is padded to 14 columns after two spaces. The longest label here is 13 characters,
  // so head always holds it whole.
  const auto line = [&text](const char* label, const std::string& value) {
    char head[32];
    std::snprintf(head, sizeof head, "  %-14s", label);
    text += head;
    text += value;
    text += '\n';
  };
  if (info.open != InfoOpen::kOpened) {
    line("error:", OpenProblem(info));
    // Every report, including an error report, ends with a blank line, which separates the files
    // in the output.
    return text + "\n";
  }
  const StreamTiming& timing = info.timing;
  line("container:", ContainerText(info));
  line("audio:", AudioText(info));
  line("video:", VideoText(info));
  line("times:", TimesText(timing));
  // The frame-rate line appears only when there are video tags, and the start-offset line only
  // when StartOffset has a value.
  if (timing.Video().tags > 0) {
    line("frame rate:", FrameRateText(timing));
  }
  if (const std::optional<std::int64_t> offset = timing.StartOffset()) {
    line("start offset:", StartOffsetText(*offset));
  }
  line("damage:", DamageText(info));
  line("outputs:", OutputsText(info, options));
  if (info.metaData) {
    // Metadata is formatted by amf0::FormatText, indented by 2, instead of on a labelled line.
    text += amf0::FormatText(*info.metaData, 2);
  } else {
    line("onMetaData:", "none");
  }
  return text + "\n";
}

// Returns kUsage without reading any file when the inputs cannot be resolved. Otherwise every job
// is reported, and the worst status by rank is returned.
int RunInfo(const Options& options) {
  const ArchiveInputs inputs = FindInputFiles(options.inputs);
  if (!inputs.usageError.empty()) {
    std::fprintf(stderr, "tunelift-extract: %s\n", TerminalSafe(inputs.usageError).c_str());
    return kUsage;
  }
  int status = kDone;
  bool outputFailed = false;
  for (const UnreadableFolder& folder : inputs.unreadable) {
    std::fprintf(stderr, "tunelift-extract: %s: %s\n", TerminalSafe(folder.path).c_str(),
                 TerminalSafe(folder.reason).c_str());
    // An unreadable folder raises the status to kOpenFailed, but the remaining jobs are still
    // read.
    status = FirstStatus(status, kOpenFailed);
  }
  // The note appears only when nothing at all was found, not even an unreadable folder.
  if (inputs.jobs.empty() && inputs.unreadable.empty()) {
    std::fputs(NoteLine(NoFlvFileNote()).c_str(), stderr);
  }
  const OutputOptions outputOptions{.allCodecs = options.allCodecs};
  for (const ArchiveJob& job : inputs.jobs) {
    // "-" stands for standard input and is read through the platform's path for it. The report
    // still shows "-" as the name.
    const bool standardInput = job.input == "-";
    const FileInfo info =
        ReadFileInfo(platform::SystemFiles(),
                     standardInput ? platform::StandardInputPath() : job.input, outputOptions);
    const int fileStatus = InfoStatus(info);
    status = FirstStatus(status, fileStatus);
    const std::string problem = OpenProblem(info);
    // The problem goes to standard error, and a report is still written to standard output for
    // every file, even one that did not open.
    if (!problem.empty()) {
      std::fprintf(stderr, "tunelift-extract: %s: %s\n", TerminalSafe(job.input).c_str(),
                   TerminalSafe(problem).c_str());
    } else if (info.readFailed) {
      std::fprintf(stderr, "tunelift-extract: %s: could not be read to its end\n",
                   TerminalSafe(job.input).c_str());
    }
    std::string report;
    if (options.json) {
      // dump(-1) puts the object on one line. The replace handler substitutes invalid UTF-8
      // instead of throwing, and EscapeLayoutControls then escapes what remains, so each file
      // gives exactly one line.
      report =
          InfoJson(info, job.input, options).dump(-1, ' ', false, Json::error_handler_t::replace);
      EscapeLayoutControls(report);
      report += '\n';
    } else {
      report = InfoText(info, job.input, options);
    }
    // WriteAll comes first in the expression, so every report is still written after an earlier
    // write has failed.
    outputFailed = !WriteAll(stdout, report) || outputFailed;
  }
  // Errors on standard error are checked once, after all files, and count as an output failure.
  if (outputFailed || std::ferror(stderr)) {
    status = FirstStatus(status, kOutputFailed);
  }
  return status;
}

}  // namespace tunelift::cli

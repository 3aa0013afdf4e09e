#include "writers/SectionOutput.h"

#include <array>
#include <cerrno>
#include <vector>

#include "core/Paths.h"

namespace tunelift {
namespace {

constexpr std::size_t Index(Section section) {
  return static_cast<std::size_t>(section);
}

}  // namespace

std::string_view FormatWord(Section section) {
  static constexpr std::array<std::string_view, 3> kWords = {"audio", "video", "timestamp"};
  return kWords[Index(section)];
}

std::string_view FileName(Section section) {
  static constexpr std::array<std::string_view, 3> kNames = {"audio.mp3", "video.avi",
                                                             "timestamps.txt"};
  return kNames[Index(section)];
}

SectionOutput::SectionOutput(Section section, platform::FileSystem& files, UserMessages& messages)
    : section_(section), files_(files), messages_(messages) {}

void SectionOutput::Reset() {
  dummy_ = false;
  failed_ = false;
  codecRefused_ = false;
  writeFailed_ = false;
  limitReached_ = false;
  created_ = false;
  path_.clear();
}

bool SectionOutput::CreateStaged(int* error) {
  // Next to the file, hidden, and named after it: "folder/.audio.mp3.Xy12Ab".
  const std::string folder = GetFolderOfPath(path_);
  const std::string name = path_.substr(folder.size());
  return file_.CreateUnique(files_, folder + "." + name + ".XXXXXX", &stagedPath_, error);
}

bool SectionOutput::Open(std::string_view folder, std::string_view fileName,
                         platform::FileHandle input) {
  if (dummy_) {
    return true;
  }
  file_.Close();
  path_ = folder;
  path_ += fileName;

  const std::string_view format = FormatWord(section_);
  int error = 0;
  // Staged, the file is new when nothing stands at its path and its temporary file is made.
  const platform::PathKind existing = staged_ ? files_.Kind(path_) : platform::PathKind::kNone;
  replaces_ = false;
  if (staged_ ? existing == platform::PathKind::kNone && CreateStaged(&error)
              : file_.Create(files_, path_, platform::CreateMode::kNew, &error)) {
    created_ = true;
    return true;
  }
  if (existing != platform::PathKind::kNone) {
    error = EEXIST;
  }
  const MessageAnswer answer = messages_.ShowMessage(
      MakeMessage(MessageId::kOverwriteQuestion,
                  {{Placeholder::kFormat, format}, {Placeholder::kFile, path_}}));
  if (answer != MessageAnswer::kYes) {
    dummy_ = true;
    // Nothing existed to keep: the file simply could not be created. Staged, where every
    // output path is one of the program's own, so is anything but a file standing there (a
    // FIFO, a symbolic link): it is no output that the answer could keep.
    if (error != EEXIST || existing == platform::PathKind::kOther) {
      failed_ = true;
    }
    return false;
  }
  // The input file itself is never truncated (or replaced), whatever the answer; staged, no
  // more is anything that is not a regular file.
  const bool isInput = input != platform::kInvalidHandle && files_.IsSameFile(path_, input);
  if (!isInput && staged_ && existing != platform::PathKind::kOther && CreateStaged(&error)) {
    replaces_ = existing == platform::PathKind::kRegular;
    created_ = true;
    return true;
  }
  if (!isInput && !staged_ && file_.Create(files_, path_, platform::CreateMode::kAlways, &error)) {
    created_ = true;
    return true;
  }
  messages_.ShowMessage(MakeMessage(MessageId::kCannotCreate,
                                    {{Placeholder::kFormat, format}, {Placeholder::kFile, path_}}));
  dummy_ = true;
  failed_ = true;
  return false;
}

void SectionOutput::Seek(std::uint64_t offset) {
  if (Writing() && !file_.Seek(static_cast<std::int64_t>(offset))) {
    ReportWriteFailure();
  }
}

void SectionOutput::Close() {
  if (!file_.Close()) {
    ReportWriteFailure();
  }
}

void SectionOutput::Discard() {
  const bool wasOpen = file_.IsOpen();
  static_cast<void>(file_.Close());  // its bytes are not wanted: a failed flush changes nothing
  if (wasOpen && stagedPath_.empty()) {
    files_.Remove(path_);
  }
  created_ = false;
}

void SectionOutput::Settle(bool keep) {
  if (stagedPath_.empty()) {
    return;
  }
  const std::string staged = std::move(stagedPath_);
  stagedPath_.clear();
  if (keep && !writeFailed_ && files_.Rename(staged, path_, replaces_, nullptr)) {
    return;
  }
  created_ = false;
  if (keep && !writeFailed_) {
    ReportWriteFailure();  // the whole file could not take its name
  }
  files_.Remove(staged);
}

void SectionOutput::ReportWriteFailure() {
  if (dummy_) {
    return;
  }
  dummy_ = true;
  failed_ = true;
  writeFailed_ = true;
  messages_.ShowMessage(
      MakeMessage(MessageId::kWriteFailed,
                  {{Placeholder::kFormat, FormatWord(section_)}, {Placeholder::kFile, path_}}));
}

void SectionOutput::StopAtLimit(MessageId warning, std::initializer_list<MessageValue> values) {
  if (limitReached_) {
    return;
  }
  limitReached_ = true;
  failed_ = true;
  std::vector<MessageValue> all = {{Placeholder::kFormat, FormatWord(section_)},
                                   {Placeholder::kFile, path_}};
  all.insert(all.end(), values.begin(), values.end());
  messages_.ShowMessage(MakeMessage(warning, all));
}

OutputPolicy::OutputPolicy(platform::FileSystem& files, UserMessages& messages)
    : Audio(Section::kAudio, files, messages),
      Video(Section::kVideo, files, messages),
      TimeStamps(Section::kTimeStamps, files, messages) {}

SectionOutput& OutputPolicy::operator[](Section section) {
  switch (section) {
    case Section::kAudio:
      return Audio;
    case Section::kVideo:
      return Video;
    case Section::kTimeStamps:
      break;
  }
  return TimeStamps;
}

const SectionOutput& OutputPolicy::operator[](Section section) const {
  return const_cast<OutputPolicy&>(*this)[section];
}

void OutputPolicy::Reset() {
  Audio.Reset();
  Video.Reset();
  TimeStamps.Reset();
}

void OutputPolicy::SetStaged(bool staged) {
  Audio.SetStaged(staged);
  Video.SetStaged(staged);
  TimeStamps.SetStaged(staged);
}

void OutputPolicy::Settle(bool keep) {
  Audio.Settle(keep);
  Video.Settle(keep);
  TimeStamps.Settle(keep);
}

bool OutputPolicy::AnyFailed() const {
  return Audio.Failed() || Video.Failed() || TimeStamps.Failed();
}

bool OutputPolicy::AnyCodecRefused() const {
  return Audio.CodecRefused() || Video.CodecRefused() || TimeStamps.CodecRefused();
}

}  // namespace tunelift

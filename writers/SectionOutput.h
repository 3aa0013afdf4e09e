// One output section of a run (audio, video or timestamps): its file, the path it was opened
// under, its Dummy mode and failure marks, and the rules that every writer shares. The file is
// created new; when that fails the user is asked before anything is overwritten; a declined or
// failed open puts the section in Dummy mode and the run goes on without it. The first refused
// write is reported once and stops the section. The writers are formatters over this class.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "core/MessageCatalogue.h"
#include "platform/BlockFile.h"

namespace tunelift {

enum class Section { kAudio, kVideo, kTimeStamps };

// "audio", "video", "timestamp".
std::string_view FormatWord(Section section);
// "audio.mp3", "video.avi", "timestamps.txt".
std::string_view FileName(Section section);

class SectionOutput {
 public:
  SectionOutput(Section section, platform::FileSystem& files, UserMessages& messages);
  SectionOutput(const SectionOutput&) = delete;
  SectionOutput& operator=(const SectionOutput&) = delete;

  Section Which() const { return section_; }

  // Dummy mode: while set, nothing more is written to the file. Set from the section's check
  // box and by codec tests, and by a declined or failed open or write.
  bool Dummy() const { return dummy_; }
  void SetDummy(bool dummy) { dummy_ = dummy; }
  bool IsOpen() const { return file_.IsOpen(); }
  // Open and not in Dummy mode: the file takes bytes.
  bool Writing() const { return !dummy_ && file_.IsOpen(); }
  // Whether the file could not be created or written completely in this run (a declined
  // overwrite of an existing file is not a failure).
  bool Failed() const { return failed_; }
  void MarkFailed() { failed_ = true; }
  // Whether the section was asked for but refused for its codec, or left out tags in a codec
  // that its file cannot hold, in this run: the file is sound, but it is not all that was asked.
  bool CodecRefused() const { return codecRefused_; }
  void MarkCodecRefused() { codecRefused_ = true; }
  // The path that the file was opened under in this run.
  const std::string& Path() const { return path_; }
  // Whether this run made the file under Path() and finished it without a failure: created (a
  // declined overwrite makes nothing), never failed, closed, and when staged, under its own name.
  bool Written() const { return created_ && !failed_ && !file_.IsOpen(); }
  platform::FileSystem& Files() const { return files_; }

  // Clears Dummy mode, the failure and refusal marks, the path and the size limit stop; called
  // when a run opens its FLV file.
  void Reset();
  // Staged: the file is written under a temporary name next to its own and takes its own name
  // only when Settle keeps it, so that a file under its own name is always whole. Without, the
  // file is written under its own name from the start.
  void SetStaged(bool staged) { staged_ = staged; }

  // Opens `fileName` in `folder` under the policy. `input` is the run's input file, which is
  // never truncated. Returns true when the file is open or the section was already in Dummy
  // mode, false when the section has just switched to Dummy mode.
  bool Open(std::string_view folder, std::string_view fileName, platform::FileHandle input);

  // Appends bytes while the section is writing; a refused write is reported once.
  void Write(const std::uint8_t* data, std::size_t size) {
    if (Writing() && !file_.Write(data, size)) {
      ReportWriteFailure();
    }
  }
  void Write(std::span<const std::uint8_t> bytes) { Write(bytes.data(), bytes.size()); }
  // Moves to an absolute offset while the section is writing; a refused seek is reported once.
  void Seek(std::uint64_t offset);
  // For a writer whose failures are reported by its caller (a muxer that may work on another
  // thread): append or move while the file is open, touching nothing but the file and reporting
  // nothing; false when refused. The caller then reports it, on the run's thread, with
  // ReportWriteFailure. Neither reads Dummy mode, which only the run's thread may change.
  bool WriteUnreported(const std::uint8_t* data, std::size_t size) {
    return file_.Write(data, size);
  }
  bool WritePiecesUnreported(std::span<const platform::WritePiece> pieces) {
    return file_.WritePieces(pieces);
  }
  bool SeekUnreported(std::uint64_t offset) {
    return file_.Seek(static_cast<std::int64_t>(offset));
  }
  // Writes out what is pending and closes the file, also in Dummy mode; a failure is reported
  // once.
  void Close();
  // For a file whose content could not be made at all: closes it and removes it, so that no
  // empty file stands under its name (a staged file's temporary goes at Settle, as after any
  // failure). Call only after a failure was reported.
  void Discard();
  // After Close, for a staged file: it takes its own name when `keep` is set and it was written
  // whole; otherwise, and when the rename fails (reported once), the temporary file goes.
  void Settle(bool keep);

  // Reports the first failed write once and puts the section in Dummy mode. Does nothing when
  // the section is in Dummy mode already.
  void ReportWriteFailure();

  // The format's size limit: the writer found that the next piece would not fit. Shows the box
  // `warning` once, with %FORMAT% and %FILE% filled in and `values` besides, and marks the
  // section failed; what was written stays and the writer still finishes the file.
  void StopAtLimit(MessageId warning, std::initializer_list<MessageValue> values = {});
  bool LimitReached() const { return limitReached_; }

 private:
  Section section_;
  platform::FileSystem& files_;
  UserMessages& messages_;
  bool CreateStaged(int* error);

  platform::OutputFile file_;
  std::string path_;
  bool dummy_ = false;
  bool failed_ = false;
  bool codecRefused_ = false;
  bool writeFailed_ = false;
  bool limitReached_ = false;
  bool staged_ = false;
  std::string stagedPath_;  // the temporary file of a staged section while it exists
  bool replaces_ = false;   // the staged file replaces an existing one (the answer was Yes)
  bool created_ = false;    // this run made the file (under its own name once settled)
};

// The three sections of a run, reset together when a run opens its FLV file.
class OutputPolicy {
 public:
  OutputPolicy(platform::FileSystem& files, UserMessages& messages);

  SectionOutput& operator[](Section section);
  const SectionOutput& operator[](Section section) const;
  // Clears Dummy mode and the failure and refusal marks of all three sections.
  void Reset();
  void SetStaged(bool staged);
  // Settles the staged files of all three sections (see SectionOutput::Settle).
  void Settle(bool keep);
  // Whether a section's file could not be created or written completely in this run.
  bool AnyFailed() const;
  // Whether a section was refused for its codec or left out tags of another codec in this run.
  bool AnyCodecRefused() const;

  SectionOutput Audio;
  SectionOutput Video;
  SectionOutput TimeStamps;
};

}  // namespace tunelift

// The table of outputs: which file a stream's codec goes to with the options given, or why the
// stream is refused, and the writer that makes that file.
//
// ChooseOutput is the table's one entry for that choice. It is a pure function of the stream's
// first tag and the options, so it answers without a run: the engine asks it at the first tag
// of each stream, and a report of what an extraction would write and refuse asks it for the
// same answer. OutputHolds says which later tags the chosen file takes (a codec that changes in
// the middle), MakeStreamWriter makes the writer of a choice.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "writers/SectionOutput.h"
#include "writers/StreamWriter.h"

namespace tunelift {

enum class OutputKind {
  kNone,        // refused: no file
  kMp3,         // audio.mp3: MP3 frames as they are
  kAdts,        // audio.aac: raw AAC frames behind ADTS headers (--all-codecs)
  kWav,         // audio.wav: PCM and G.711 samples as they are (--all-codecs)
  kDecodedWav,  // audio.wav: ADPCM and Nellymoser decoded to 16-bit PCM (--all-codecs)
  kOgg,         // audio.ogg: Speex frames in Ogg (--all-codecs)
  kAvi,         // video.avi: the frames as they are in a RIFF AVI
  kMp4,         // video.mp4: H.264 (also HEVC, AV1, VP9) copied into MP4 (--all-codecs)
  kTimecodes,   // timestamps.txt: the video tags' times
  // FLV as it is written today (--all-codecs); the reader chooses them by FourCC.
  kOpus,  // audio.opus: Opus packets in Ogg Opus
  kFlac,  // audio.flac: STREAMINFO and the FLAC frames
  kAc3,   // audio.ac3: AC-3 sync frames as they are
  kEac3,  // audio.eac3: E-AC-3 sync frames as they are
  kWebm,  // video.webm: VP8 copied into WebM
};

// Every kind that names a file, for those who must know all of the program's output names.
inline constexpr OutputKind kFileOutputKinds[] = {
    OutputKind::kMp3,  OutputKind::kAdts, OutputKind::kWav, OutputKind::kDecodedWav,
    OutputKind::kOgg,  OutputKind::kAvi,  OutputKind::kMp4, OutputKind::kTimecodes,
    OutputKind::kOpus, OutputKind::kFlac, OutputKind::kAc3, OutputKind::kEac3,
    OutputKind::kWebm,
};

// The file that a kind writes ("audio.mp3", ...; empty for kNone) and the section it serves.
std::string_view OutputFileName(OutputKind kind);
Section OutputSection(OutputKind kind);

// The section whose output the file `name` (a bare file name) is: one of the names above.
// Nothing for any other name.
std::optional<Section> SectionOfOutputName(std::string_view name);

// Why a stream gets no file, each with its own message.
enum class Refusal {
  kNone,
  kAudioNotMp3,        // "The audio track is not MP3. ..."
  kVideoNotSupported,  // "The video format of this FLV file is not supported. ..."
};

struct OutputChoice {
  OutputKind kind = OutputKind::kNone;
  std::string_view fileName;  // "audio.mp3", ...; empty when refused
  Refusal refusal = Refusal::kNone;

  bool Refused() const { return kind == OutputKind::kNone; }
  friend bool operator==(const OutputChoice&, const OutputChoice&) = default;
};

struct OutputOptions {
  bool allCodecs = false;  // the codecs beyond MP3, Sorenson H.263 and VP6 (--all-codecs)
};

// The output of a stream whose first tag (the first with a body byte) has `firstByte` as its
// first body byte: an audio tag's sound format, rate, size and type, a video tag's frame type and
// codec id (the byte is ignored for the timestamps).
OutputChoice ChooseOutput(Section section, std::uint8_t firstByte, const OutputOptions& options);

// Whether the file of `kind`, chosen for a stream whose first tag had `firstByte`, holds a later
// tag whose first body byte is `tagByte`; a tag that it cannot hold goes to no output. For the
// outputs of enhanced headers this says only that the tag has one (sound format 9, the video
// header's high bit): which FourCC it names is the reader's to compare.
bool OutputHolds(OutputKind kind, std::uint8_t firstByte, std::uint8_t tagByte);

// The writer of a chosen output under its own file name; nothing for a refused one.
std::unique_ptr<StreamWriter> MakeStreamWriter(OutputKind kind, const WriterEnvironment& where);

}  // namespace tunelift

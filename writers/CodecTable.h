// The table of codecs: one row for each codec an FLV file can name, with every way it names it
// (a classic sound format or video codec id, an enhanced FourCC), what the program calls it,
// whether the window may write it, the output it gets with --all-codecs and which later tags that
// output can hold, and how its first tag and configuration are read.
//
// The captions of a run, --info, the choice of output (OutputTable.h) and archive mode's
// recognition of its own file names are derived from the rows, and a test holds --help, the
// manual page and the README's table of codecs to them: a codec costs one row here and, where
// its output is new, one writer.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "writers/OutputTable.h"

namespace tunelift {

enum class StreamKind { kAudio, kVideo };

// Which stream of a file: its kind and its track id (0 for the one track of a classic FLV file;
// a multitrack file names further tracks by their ids).
struct TrackKey {
  StreamKind kind = StreamKind::kAudio;
  int track = 0;
  friend auto operator<=>(const TrackKey&, const TrackKey&) = default;
};

// Which later tags of a stream the output chosen at its first tag holds; a tag that it cannot
// hold goes to no output.
enum class LaterTags {
  kSameCodec,      // the same sound format or codec id (MP3, AAC, Screen Video, H.264)
  kSameFirstByte,  // the same whole first byte: the file's header states the first tag's format,
                   // rate, size and channels (WAV, Ogg)
  kAviFamily,      // Sorenson H.263 and VP6 with or without alpha channel, switches as they come
  kEnhanced,       // a tag with an enhanced header (the reader compares its FourCC)
};

// How the facts of a stream's first tag and its configuration are read.
enum class FirstTagReading {
  kSoundByte,       // rate, size and channels from the first body byte
  kAacConfig,       // the AudioSpecificConfig of the sequence header
  kH263Picture,     // the picture size of the H.263 picture header
  kVp6Picture,      // the VP6 size bytes and the crop of the size adjustment byte
  kScreenPicture,   // the Screen Video header's image width and height
  kAvcConfig,       // the AVC configuration record of the sequence header
  kNothing,         // nothing: the codec is refused with or without --all-codecs
  kEnhancedHeader,  // the configuration of an enhanced sequence start (not yet read)
};

inline constexpr int kNoClassicId = -1;

struct CodecRow {
  StreamKind kind;
  int classicId;         // the sound format or video codec id; kNoClassicId when it has none
  std::uint32_t fourCc;  // the enhanced FourCC; 0 when it has none
  // The codec as --help and the manual page name it ("PCM", "Nellymoser", "Screen Video 2").
  std::string_view helpName;
  // The window's codec caption; empty: "Unknown [n]" for a sound format, no caption for video.
  std::string_view caption;
  // The caption with --all-codecs, where it differs.
  std::string_view flagCaption;
  bool windowWrites;  // the window (and the batch front end without --all-codecs) writes it
  OutputKind output;  // with --all-codecs; kNone: refused even then
  LaterTags later;
  FirstTagReading reading;
  // Whether the reader reads the codec today (the rows of FourCCs only are not read yet).
  bool read;
};

// Every row, in the order of the README's table.
std::span<const CodecRow> CodecRows();

// The row of a classic sound format (kAudio) or video codec id (kVideo); nothing for the ids that
// FLV reserves or does not name.
const CodecRow* FindClassicCodec(StreamKind kind, int classicId);
// The row of an enhanced FourCC; nothing for the FourCCs no row names.
const CodecRow* FindFourCcCodec(StreamKind kind, std::uint32_t fourCc);
// The row of the codec that a first body byte names (a sound format or a video codec id).
const CodecRow* CodecOfFirstByte(StreamKind kind, std::uint8_t firstByte);

// The output of a row with the options given; kNone when the stream is refused.
OutputKind OutputOf(const CodecRow& row, bool allCodecs);

// The codec caption of a run: lblAudioCodec for a sound format ("MP3", "Unknown [14]"),
// lblVideoCodec for a codec id (empty for the ids that have no name here). With `allCodecs` the
// codecs that flag writes are named by their own names.
std::string AudioCodecCaption(int soundFormat, bool allCodecs);
std::string_view VideoCodecCaption(int codecId, bool allCodecs);

// The name of an output file as a pattern: its stem, where a track's suffix goes, and its
// extension ("audio" + ".track2" + ".opus"). The one track of a classic file has no suffix.
struct OutputNamePattern {
  std::string_view stem;
  std::string_view extension;

  std::string NameOf(int track) const;
  // Whether `name` is this pattern's name of some track (`withTracks`) or of the one track only.
  bool Matches(std::string_view name, bool withTracks) const;
};

// Whether the reader writes the tracks of a multitrack file under names of their own yet; until
// it does, only the names without a track suffix are the program's own.
inline constexpr bool kTrackNamesWritten = false;

// The pattern of an output's file name (empty for kNone).
OutputNamePattern OutputNamePatternOf(OutputKind kind);

}  // namespace tunelift

/*
 * A compile-time table of codec rows, with the look-ups over it. Classic ids are found through two
 * 16-slot arrays built from the rows when the program is compiled, one for audio and one for
 * video. FourCCs are found by a linear scan over the rows. Captions and outputs depend on whether
 * --all-codecs is given. OutputNamePattern splits an output's file name at its first dot into stem
 * and extension, builds the name of each track from them, and recognizes those names.
 */
#include "writers/CodecTable.h"

#include <array>

#include "codecs/EnhancedFlv.h"
#include "core/FlvFormat.h"

namespace tunelift {
namespace {

using enum StreamKind;
using enum LaterTags;
using enum FirstTagReading;

// A row with kNoClassicId is reached only through its FourCC. A row with FourCC 0 is reached only
// through its classic id.
constexpr std::array kRows = std::to_array<CodecRow>({
    // kind, id, FourCC, help name, caption, caption with the flag, window writes, output with
    // the flag, later tags, first tag, read
    {kAudio, flv::kSoundFormatPcm, 0, "PCM", "Uncompressed [RAW]", "", false, OutputKind::kWav,
     kSameFirstByte, kSoundByte, true},
    {kAudio, flv::kSoundFormatAdpcm, 0, "ADPCM", "ADPCM", "", false, OutputKind::kDecodedWav,
     kSameFirstByte, kSoundByte, true},
    {kAudio, flv::kSoundFormatMp3, eflv::kMp3, "MP3", "MP3", "", true, OutputKind::kMp3, kSameCodec,
     kSoundByte, true},
    {kAudio, flv::kSoundFormatPcmLittleEndian, 0, "PCM", "", "PCM", false, OutputKind::kWav,
     kSameFirstByte, kSoundByte, true},
    {kAudio, flv::kSoundFormatNellymoser16kMono, 0, "Nellymoser", "", "Nellymoser 16kHz mono",
     false, OutputKind::kDecodedWav, kSameFirstByte, kSoundByte, true},
    {kAudio, flv::kSoundFormatNellymoser8kMono, 0, "Nellymoser", "Nellymoser 8kHz mono", "", false,
     OutputKind::kDecodedWav, kSameFirstByte, kSoundByte, true},
    {kAudio, flv::kSoundFormatNellymoser, 0, "Nellymoser", "Nellymoser", "", false,
     OutputKind::kDecodedWav, kSameFirstByte, kSoundByte, true},
    {kAudio, flv::kSoundFormatAlaw, 0, "G.711", "", "G.711 A-law", false, OutputKind::kWav,
     kSameFirstByte, kSoundByte, true},
    {kAudio, flv::kSoundFormatMulaw, 0, "G.711", "", "G.711 mu-law", false, OutputKind::kWav,
     kSameFirstByte, kSoundByte, true},
    {kAudio, flv::kSoundFormatAac, eflv::kMp4a, "AAC", "", "AAC", false, OutputKind::kAdts,
     kSameCodec, kAacConfig, true},
    {kAudio, flv::kSoundFormatSpeex, 0, "Speex", "", "Speex", false, OutputKind::kOgg,
     kSameFirstByte, kSoundByte, true},
    {kAudio, kNoClassicId, eflv::kOpus, "Opus", "Opus", "", false, OutputKind::kOpus, kEnhanced,
     kEnhancedHeader, false},
    {kAudio, kNoClassicId, eflv::kFlac, "FLAC", "FLAC", "", false, OutputKind::kFlac, kEnhanced,
     kEnhancedHeader, false},
    {kAudio, kNoClassicId, eflv::kAc3, "AC-3", "AC-3", "", false, OutputKind::kAc3, kEnhanced,
     kEnhancedHeader, false},
    {kAudio, kNoClassicId, eflv::kEac3, "E-AC-3", "E-AC-3", "", false, OutputKind::kEac3, kEnhanced,
     kEnhancedHeader, false},
    {kVideo, flv::kCodecSorensonH263, 0, "H.263", "Sorenson H.263", "", true, OutputKind::kAvi,
     kAviFamily, kH263Picture, true},
    // "FSV1", the frames as they are; its AVI holds Screen Video only.
    {kVideo, flv::kCodecScreenVideo, 0, "Screen Video", "Screen Video", "", false, OutputKind::kAvi,
     kSameCodec, kScreenPicture, true},
    {kVideo, flv::kCodecVp6, 0, "VP6", "On2 VP6", "", true, OutputKind::kAvi, kAviFamily,
     kVp6Picture, true},
    {kVideo, flv::kCodecVp6Alpha, 0, "VP6", "On2 VP6 with alpha channel", "", true,
     OutputKind::kAvi, kAviFamily, kVp6Picture, true},
    // No common container holds it as it is: refused with the flag too.
    {kVideo, flv::kCodecScreenVideo2, 0, "Screen Video 2", "Screen Video version 2", "", false,
     OutputKind::kNone, kSameCodec, kNothing, true},
    {kVideo, flv::kCodecAvc, eflv::kAvc1, "H.264", "", "H.264", false, OutputKind::kMp4, kSameCodec,
     kAvcConfig, true},
    {kVideo, kNoClassicId, eflv::kHvc1, "HEVC", "HEVC", "", false, OutputKind::kMp4, kEnhanced,
     kEnhancedHeader, false},
    {kVideo, kNoClassicId, eflv::kAv01, "AV1", "AV1", "", false, OutputKind::kMp4, kEnhanced,
     kEnhancedHeader, false},
    {kVideo, kNoClassicId, eflv::kVp09, "VP9", "VP9", "", false, OutputKind::kMp4, kEnhanced,
     kEnhancedHeader, false},
    {kVideo, kNoClassicId, eflv::kVp08, "VP8", "VP8", "", false, OutputKind::kWebm, kEnhanced,
     kEnhancedHeader, false},
});

// The classic ids are four bits: a look-up table of each kind, made from the rows.
using ClassicIndex = std::array<const CodecRow*, 16>;

// Each classic id must lie in 0 to 15, the 16 slots. A slot that no row names stays null because
// of the value-initialized array.
constexpr ClassicIndex IndexOf(StreamKind kind) {
  ClassicIndex index{};
  for (const CodecRow& row : kRows) {
    if (row.kind == kind && row.classicId != kNoClassicId) {
      // If two rows of one kind shared an id, the later row would take the slot.
      index[static_cast<std::size_t>(row.classicId)] = &row;
    }
  }
  return index;
}

constexpr ClassicIndex kAudioIndex = IndexOf(kAudio);
constexpr ClassicIndex kVideoIndex = IndexOf(kVideo);

}  // namespace

std::span<const CodecRow> CodecRows() {
  return kRows;
}

const CodecRow* FindClassicCodec(StreamKind kind, int classicId) {
  // Rejects ids outside the table, kNoClassicId among them, before they are used as an index.
  if (classicId < 0 || classicId >= 16) {
    return nullptr;
  }
  return (kind == kAudio ? kAudioIndex : kVideoIndex)[static_cast<std::size_t>(classicId)];
}

const CodecRow* FindFourCcCodec(StreamKind kind, std::uint32_t fourCc) {
  for (const CodecRow& row : kRows) {
    // The fourCc test keeps a look-up of 0 from matching the rows that have no FourCC.
    if (row.kind == kind && row.fourCc == fourCc && fourCc != 0) {
      return &row;
    }
  }
  return nullptr;
}

const CodecRow* CodecOfFirstByte(StreamKind kind, std::uint8_t firstByte) {
  // The kind decides which field of the byte is decoded; the id then goes through the range check
  // of FindClassicCodec.
  return FindClassicCodec(
      kind, kind == kAudio ? flv::SoundFormatOf(firstByte) : flv::VideoCodecIdOf(firstByte));
}

OutputKind OutputOf(const CodecRow& row, bool allCodecs) {
  // A row the window writes gets its output with or without the flag. The ADPCM row, for example,
  // gets kNone unless --all-codecs is given.
  if (row.windowWrites || allCodecs) {
    return row.output;
  }
  return OutputKind::kNone;
}

std::string AudioCodecCaption(int soundFormat, bool allCodecs) {
  if (const CodecRow* row = FindClassicCodec(kAudio, soundFormat)) {
    // For AAC the caption is "AAC" with the flag, but without it the empty caption falls through
    // to "Unknown [n]". ADPCM gives "ADPCM" either way.
    if (allCodecs && !row->flagCaption.empty()) {
      return std::string(row->flagCaption);
    }
    if (!row->caption.empty()) {
      return std::string(row->caption);
    }
  }
  // Reached for an id that has no row, and for a row whose caption is empty.
  return "Unknown [" + std::to_string(soundFormat) + "]";
}

std::string_view VideoCodecCaption(int codecId, bool allCodecs) {
  const CodecRow* row = FindClassicCodec(kVideo, codecId);
  if (row == nullptr) {
    // The view points into the table's literals, so it stays valid for the whole run.
    return {};
  }
  // The H.264 row gives "H.264" with the flag and an empty caption without it.
  return allCodecs && !row->flagCaption.empty() ? row->flagCaption : row->caption;
}

std::string OutputNamePattern::NameOf(int track) const {
  std::string name(stem);
  // Track 0 gets no suffix. Track 2 of the stem "audio" and extension ".opus" gives
  // "audio.track2.opus".
  if (track != 0) {
    name += ".track" + std::to_string(track);
  }
  name += extension;
  return name;
}

bool OutputNamePattern::Matches(std::string_view name, bool withTracks) const {
  // An empty stem never matches. The size test rules out a name whose stem and extension overlap,
  // which would otherwise make the substr length below wrap around.
  if (stem.empty() || !name.starts_with(stem) || !name.ends_with(extension) ||
      name.size() < stem.size() + extension.size()) {
    return false;
  }
  std::string_view suffix = name.substr(stem.size(), name.size() - stem.size() - extension.size());
  if (suffix.empty()) {
    return true;
  }
  constexpr std::string_view kTrack = ".track";
  // Without withTracks, only the exact stem plus extension matches.
  if (!withTracks || !suffix.starts_with(kTrack)) {
    return false;
  }
  suffix.remove_prefix(kTrack.size());
  // A track id of 1 to 255, written without leading zeros.
  if (suffix.empty() || suffix.size() > 3 || suffix.front() == '0') {
    return false;
  }
  int id = 0;
  for (const char c : suffix) {
    if (c < '0' || c > '9') {
      return false;
    }
    id = id * 10 + (c - '0');
  }
  // Three digits can still reach 999, so 256 and above are rejected here.
  return id <= 255;
}

OutputNamePattern OutputNamePatternOf(OutputKind kind) {
  const std::string_view name = OutputFileName(kind);
  // The extension starts at the first dot, so a name with two dots keeps both in its extension.
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) {
    // A name without a dot is all stem, with an empty extension.
    return {name, {}};
  }
  return {name.substr(0, dot), name.substr(dot)};
}

}  // namespace tunelift

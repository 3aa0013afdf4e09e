// libFuzzer target: one whole extraction (audio, video and timestamps) from an FLV held in
// memory into files held in memory, checked against an independent walk of the same bytes.
//
// Input layout:
//   byte 0   control: bits 0-2 audio.mp3 / video.avi / timestamps.txt exist before the run;
//            bits 3-5 the answers (1 = Yes) to the first, second and third overwrite question;
//            bit 7 an extended control of three bytes follows.
//   extended byte 1: bits 0-1 which output the device refuses beyond a limit (0 none, 1 audio,
//            2 video, 3 timestamps); bits 2-3 which output path the input file itself lives at
//            (0 none, 1 audio, 2 video, 3 timestamps).
//   extended bytes 2-3: the limit in bytes, big-endian.
//   the rest: the FLV file.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "codecs/Speex.h"
#include "engine/FileInfo.h"
#include "engine/RunContext.h"
#include "engine/StartCommand.h"
#include "platform/MemoryFileSystem.h"
#include "tests/support/RecordingView.h"
#include "writers/AudioDecoder.h"
#include "writers/SectionOutput.h"
#include "writers/modAVIWriter.h"

namespace {

using tunelift::Label;
using tunelift::Message;
using tunelift::MessageAnswer;
using tunelift::MessageButtons;
using tunelift::Section;
using tunelift::StartOutcome;
using Bytes = std::vector<std::uint8_t>;

#define FUZZ_CHECK(condition)                                                                 \
  do {                                                                                        \
    if (!(condition)) {                                                                       \
      std::fprintf(stderr, "invariant broken: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
      std::abort();                                                                           \
    }                                                                                         \
  } while (false)

constexpr const char* kFolder = "/out/";
constexpr const char* kInputInOwnFolder = "/in/clip.flv";
constexpr std::array<Section, 3> kSections = {Section::kAudio, Section::kVideo,
                                              Section::kTimeStamps};

std::string PathOf(Section section) {
  return std::string(kFolder) + std::string(tunelift::FileName(section));
}

std::uint32_t BigEndian(const std::uint8_t* bytes, int count) {
  std::uint32_t value = 0;
  for (int i = 0; i < count; ++i) {
    value = value << 8 | bytes[i];
  }
  return value;
}

void PutLittleEndian(Bytes& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }
}

std::uint32_t LittleEndianAt(const Bytes& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) {
    value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
  }
  return value;
}

struct VideoFrame {
  int frameType;
  int codecId;
  Bytes payload;  // the body without the codec's leading bytes
};

// What a run must produce, found by walking the tags on its own. A file keeps no back pointers when
// its first tags, walked plainly (at most three, as far as they can be read), show it: all are well
// formed (type 8, 9 or 18, stream id 0, body and size field within the file) and none is followed
// by a size field of its body size + 11, or at least one is well formed, every well-formed one is
// followed by 0 or its body size, and at most one is not well formed. Such a file is walked
// plainly: the walk ends when no whole tag header is left, and a body cut short by the end of the
// file counts with the bytes there. In every other file a tag is handed on when its stream id is 0
// and its size field right (or cut by the end of the file after a whole body); otherwise zeros up
// to the end end the walk, and anything else is damage, skipped up to the next tag of type 8, 9 or
// 18 whose size field is right and which is followed by such a header or by less than a header;
// fewer bytes than a header at the end are damage unless all are 0. A tag is analysed from its own
// bytes only, an empty tag starts nothing, a command frame (frame type 5) is no frame and starts
// nothing, and once a section writes, a tag in a codec its file cannot hold goes nowhere.
// The audio file of a run: audio.mp3, or with --all-codecs the WAVE file of PCM and G.711 (the
// samples as they are), of ADPCM and Nellymoser (decoded, here by DecoderModel) or the Ogg file
// of Speex.
enum class AudioFile { kMp3, kWav, kDecodedWav, kOgg };

struct Expectation {
  bool allCodecs = false;
  AudioFile audioFile = AudioFile::kMp3;
  std::uint8_t firstAudioByte = 0;
  bool opens = false;
  bool readFails = false;    // the input ends in a failed read before its end
  bool interrupted = false;  // the run was asked to stop after one of its tags
  std::int64_t tagCount = 0, audioCount = 0, videoCount = 0, scriptCount = 0;
  bool anyHandled = false;
  std::optional<int> firstAudioFormat;
  std::optional<int> firstVideoCodec;
  bool audioChanged = false;  // a later audio tag in another codec than MP3 (when that is first)
  bool videoChanged = false;  // a later video tag that video.avi cannot hold
  Bytes audio;
  std::vector<VideoFrame> frames;
  std::string timestamps = "# timecode format v2\r\n";
  std::int64_t damagedPlaces = 0, damagedBytes = 0;
  std::int64_t commandFrames = 0;          // video tags of frame type 5
  std::map<int, std::int64_t> otherTypes;  // tags of other types handed on, by type byte
};

std::string_view AudioFileName(AudioFile file) {
  switch (file) {
    case AudioFile::kWav:
    case AudioFile::kDecodedWav:
      return "audio.wav";
    case AudioFile::kOgg:
      return "audio.ogg";
    case AudioFile::kMp3:
      break;
  }
  return "audio.mp3";
}

// Where a section's file goes: audio.mp3, video.avi and timestamps.txt, or the other audio file.
std::string PathOf(Section section, const Expectation& e) {
  return section == Section::kAudio ? std::string(kFolder) + std::string(AudioFileName(e.audioFile))
                                    : PathOf(section);
}

int LeadingBytes(int codecId) {
  return codecId == 4 ? 2 : codecId == 5 ? 5 : 1;
}

bool AviHolds(int codecId) {
  return codecId == 2 || codecId == 4 || codecId == 5;
}

// How the input is read and whether the run is stopped.
struct Reading {
  std::optional<std::uint64_t> failsAt;   // reads fail (or the file ends early) from here on
  std::optional<std::int64_t> stopAfter;  // a signal comes with the pump after this many tags
  bool failsWithError = false;            // an error such as EIO, rather than an early end
};

AudioFile AudioFileOf(int format, bool allCodecs) {
  if (!allCodecs) {
    return AudioFile::kMp3;
  }
  switch (format) {
    case 0:
    case 3:
    case 7:
    case 8:
      return AudioFile::kWav;
    case 1:
    case 4:
    case 5:
    case 6:
      return AudioFile::kDecodedWav;
    case 11:
      return AudioFile::kOgg;
    default:
      return AudioFile::kMp3;
  }
}

bool IsG711(int format) {
  return format == 7 || format == 8;
}

// What a WAVE file states of a stream with this first byte: rate, channels, bits.
struct WaveFormat {
  std::uint32_t formatTag, rate, channels, bits;
};
WaveFormat WaveFormatOf(std::uint8_t first, bool decoded) {
  const int format = first >> 4;
  WaveFormat wave{1, 44100u << ((first >> 2) & 3) >> 3, (first & 1) ? 2u : 1u,
                  (first & 2) ? 16u : 8u};
  if (format == 4) {
    wave.rate = 16000;
  } else if (format == 5 || IsG711(format)) {
    wave.rate = 8000;
  }
  if (IsG711(format) && !decoded) {
    wave.formatTag = format == 7 ? 6 : 7;
    wave.bits = 8;
  }
  if (decoded) {
    wave.bits = 16;
  }
  return wave;
}

// The decoder of the fuzzed runs: each payload byte b becomes the sample (b - 128) * 256 on
// every channel.
class DecoderModel final : public tunelift::decode::AudioDecoder {
 public:
  bool Open(int, int rate, int channels) override {
    rate_ = rate;
    channels_ = channels;
    return true;
  }
  int SampleRate() const override { return rate_; }
  int Channels() const override { return channels_; }
  bool Decode(std::span<const std::uint8_t> packet, std::vector<std::int16_t>& samples) override {
    for (const std::uint8_t byte : packet) {
      samples.insert(samples.end(), static_cast<std::size_t>(channels_),
                     static_cast<std::int16_t>((byte - 128) * 256));
    }
    return true;
  }
  bool Flush(std::vector<std::int16_t>&) override { return true; }
  const std::string& Error() const override { return error_; }

 private:
  int rate_ = 0;
  int channels_ = 1;
  std::string error_;
};

// An audio tag of a stream written to audio.wav or audio.ogg: only tags of the first tag's byte;
// for audio.wav, the whole samples of each payload (decoded as DecoderModel decodes them).
void TakeOtherAudio(Expectation& e, const std::uint8_t* body, std::size_t got) {
  if (got == 0) {
    return;
  }
  if (body[0] != e.firstAudioByte) {
    e.audioChanged = true;
    return;
  }
  const std::uint8_t* payload = body + 1;
  const std::size_t size = got - 1;
  const WaveFormat wave = WaveFormatOf(e.firstAudioByte, e.audioFile == AudioFile::kDecodedWav);
  switch (e.audioFile) {
    case AudioFile::kWav: {
      const std::size_t block = wave.channels * wave.bits / 8;
      e.audio.insert(e.audio.end(), payload, payload + (size - size % block));
      break;
    }
    case AudioFile::kDecodedWav:
      for (std::size_t i = 0; i < size; ++i) {
        const auto sample = static_cast<std::uint16_t>((payload[i] - 128) * 256);
        for (std::uint32_t c = 0; c < wave.channels; ++c) {
          e.audio.push_back(static_cast<std::uint8_t>(sample & 0xFF));
          e.audio.push_back(static_cast<std::uint8_t>(sample >> 8));
        }
      }
      break;
    case AudioFile::kOgg:
    case AudioFile::kMp3:
      break;
  }
}

// One tag handed on: counted, analysed, its payload and time taken.
void Take(Expectation& e, int type, std::int32_t timestamp, const std::uint8_t* body,
          std::size_t got) {
  if (type == 8) {
    ++e.audioCount;
    if (!e.firstAudioFormat && got > 0) {
      e.firstAudioFormat = body[0] >> 4;
      e.firstAudioByte = body[0];
      e.audioFile = AudioFileOf(body[0] >> 4, e.allCodecs);
    }
    if (e.audioFile != AudioFile::kMp3) {
      TakeOtherAudio(e, body, got);
    } else if (got > 0 && body[0] >> 4 != 2) {
      e.audioChanged = e.audioChanged || e.firstAudioFormat == 2;
    } else if (got > 1) {
      e.audio.insert(e.audio.end(), body + 1, body + got);
    }
  } else if (type == 9) {
    ++e.videoCount;
    if (got > 0 && body[0] >> 4 == 5) {
      ++e.commandFrames;  // no frame, no time of one, no codec
    } else if (got > 0) {
      const int codec = body[0] & 0x0F;
      if (!e.firstVideoCodec) {
        e.firstVideoCodec = codec;
      }
      // With --all-codecs, a stream that starts with Screen Video goes to a video.avi of its own
      // ("FSV1"), which holds Screen Video only.
      const bool screenVideo = e.allCodecs && *e.firstVideoCodec == 3;
      const bool written = AviHolds(*e.firstVideoCodec) || screenVideo;
      if (screenVideo ? codec != 3 : !AviHolds(codec)) {
        e.videoChanged = e.videoChanged || written;
      } else {
        VideoFrame frame{body[0] >> 4, codec, {}};
        const std::size_t leading = static_cast<std::size_t>(LeadingBytes(codec));
        if (got > leading) {
          frame.payload.assign(body + leading, body + got);
        }
        e.frames.push_back(std::move(frame));
      }
    } else if (e.firstVideoCodec) {
      e.frames.push_back({0, *e.firstVideoCodec, {}});  // an empty frame, no key frame
    }
    // With --all-codecs, timestamps.txt lists the H.264 tags that hold a frame or nothing: not a
    // sequence header, not an end of sequence, not a packet of another type (a tag of its first
    // byte only has no packet type: it holds nothing).
    const bool avcOther = e.allCodecs && got >= 2 && (body[0] & 0x0F) == 7 && body[1] != 1;
    if (!avcOther && !(got > 0 && body[0] >> 4 == 5)) {
      e.timestamps += std::to_string(timestamp) + "\r\n";
    }
  } else if (type == 18) {
    ++e.scriptCount;
  } else {
    ++e.otherTypes[type];
    return;
  }
  ++e.tagCount;
  e.anyHandled = true;
}

bool HandledTypeAndStreamId0(const std::uint8_t* h) {
  return (h[0] == 8 || h[0] == 9 || h[0] == 18) && h[8] == 0 && h[9] == 0 && h[10] == 0;
}

// The walk of a file that keeps back pointers, from `pos`. Bytes from `readable` on cannot be
// read (`readable` < `real`, the file's size, when reads fail): whatever needs them ends the
// walk as a read failure. Returns the count of tags handled.
std::int64_t WalkChecked(Expectation& e, const Bytes& flv, std::size_t pos, std::size_t readable,
                         std::optional<std::int64_t> stopAfter) {
  const std::size_t real = flv.size();
  const std::uint8_t* d = flv.data();
  // Whether the bytes up to `to` (or to the end of the file) can be read.
  const auto readsTo = [&](std::size_t to) { return std::min(to, real) <= readable; };
  std::int64_t handled = 0;
  const auto hand = [&](std::size_t at, std::size_t got) {
    const std::uint8_t* h = d + at;
    const int type = h[0];
    Take(e, type, static_cast<std::int32_t>(std::uint32_t{h[7]} << 24 | BigEndian(h + 4, 3)),
         h + 11, got);
    handled += type == 8 || type == 9 || type == 18;
  };
  const auto damage = [&](std::size_t from, std::size_t to) {
    ++e.damagedPlaces;
    e.damagedBytes += static_cast<std::int64_t>(to - from);
  };
  while (!(stopAfter && handled >= *stopAfter)) {
    if (!readsTo(pos + 11)) {
      e.readFails = true;
      break;
    }
    if (real - pos < 11) {
      // No whole header: the end; a header cut short unless every byte left is 0.
      if (std::any_of(d + pos, d + real, [](std::uint8_t b) { return b != 0; })) {
        damage(pos, real);
      }
      break;
    }
    const std::uint8_t* h = d + pos;
    const std::size_t size = BigEndian(h + 1, 3);
    const bool id0 = h[8] == 0 && h[9] == 0 && h[10] == 0;
    const std::size_t end = pos + 15 + size;
    if (!readsTo(end)) {
      // The size field cannot be read: a whole body is handed on, then the walk fails.
      if (id0 && pos + 11 + size <= readable) {
        hand(pos, size);
      }
      e.readFails = true;
      break;
    }
    const bool good =
        id0 && (end <= real ? BigEndian(d + end - 4, 4) == size + 11 : pos + 11 + size <= real);
    if (good) {
      hand(pos, std::min(size, real - pos - 11));
      pos = std::min(end, real);
      continue;
    }
    std::size_t first = pos;
    while (first < readable && d[first] == 0) {
      ++first;
    }
    if (first == readable) {
      e.readFails = readable < real;  // zeros up to the end are padding
      break;
    }
    // The resync point: the first position after the damaged tag's first byte.
    std::size_t at = std::max(pos + 1, first);
    std::optional<std::size_t> resync;
    bool failed = false;
    for (; at + 11 <= std::min(readable, real); ++at) {
      if (!HandledTypeAndStreamId0(d + at)) {
        continue;
      }
      const std::size_t tagEnd = at + 15 + BigEndian(d + at + 1, 3);
      if (!readsTo(tagEnd)) {
        failed = true;
        break;
      }
      if (tagEnd > real || BigEndian(d + tagEnd - 4, 4) != tagEnd - at - 4) {
        continue;
      }
      if (!readsTo(tagEnd + 11)) {
        failed = true;
        break;
      }
      if (real - tagEnd < 11 || HandledTypeAndStreamId0(d + tagEnd)) {
        resync = at;
        break;
      }
    }
    if (resync) {
      damage(pos, *resync);
      pos = *resync;
      continue;
    }
    if (failed || readable < real) {
      // Skipped up to where the look stopped: the position it failed at, or, at the end of what
      // could be read, the last position whose header was there.
      const std::size_t stop = failed ? at : std::max(std::max(pos + 1, first), readable - 10);
      damage(pos, std::max(stop, pos + 1));
      e.readFails = true;
      break;
    }
    damage(pos, real);
    break;
  }
  return handled;
}

Expectation Walk(const Bytes& flv, const Reading& reading, bool allCodecs) {
  Expectation e;
  e.allCodecs = allCodecs;
  const bool fails = reading.failsAt && *reading.failsAt < flv.size();
  const std::size_t size = fails ? *reading.failsAt : flv.size();
  if (size < 4 || std::memcmp(flv.data(), "FLV", 3) != 0 || flv[3] != 1) {
    return e;
  }
  e.opens = true;
  std::uint8_t offsetBytes[4] = {};
  for (std::size_t i = 0; i < 4 && 5 + i < size; ++i) {
    offsetBytes[i] = flv[5 + i];
  }
  std::uint64_t pos = BigEndian(offsetBytes, 4);
  // Tags that start past the end of the file are never read, so nothing can fail there; a read
  // error in the header's data offset counts all the same.
  e.readFails = fails && (pos < flv.size() || (reading.failsWithError && size < 9));
  pos += std::min<std::uint64_t>(4, pos < size ? size - pos : 0);

  // Back pointers: the first three tags, walked plainly; those that cannot be read (from `size`
  // on) are not judged.
  bool allWellFormed = true, anyWellFormed = false, anyBackPointer = false, noneOfItsOwn = true;
  int notWellFormed = 0;
  for (std::uint64_t at = pos, tag = 0; tag < 3; ++tag) {
    if (at >= flv.size() || flv.size() - at < 11 || at + 11 > size) {
      break;  // fewer than 11 bytes left, or the header cannot be read
    }
    const std::uint8_t* h = flv.data() + at;
    const std::uint64_t body = BigEndian(h + 1, 3);
    const std::uint64_t end = at + 15 + body;
    if (end > flv.size()) {
      allWellFormed = false;  // cut short: no tag follows
      ++notWellFormed;
      break;
    }
    if (end > size) {
      break;  // the size field cannot be read
    }
    at = end;
    if (!HandledTypeAndStreamId0(h)) {
      allWellFormed = false;
      ++notWellFormed;
      continue;
    }
    anyWellFormed = true;
    const std::uint32_t field = BigEndian(flv.data() + end - 4, 4);
    anyBackPointer = anyBackPointer || field == body + 11;
    noneOfItsOwn = noneOfItsOwn && (field == 0 || field == body);
  }
  const bool keeps = !((allWellFormed && !anyBackPointer) ||
                       (anyWellFormed && noneOfItsOwn && notWellFormed <= 1));
  if (keeps && pos < flv.size()) {
    const std::int64_t handled =
        WalkChecked(e, flv, static_cast<std::size_t>(pos), size, reading.stopAfter);
    e.interrupted = reading.stopAfter && handled >= *reading.stopAfter;
    if (e.interrupted) {
      e.readFails = false;  // the signal came first
    }
    return e;
  }

  std::int64_t handled = 0;
  while (pos < size && size - pos >= 11) {
    if (reading.stopAfter && handled >= *reading.stopAfter) {
      break;
    }
    const std::uint8_t* h = flv.data() + pos;
    const int type = h[0];
    const std::uint32_t declared = BigEndian(h + 1, 3);
    const auto timestamp =
        static_cast<std::int32_t>(std::uint32_t{h[7]} << 24 | BigEndian(h + 4, 3));
    pos += 11;
    const std::size_t got = std::min<std::uint64_t>(declared, size - pos);
    if (got < declared && fails) {
      break;  // cut by the failure, not by the end of the file: no tag of the file
    }
    const std::uint8_t* body = flv.data() + pos;
    pos += got;
    pos += std::min<std::uint64_t>(4, size - pos);
    Take(e, type, timestamp, body, got);
    handled += type == 8 || type == 9 || type == 18;
  }
  e.interrupted = reading.stopAfter && handled >= *reading.stopAfter;
  return e;
}

// The final display of a run: "Extraccion Finalizada" and a full bar when it reached the end of
// its input; when it stopped short, how far it came ("Procesando... N KB" and the percentage
// then, never more than 100).
bool ShowsTheEnd(const tunelift::testing::RecordingView& view, bool stoppedShort) {
  const std::string& text = view.Caption(Label::kProgressText);
  if (view.progressLog.empty()) {
    return false;
  }
  if (!stoppedShort) {
    return text == "Extraccion Finalizada" && view.progressLog.back() == 100;
  }
  return text.rfind(" Procesando... ", 0) == 0 && text.size() > 17 &&
         text.compare(text.size() - 2, 2, "KB") == 0;
}

bool Wanted(const Expectation& e, Section section) {
  switch (section) {
    case Section::kAudio:
      return e.firstAudioFormat == 2 || e.audioFile != AudioFile::kMp3;
    case Section::kVideo:
      return e.firstVideoCodec == 2 || e.firstVideoCodec == 4 || e.firstVideoCodec == 5 ||
             (e.allCodecs && e.firstVideoCodec == 3);
    case Section::kTimeStamps:
      break;
  }
  return e.anyHandled;
}

// The movi chunks and the idx1 chunk that follow the 224-byte header.
Bytes ExpectedAviBody(const Expectation& e) {
  Bytes body;
  Bytes index;
  std::uint32_t offset = 4;
  for (const VideoFrame& frame : e.frames) {
    const auto size = static_cast<std::uint32_t>(frame.payload.size());
    body.insert(body.end(), {'0', '0', 'd', 'c'});
    PutLittleEndian(body, size);
    body.insert(body.end(), frame.payload.begin(), frame.payload.end());
    if (size & 1) {
      body.push_back(0);
    }
    index.insert(index.end(), {'0', '0', 'd', 'c'});
    PutLittleEndian(index, frame.frameType == 1 ? 16 : 0);
    PutLittleEndian(index, offset);
    PutLittleEndian(index, size);
    offset += 8 + size + (size & 1);
  }
  body.insert(body.end(), {'i', 'd', 'x', '1'});
  PutLittleEndian(body, static_cast<std::uint32_t>(index.size()));
  body.insert(body.end(), index.begin(), index.end());
  return body;
}

// A finished video.avi: the chunks and index exactly, and every size of the header consistent.
void CheckAvi(const Bytes& avi, const Expectation& e) {
  const Bytes body = ExpectedAviBody(e);
  FUZZ_CHECK(avi.size() == tunelift::modAVIWriter::kHeaderSize + body.size());
  FUZZ_CHECK(std::equal(body.begin(), body.end(), avi.begin() + 224));
  const auto frames = static_cast<std::uint32_t>(e.frames.size());
  const auto moviSize = static_cast<std::uint32_t>(body.size() - 8 - 16 * frames);
  FUZZ_CHECK(LittleEndianAt(avi, 0x04) == avi.size() - 8);  // RIFF
  FUZZ_CHECK(LittleEndianAt(avi, 0x30) == frames);          // dwTotalFrames
  FUZZ_CHECK(LittleEndianAt(avi, 0x8C) == frames);          // dwLength
  FUZZ_CHECK(LittleEndianAt(avi, 0xD8) == moviSize + 4);    // movi list
  FUZZ_CHECK(std::memcmp(avi.data(), "RIFF", 4) == 0);
  FUZZ_CHECK(std::memcmp(avi.data() + 0xDC, "movi", 4) == 0);
  const std::string fourCC = e.firstVideoCodec == 2   ? "FLV1"
                             : e.firstVideoCodec == 3 ? "FSV1"
                                                      : "FLV4";
  const auto header = tunelift::modAVIWriter::HeaderTemplate(fourCC);
  FUZZ_CHECK(std::memcmp(avi.data() + 0x70, header.data() + 0x70, 4) == 0);
  FUZZ_CHECK(std::memcmp(avi.data() + 0xBC, header.data() + 0xBC, 4) == 0);
}

// audio.wav as the model has it: its header from the first audio byte, the samples, the pad
// byte; with `patched` false, the sizes as they stand before the end patches them (zeros).
Bytes ExpectedWave(const Expectation& e, bool patched) {
  const WaveFormat wave = WaveFormatOf(e.firstAudioByte, e.audioFile == AudioFile::kDecodedWav);
  const bool extended = wave.formatTag != 1;
  const std::uint32_t block = wave.channels * wave.bits / 8;
  const auto data = static_cast<std::uint32_t>(e.audio.size());
  const auto put16 = [](Bytes& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value >> 8 & 0xFF));
  };
  Bytes file = {'R', 'I', 'F', 'F'};
  const std::uint32_t header = extended ? 58 : 44;
  PutLittleEndian(file, patched ? header + data + (data & 1) - 8 : 0);
  file.insert(file.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  PutLittleEndian(file, extended ? 18 : 16);
  put16(file, wave.formatTag);
  put16(file, wave.channels);
  PutLittleEndian(file, wave.rate);
  PutLittleEndian(file, wave.rate * block);
  put16(file, block);
  put16(file, wave.bits);
  if (extended) {
    put16(file, 0);
    file.insert(file.end(), {'f', 'a', 'c', 't'});
    PutLittleEndian(file, 4);
    PutLittleEndian(file, patched ? data / block : 0);
  }
  file.insert(file.end(), {'d', 'a', 't', 'a'});
  PutLittleEndian(file, patched ? data : 0);
  file.insert(file.end(), e.audio.begin(), e.audio.end());
  if (patched && (data & 1)) {
    file.push_back(0);
  }
  return file;
}

// An Ogg Speex file as the writer finishes it: pages that tile the file, each with its CRC, of
// one stream in sequence, the first and last flagged so; a Speex header and a comment header
// alone on the first two pages; then packets of one whole Speex frame each, the granule
// positions counting 320 samples a packet.
void CheckOgg(const Bytes& ogg) {
  std::size_t at = 0;
  std::uint32_t sequence = 0;
  std::uint32_t serial = 0;
  std::uint64_t dataPackets = 0;
  std::int64_t lastGranule = 0;
  Bytes packet;
  tunelift::speex::PacketFrames frames;
  while (at < ogg.size()) {
    FUZZ_CHECK(ogg.size() - at >= 27 && std::memcmp(ogg.data() + at, "OggS", 4) == 0);
    const std::uint8_t flags = ogg[at + 5];
    const std::size_t segments = ogg[at + 26];
    FUZZ_CHECK(ogg.size() - at >= 27 + segments);
    std::size_t size = 0;
    for (std::size_t i = 0; i < segments; ++i) {
      size += ogg[at + 27 + i];
    }
    const std::size_t end = at + 27 + segments + size;
    FUZZ_CHECK(end <= ogg.size());
    std::uint32_t crc = 0;
    for (std::size_t i = at; i < end; ++i) {
      crc ^= std::uint32_t{i >= at + 22 && i < at + 26 ? std::uint8_t{0} : ogg[i]} << 24;
      for (int bit = 0; bit < 8; ++bit) {
        crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
      }
    }
    FUZZ_CHECK(crc == LittleEndianAt(ogg, at + 22));
    if (sequence == 0) {
      serial = LittleEndianAt(ogg, at + 14);
    }
    FUZZ_CHECK(LittleEndianAt(ogg, at + 14) == serial);
    FUZZ_CHECK(LittleEndianAt(ogg, at + 18) == sequence);
    FUZZ_CHECK(((flags & 0x02) != 0) == (sequence == 0));
    FUZZ_CHECK(((flags & 0x04) != 0) == (end == ogg.size()));
    const auto granule =
        static_cast<std::int64_t>(std::uint64_t{LittleEndianAt(ogg, at + 6)} |
                                  std::uint64_t{LittleEndianAt(ogg, at + 10)} << 32);
    std::size_t body = at + 27 + segments;
    bool ended = false;
    for (std::size_t i = 0; i < segments; ++i) {
      const std::size_t lacing = ogg[at + 27 + i];
      packet.insert(packet.end(), ogg.begin() + static_cast<std::ptrdiff_t>(body),
                    ogg.begin() + static_cast<std::ptrdiff_t>(body + lacing));
      body += lacing;
      if (lacing == 255) {
        continue;
      }
      ended = true;
      if (sequence == 0) {
        FUZZ_CHECK(packet.size() == 80 && std::memcmp(packet.data(), "Speex   ", 8) == 0);
      } else if (sequence > 1) {
        ++dataPackets;
        tunelift::speex::SplitFrames(packet, frames);
        FUZZ_CHECK(frames.frames.size() == 1 && !frames.damaged);
      }
      packet.clear();
    }
    FUZZ_CHECK(sequence > 1 || segments == 1);
    if (ended) {
      lastGranule = static_cast<std::int64_t>(dataPackets * 320);
      FUZZ_CHECK(granule == lastGranule);
    } else {
      FUZZ_CHECK(granule == (segments == 0 ? lastGranule : -1));
    }
    at = end;
    ++sequence;
  }
  FUZZ_CHECK(sequence >= 3 && packet.empty());
}

enum class InputKind { kFile, kPipe, kFailingReads, kShrunk };

// An ADTS stream: frames one after another, each with its sync word and a length that covers
// its header, up to the end of the file exactly.
void CheckAdts(const Bytes& adts) {
  std::size_t at = 0;
  while (at < adts.size()) {
    FUZZ_CHECK(adts.size() - at >= 7);
    FUZZ_CHECK(adts[at] == 0xFF && (adts[at + 1] & 0xF6) == 0xF0);
    const std::size_t length = (std::size_t{adts[at + 3]} & 0x3) << 11 |
                               std::size_t{adts[at + 4]} << 3 | adts[at + 5] >> 5;
    FUZZ_CHECK(length > 7 && length <= adts.size() - at);
    at += length;
  }
}

// An MP4 file as the muxer finishes it: top-level boxes that tile the file, the file type
// first; or, when its section failed, nothing is claimed.
void CheckMp4Boxes(const Bytes& mp4) {
  if (mp4.empty()) {
    return;
  }
  FUZZ_CHECK(mp4.size() >= 8 && std::memcmp(mp4.data() + 4, "ftyp", 4) == 0);
  std::size_t at = 0;
  bool movie = false;
  while (at < mp4.size()) {
    FUZZ_CHECK(mp4.size() - at >= 8);
    std::uint64_t size = BigEndian(mp4.data() + at, 4);
    if (size == 1) {
      FUZZ_CHECK(mp4.size() - at >= 16);
      size = std::uint64_t{BigEndian(mp4.data() + at + 8, 4)} << 32 |
             BigEndian(mp4.data() + at + 12, 4);
    }
    movie = movie || std::memcmp(mp4.data() + at + 4, "moov", 4) == 0;
    FUZZ_CHECK(size >= 8 && size <= mp4.size() - at);
    at += static_cast<std::size_t>(size);
  }
  FUZZ_CHECK(movie);
}

struct Setup {
  std::uint8_t control = 0;
  int limited = 0;  // 0 none, 1 + index of the section
  int inputAt = 0;  // 0 in its own folder, 1 + index of the section
  InputKind kind = InputKind::kFile;
  bool smallIndex = false;  // the AVI index moves to a file after two frames
  bool allCodecs = false;   // AAC to audio.aac, H.264 to video.mp4
  std::uint32_t limit = 0;
  Bytes flv;
};

Setup Decode(const std::uint8_t* data, std::size_t size) {
  Setup s;
  if (size == 0) {
    return s;
  }
  s.control = data[0];
  std::size_t start = 1;
  if ((s.control & 0x80) && size >= 4) {
    s.limited = data[1] & 0x3;
    s.inputAt = (data[1] >> 2) & 0x3;
    s.kind = static_cast<InputKind>((data[1] >> 4) & 0x3);
    s.smallIndex = (data[1] & 0x40) != 0;
    s.allCodecs = (data[1] & 0x80) != 0;
    s.limit = BigEndian(data + 2, 2);
    start = 4;
  }
  s.flv.assign(data + std::min(start, size), data + size);
  return s;
}

Bytes OldContents(Section section) {
  const std::string text = "earlier " + std::string(tunelift::FileName(section));
  return Bytes(text.begin(), text.end());
}

// --info walks the input as a run does: the same tags by type, the same damage, the same end.
void CheckInfo(const Setup& setup, Reading reading) {
  using namespace tunelift;
  reading.stopAfter.reset();  // --info is not interrupted
  const Expectation expected = Walk(setup.flv, reading, setup.allCodecs);
  platform::MemoryFileSystem files;
  files.AddFolder("/in/");
  files.PutFile(kInputInOwnFolder, setup.flv);
  switch (setup.kind) {
    case InputKind::kFile:
      break;
    case InputKind::kPipe:
      files.MakeStream(kInputInOwnFolder);
      break;
    case InputKind::kFailingReads:
      files.FailReadsAt(kInputInOwnFolder, setup.limit);
      break;
    case InputKind::kShrunk:
      if (setup.limit < setup.flv.size()) {
        files.PutFile(kInputInOwnFolder, Bytes(setup.flv.begin(), setup.flv.begin() + setup.limit));
        files.ClaimSize(kInputInOwnFolder, setup.flv.size());
      }
      break;
  }
  const FileInfo info = ReadFileInfo(files, kInputInOwnFolder, {setup.allCodecs});
  FUZZ_CHECK(files.OpenHandleCount() == 0);
  FUZZ_CHECK((info.open == InfoOpen::kOpened) == expected.opens);
  if (!expected.opens) {
    return;
  }
  FUZZ_CHECK(info.readFailed == expected.readFails);
  FUZZ_CHECK(info.audioTags == expected.audioCount);
  FUZZ_CHECK(info.videoTags == expected.videoCount);
  FUZZ_CHECK(info.scriptTags == expected.scriptCount);
  FUZZ_CHECK(info.video.commandFrames == expected.commandFrames);
  FUZZ_CHECK(info.otherTagTypes.size() == expected.otherTypes.size());
  for (const auto& [type, count] : info.otherTagTypes) {
    const auto found = expected.otherTypes.find(type);
    FUZZ_CHECK(found != expected.otherTypes.end() && found->second == count);
  }
  FUZZ_CHECK(info.walk.SkippedPlaces == expected.damagedPlaces);
  FUZZ_CHECK(info.walk.SkippedBytes == expected.damagedBytes);
  FUZZ_CHECK(info.audio.frameTags <= info.audioTags && info.video.frameTags <= info.videoTags);
  const RateVariation variation = info.timing.Variation();
  FUZZ_CHECK(variation.differing >= 0 && variation.differing <= variation.intervals);
  FUZZ_CHECK(variation.intervals < std::max<std::int64_t>(info.videoTags, 1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tunelift;
  const Setup setup = Decode(data, size);
  Reading reading;
  if (setup.kind == InputKind::kFailingReads || setup.kind == InputKind::kShrunk) {
    reading.failsAt = setup.limit;
    reading.failsWithError = setup.kind == InputKind::kFailingReads;
  }
  if (setup.control & 0x40) {
    reading.stopAfter = 1 + (setup.limit & 0x3F);
  }
  const Expectation expected = Walk(setup.flv, reading, setup.allCodecs);
  CheckInfo(setup, reading);

  platform::MemoryFileSystem files;
  files.AddFolder("/in/");
  files.AddFolder(kFolder);
  std::array<std::optional<Bytes>, 3> before;
  for (std::size_t i = 0; i < 3; ++i) {
    if (setup.control & (1u << i)) {
      before[i] = OldContents(kSections[i]);
    }
  }
  std::string input = kInputInOwnFolder;
  if (setup.inputAt != 0) {
    input = PathOf(kSections[static_cast<std::size_t>(setup.inputAt - 1)], expected);
    before[static_cast<std::size_t>(setup.inputAt - 1)] = setup.flv;
  }
  files.PutFile(input, setup.flv);
  for (std::size_t i = 0; i < 3; ++i) {
    if (before[i]) {
      files.PutFile(PathOf(kSections[i], expected), *before[i]);
    }
  }
  switch (setup.kind) {
    case InputKind::kFile:
      break;
    case InputKind::kPipe:
      files.MakeStream(input);
      break;
    case InputKind::kFailingReads:
      files.FailReadsAt(input, setup.limit);
      break;
    case InputKind::kShrunk:
      if (setup.limit < setup.flv.size()) {
        const Bytes shrunk(setup.flv.begin(), setup.flv.begin() + setup.limit);
        files.PutFile(input, shrunk);
        files.ClaimSize(input, setup.flv.size());
        if (setup.inputAt != 0) {
          before[static_cast<std::size_t>(setup.inputAt - 1)] = shrunk;
        }
      }
      break;
  }
  if (setup.limited != 0) {
    files.LimitFileSize(PathOf(kSections[static_cast<std::size_t>(setup.limited - 1)], expected),
                        setup.limit);
  }

  testing::RecordingView view;
  view.inputFile = input;
  view.folder = kFolder;
  view.Tick(CheckBox::kAudio);
  view.Tick(CheckBox::kVideo);
  view.Tick(CheckBox::kTimeStamps);
  std::array<MessageAnswer, 3> answers{};
  for (std::size_t i = 0; i < 3; ++i) {
    answers[i] = (setup.control & (8u << i)) ? MessageAnswer::kYes : MessageAnswer::kNo;
  }
  view.Answer({answers[0], answers[1], answers[2]});

  std::atomic<int> signal{0};
  std::int64_t pumps = 0;
  if (reading.stopAfter) {
    view.onPump = [&] {
      if (++pumps == *reading.stopAfter) {
        signal = 2;
      }
    };
  }
  StartOutcome outcome;
  {
    RunContext run(view, files);
    run.pumpInterval = std::chrono::milliseconds(0);
    run.interrupt = &signal;
    if (setup.smallIndex) {
      run.writerSettings.IndexFramesInMemory = 2;
    }
    run.allCodecs = setup.allCodecs;
    run.writerSettings.MakeMuxer = [](mp4::ByteSink& sink) {
      return std::make_unique<mp4::Mp4Muxer>(sink);
    };
    run.writerSettings.MaxMp4Frames = 50;
    run.writerSettings.MakeDecoder = [] { return std::make_unique<DecoderModel>(); };
    outcome = RunStartCommand(run);
  }

  FUZZ_CHECK(files.OpenHandleCount() == 0);
  if (setup.kind != InputKind::kShrunk) {
    FUZZ_CHECK(files.Contents(input) == setup.flv);  // the input is never touched
  }
  if (setup.kind == InputKind::kPipe && !view.progressLog.empty()) {
    // No size: nothing to measure the progress against until the end.
    FUZZ_CHECK(std::all_of(view.progressLog.begin(), view.progressLog.end() - 1,
                           [](int value) { return value == 0; }));
  }
  for (const int value : view.progressLog) {
    FUZZ_CHECK(value >= 0 && value <= 100);
  }
  if (setup.allCodecs && (expected.firstAudioFormat == 10 || expected.firstVideoCodec == 7)) {
    // The other codecs: no model of their files, but whatever the input, a finished run, and
    // files that are whole of their kind.
    FUZZ_CHECK(outcome != StartOutcome::kOpenFailed && outcome != StartOutcome::kBusy);
    FUZZ_CHECK(ShowsTheEnd(
        view, outcome == StartOutcome::kInterrupted || outcome == StartOutcome::kReadFailed));
    FUZZ_CHECK(view.Caption(Label::kTagTotal) == std::to_string(expected.tagCount));
    if (files.Exists("/out/audio.aac")) {
      CheckAdts(files.Contents("/out/audio.aac"));
    }
    if (files.Exists("/out/video.mp4")) {
      CheckMp4Boxes(files.Contents("/out/video.mp4"));
    }
    return 0;
  }
  if (!expected.opens) {
    FUZZ_CHECK(outcome == StartOutcome::kOpenFailed);
    for (std::size_t i = 0; i < 3; ++i) {
      FUZZ_CHECK(files.Exists(PathOf(kSections[i], expected)) == before[i].has_value());
    }
    return 0;
  }
  FUZZ_CHECK(outcome != StartOutcome::kOpenFailed && outcome != StartOutcome::kBusy);
  FUZZ_CHECK(ShowsTheEnd(view, expected.interrupted || expected.readFails));
  FUZZ_CHECK(view.Caption(Label::kTagTotal) == std::to_string(expected.tagCount));
  FUZZ_CHECK(view.Caption(Label::kTagAudio) == std::to_string(expected.audioCount));
  FUZZ_CHECK(view.Caption(Label::kTagVideo) == std::to_string(expected.videoCount));
  FUZZ_CHECK(view.Caption(Label::kTagScript) == std::to_string(expected.scriptCount));

  // Pair every question with the answer it got, in order.
  int questionsAsked = 0;
  std::size_t messagesExpected = 0;
  bool anyFailure = false;
  int codecChanges = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    const Section section = kSections[i];
    const std::string path = PathOf(section, expected);
    const std::string word(FormatWord(section));
    const auto filled = [&word, &path](MessageId id) {
      return MakeMessage(id, {{Placeholder::kFormat, word}, {Placeholder::kFile, path}}).text;
    };
    const std::string question = filled(MessageId::kOverwriteQuestion);
    const std::string cannotCreate = filled(MessageId::kCannotCreate);
    const std::string writeFailed = filled(MessageId::kWriteFailed);
    const std::string changed = filled(MessageId::kCodecChanged);
    int asked = 0, refused = 0, failed = 0, changes = 0;
    std::optional<MessageAnswer> answer;
    int questionIndex = 0;
    for (const Message& m : view.messages) {
      if (m.buttons == MessageButtons::kYesNo) {
        if (m.text == question) {
          ++asked;
          answer = questionIndex < 3 ? answers[static_cast<std::size_t>(questionIndex)]
                                     : MessageAnswer::kNo;
        }
        ++questionIndex;
      }
      refused += m.text == cannotCreate;
      failed += m.text == writeFailed;
      changes += m.text == changed;
    }
    questionsAsked = questionIndex;
    codecChanges += changes;
    messagesExpected += static_cast<std::size_t>(changes);

    const bool wanted = Wanted(expected, section);
    const bool existed = before[i].has_value();
    const bool isInput = setup.inputAt == static_cast<int>(i) + 1;
    FUZZ_CHECK(asked == (wanted && existed ? 1 : 0));
    messagesExpected += static_cast<std::size_t>(asked + refused + failed);
    const bool writes = wanted && (!existed || (answer == MessageAnswer::kYes && !isInput));
    FUZZ_CHECK(refused == (wanted && existed && answer == MessageAnswer::kYes && isInput ? 1 : 0));
    anyFailure = anyFailure || refused > 0;
    const bool changesCodec = section == Section::kAudio   ? expected.audioChanged
                              : section == Section::kVideo ? expected.videoChanged
                                                           : false;
    const bool limited = setup.limited == static_cast<int>(i) + 1;
    // A codec change is told once while the section writes (not after a refused write, which
    // comes when a block goes out).
    if (limited && writes) {
      FUZZ_CHECK(changes <= (changesCodec ? 1 : 0));
    } else {
      FUZZ_CHECK(changes == (writes && changesCodec ? 1 : 0));
    }
    const Bytes& now = files.Contents(path);
    if (!writes) {
      FUZZ_CHECK(failed == 0);
      FUZZ_CHECK(files.Exists(path) == existed);
      FUZZ_CHECK(!existed || now == *before[i]);
      continue;
    }
    if (section == Section::kAudio && expected.audioFile == AudioFile::kOgg) {
      // No model of the frames: a file cut where the device refused, or a whole Ogg file.
      FUZZ_CHECK(failed <= 1);
      if (limited && failed == 1) {
        FUZZ_CHECK(now.size() == setup.limit);
        anyFailure = true;
      } else {
        CheckOgg(now);
      }
      continue;
    }
    const bool wave = section == Section::kAudio && expected.audioFile != AudioFile::kMp3;
    Bytes whole;
    switch (section) {
      case Section::kAudio:
        whole = wave ? ExpectedWave(expected, true) : expected.audio;
        break;
      case Section::kVideo:
        whole = Bytes(modAVIWriter::kHeaderSize, 0);
        {
          const Bytes body = ExpectedAviBody(expected);
          whole.insert(whole.end(), body.begin(), body.end());
        }
        break;
      case Section::kTimeStamps:
        whole.assign(expected.timestamps.begin(), expected.timestamps.end());
        break;
    }
    if (limited && whole.size() > setup.limit) {
      // Reported once; the file keeps every byte up to where the device refused.
      FUZZ_CHECK(failed == 1);
      FUZZ_CHECK(now.size() == setup.limit);
      if (wave) {
        // The sizes are patched only into a whole file.
        const Bytes unpatched = ExpectedWave(expected, false);
        FUZZ_CHECK(std::equal(now.begin(), now.end(), unpatched.begin()));
      } else if (section != Section::kVideo) {
        FUZZ_CHECK(std::equal(now.begin(), now.end(), whole.begin()));
      } else if (now.size() > modAVIWriter::kHeaderSize) {
        FUZZ_CHECK(std::equal(now.begin() + modAVIWriter::kHeaderSize, now.end(),
                              whole.begin() + modAVIWriter::kHeaderSize));
      }
      anyFailure = true;
      continue;
    }
    FUZZ_CHECK(failed == 0);
    if (section == Section::kVideo) {
      CheckAvi(now, expected);
    } else {
      FUZZ_CHECK(now == whole);
    }
  }
  FUZZ_CHECK(questionsAsked <= 3);
  // Besides those, only the codec boxes (audio that is not MP3, video that cannot be wrapped)
  // and, last, the one that says why the run stopped short.
  const bool audioRefused = expected.firstAudioFormat && !Wanted(expected, Section::kAudio);
  const bool videoRefused = expected.firstVideoCodec && !Wanted(expected, Section::kVideo);
  messagesExpected += audioRefused;
  messagesExpected += videoRefused;
  // After the finishing sequence: the damage, then why the run stopped short.
  const bool damaged = expected.damagedPlaces > 0;
  messagesExpected += damaged;
  const bool stoppedShort = expected.interrupted || expected.readFails;
  messagesExpected += stoppedShort;
  if (view.messages.size() != messagesExpected) {
    for (const Message& m : view.messages) {
      std::fprintf(stderr, "message: %s\n", m.text.c_str());
    }
  }
  FUZZ_CHECK(view.messages.size() == messagesExpected);
  if (stoppedShort) {
    FUZZ_CHECK(view.messages.back().text.find(expected.interrupted
                                                  ? "interrupted"
                                                  : "could not be read") != std::string::npos);
  }
  if (damaged) {
    const Message& box = view.messages[view.messages.size() - 1 - (stoppedShort ? 1 : 0)];
    FUZZ_CHECK(box.title == "Warning");
    FUZZ_CHECK(box.text == "The FLV file " + input +
                               " is damaged.\r\nParts of it that could not be read as tags were "
                               "skipped (places: " +
                               std::to_string(expected.damagedPlaces) +
                               ", bytes: " + std::to_string(expected.damagedBytes) + ").");
  }
  const bool refusedOrChanged = audioRefused || videoRefused || codecChanges > 0;
  const StartOutcome expectedOutcome = expected.interrupted ? StartOutcome::kInterrupted
                                       : expected.readFails ? StartOutcome::kReadFailed
                                       : anyFailure         ? StartOutcome::kOutputFailed
                                       : refusedOrChanged   ? StartOutcome::kRefused
                                       : damaged            ? StartOutcome::kDamaged
                                                            : StartOutcome::kCompleted;
  FUZZ_CHECK(outcome == expectedOutcome);
  return 0;
}

/*
 * Drives the stream writers straight from an FLV file for tests. WriteTracks walks the tags,
 * passes classic HEVC tags and enhanced audio and video tags through the parsers, and hands each
 * track packet to Run. Run keeps one WriterUnderTest per (tag type, track id), created on the
 * track's first packet with a known FourCC. It opens that writer on a sequence start or, where a
 * format needs none, on the first frame, and counts written, dropped and skipped packets. Finish
 * then closes every writer and gathers paths and messages.
 */
#include "tests/support/TrackWriters.h"

#include <optional>

#include "codecs/EnhancedFlv.h"
#include "tests/support/FlvTags.h"
#include "writers/Ac3Writer.h"
#include "writers/FlacWriter.h"
#include "writers/Mp4Muxer.h"
#include "writers/OggOpusWriter.h"
#include "writers/VideoStream.h"
#include "writers/modMP4Writer.h"

namespace tunelift::testing {
namespace {

// FLV tag types 8 (audio) and 9 (video); a video frame type of 1 marks a key frame.
constexpr int kAudio = 8;
constexpr int kVideo = 9;
constexpr int kKeyFrame = 1;

struct Track {
  std::unique_ptr<WriterUnderTest> out;
  bool opened = false;
};

class Run {
 public:
  Run(platform::FileSystem& files, const std::string& folder, const WriterSettings& settings)
      : files_(files), folder_(folder), settings_(settings) {}

  void Take(int type, const eflv::TrackPacket& packet, int frameType, std::int32_t timestamp) {
    const OutputKind kind = OutputOfFourCc(packet.fourCc);
    const bool video = type == kVideo;
    // A FourCC without an output is only counted; it creates no track and no file.
    if (kind == OutputKind::kNone) {
      ++result_.packetsSkipped;
      return;
    }
    // operator[] makes an empty Track on first use; the tag type in the key keeps audio track N
    // and video track N apart.
    Track& track = tracks_[{type, packet.trackId}];
    if (!track.out) {
      track.out = std::make_unique<WriterUnderTest>(files_, folder_, kind,
                                                    TrackFileName(kind, packet.trackId), settings_);
      // The file's time is the tags' time.
      track.out->starts().audio = 0;
      track.out->starts().video = 0;
    }
    StreamWriter& writer = track.out->writer();
    const int packetType = packet.packetType;
    // A sequence start never writes a frame: it opens the writer the first time and changes its
    // configuration afterwards.
    if (packetType == eflv::kVideoSequenceStart) {  // the same number for audio
      StreamParameters stream;
      stream.configuration = packet.payload;
      std::optional<VideoStream> read;
      if (video) {
        read = ReadVideoStream(*VideoCodecOfFourCc(packet.fourCc), packet.payload);
        // An unreadable video configuration is counted as skipped and leaves the track as it was,
        // unopened or with its old configuration.
        if (!read) {
          ++result_.packetsSkipped;
          return;
        }
        // Points at `read`, which lives only until Take returns.
        stream.video = &*read;
      }
      if (track.opened) {
        writer.ChangeConfiguration(stream);
      } else {
        writer.Open(stream);
        track.opened = true;
      }
      return;
    }
    // Any other packet type returns here without being counted in any total.
    const bool frames =
        packetType == eflv::kVideoCodedFrames || (video && packetType == eflv::kVideoCodedFramesX);
    if (!frames) {
      return;
    }
    // Frames before any sequence start: the output kind decides between dropping them and opening
    // with empty parameters.
    if (!track.opened) {
      if (video || kind == OutputKind::kFlac) {
        ++result_.framesDropped;  // no file before the configuration
        return;
      }
      writer.Open({});  // AC-3 has none; Opus makes one up
      track.opened = true;
    }
    // Checked after opening, so a cut-short first frame still makes an AC-3 or Opus track's file.
    if (packet.cutShort) {
      ++result_.framesDropped;
      return;
    }
    // Presentation time is the tag time plus the composition offset: tag 40 ms with offset 80
    // gives dts 40 and pts 120. Every audio frame counts as a key frame.
    const StreamFrame frame{packet.payload, timestamp, timestamp + packet.compositionTimeMs,
                            !video || frameType == kKeyFrame, nullptr};
    if (writer.Write(frame) == FrameResult::kWritten) {
      ++result_.framesWritten;
    } else {
      ++result_.framesDropped;
    }
  }

  void Skip() { ++result_.packetsSkipped; }

  // Tracks finish in map order: all audio (8) before video (9), each by track id. Paths are
  // folder_ plus the name, so folder_ needs its trailing '/'.
  TrackRun Finish() {
    for (auto& [key, track] : tracks_) {
      track.out->writer().Finish();
      result_.paths[key] = folder_ + TrackFileName(track.out->kind, key.second);
      const std::vector<Message>& messages = track.out->messages();
      result_.messages.insert(result_.messages.end(), messages.begin(), messages.end());
    }
    // result_ is moved out, so Finish is meant to be called once.
    return std::move(result_);
  }

 private:
  platform::FileSystem& files_;
  std::string folder_;
  const WriterSettings& settings_;
  std::map<std::pair<int, int>, Track> tracks_;
  TrackRun result_;
};

}  // namespace

// AVC, HEVC, AV1 and VP9 share the MP4 output, and VP8 alone gets WebM.
OutputKind OutputOfFourCc(std::uint32_t fourCc) {
  switch (fourCc) {
    case eflv::kAvc1:
    case eflv::kHvc1:
    case eflv::kAv01:
    case eflv::kVp09:
      return OutputKind::kMp4;
    case eflv::kVp08:
      return OutputKind::kWebm;
    case eflv::kOpus:
      return OutputKind::kOpus;
    case eflv::kFlac:
      return OutputKind::kFlac;
    case eflv::kAc3:
      return OutputKind::kAc3;
    case eflv::kEac3:
      return OutputKind::kEac3;
    default:
      return OutputKind::kNone;
  }
}

// Unknown kinds give an empty name whatever the track. A nonzero track puts ".trackN" before the
// first dot, so "audio.opus" for track 2 becomes "audio.track2.opus".
std::string TrackFileName(OutputKind kind, int trackId) {
  std::string name;
  switch (kind) {
    case OutputKind::kMp4:
      name = modMP4Writer::kFileName;
      break;
    case OutputKind::kWebm:
      name = modMP4Writer::kWebmFileName;
      break;
    case OutputKind::kOpus:
      name = OggOpusWriter::kFileName;
      break;
    case OutputKind::kFlac:
      name = FlacWriter::kFileName;
      break;
    case OutputKind::kAc3:
      name = Ac3Writer::kAc3FileName;
      break;
    case OutputKind::kEac3:
      name = Ac3Writer::kEac3FileName;
      break;
    default:
      return {};
  }
  if (trackId != 0) {
    const std::size_t dot = name.find('.');
    name.insert(dot, ".track" + std::to_string(trackId));
  }
  return name;
}

// Each call of MakeMuxer builds a fresh mp4::Mp4Muxer over the sink it is given.
WriterSettings LinkedMuxerSettings(bool background) {
  WriterSettings settings;
  settings.MakeMuxer = [](mp4::ByteSink& sink) { return std::make_unique<mp4::Mp4Muxer>(sink); };
  settings.MuxInBackground = background;
  return settings;
}

// view_ is declared before section_, so it is already constructed when section_ receives it. MP4
// and WebM write to the video section; every other kind writes to audio.
WriterUnderTest::WriterUnderTest(platform::FileSystem& files, const std::string& folder,
                                 OutputKind kind, const std::string& fileName,
                                 const WriterSettings& settings)
    : kind(kind),
      section_(
          kind == OutputKind::kMp4 || kind == OutputKind::kWebm ? Section::kVideo : Section::kAudio,
          files, view_),
      folder_(folder),
      settings_(settings) {
  // The environment is built from this object's own members, settings_ being the copy. writer_ is
  // declared last, so it is destroyed before all of them.
  const WriterEnvironment where{section_,  folder_,     platform::kInvalidHandle,
                                settings_, frameTimes_, starts_};
  // MP4 and WebM share modMP4Writer::Writer, AC-3 and E-AC-3 share Ac3Writer, and any other kind
  // goes to the table's MakeStreamWriter.
  switch (kind) {
    case OutputKind::kMp4:
    case OutputKind::kWebm:
      writer_ = std::make_unique<modMP4Writer::Writer>(where, fileName);
      break;
    case OutputKind::kOpus:
      writer_ = std::make_unique<OggOpusWriter>(where, fileName);
      break;
    case OutputKind::kFlac:
      writer_ = std::make_unique<FlacWriter>(where, fileName);
      break;
    case OutputKind::kAc3:
    case OutputKind::kEac3:
      writer_ = std::make_unique<Ac3Writer>(where, fileName);
      break;
    default:
      writer_ = MakeStreamWriter(kind, where);
      break;
  }
}

TrackRun WriteTracks(const Bytes& flv, platform::FileSystem& files, const std::string& folder,
                     const WriterSettings& settings) {
  Run run(files, folder, settings);
  for (const FlvTag& tag : ReadFlvTags(flv)) {
    // An empty body has no first byte to test, so it is passed over without being counted.
    if (tag.body.empty()) {
      continue;
    }
    const bool video = tag.type == kVideo;
    // Classic video tags of any codec but HEVC are ignored without being counted.
    if (video && !eflv::IsEnhancedVideo(tag.body[0])) {
      if (const auto classic = eflv::ParseClassicAvcStyle(tag.body);
          classic && classic->codecId == eflv::kClassicCodecHevc) {
        run.Take(kVideo, classic->packet, classic->frameType, tag.timestamp);
      }
      continue;
    }
    // Non-enhanced audio and every other tag type, such as script data, are ignored without being
    // counted.
    if (tag.type != kVideo && (tag.type != kAudio || !eflv::IsEnhancedAudio(tag.body[0]))) {
      continue;
    }
    const std::optional<eflv::EnhancedHeader> header =
        video ? eflv::ParseVideoHeader(tag.body) : eflv::ParseAudioHeader(tag.body);
    if (!header) {
      run.Skip();
      continue;
    }
    eflv::TrackWalk walk(tag.body, *header, video);
    // One tag can carry packets of several tracks; each shares the tag's frame type and timestamp.
    while (const std::optional<eflv::TrackPacket> packet = walk.Next()) {
      run.Take(tag.type, *packet, header->frameType, tag.timestamp);
    }
    // Damage or unknown data counts one skipped packet per tag, after the good packets before it
    // have been taken.
    if (walk.Damaged() || walk.Unknown()) {
      run.Skip();
    }
  }
  return run.Finish();
}

}  // namespace tunelift::testing

// The outputs of FLV as it is written today, from streams that ffmpeg encodes in the test: their
// packets wrapped into enhanced FLV tags (and HEVC into codec id 12) by the test writer, read back
// with the enhanced header parsers and written by the writers of the output table. Each file holds
// exactly the source's packets (bytes, order, key flags, times) and decodes to the same pictures
// or samples: video.mp4 of HEVC (with and without B-frames), AV1 and VP9, video.webm of VP8,
// audio.opus, audio.flac (which `flac -t` passes), audio.ac3 and audio.eac3; a multitrack file
// gives one file per track.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "codecs/OpusHeader.h"
#include "platform/FileSystem.h"
#include "platform/MemoryFileSystem.h"
#include "tests/engine/Printers.h"
#include "tests/support/EnhancedFlvTags.h"
#include "tests/support/MediaFiles.h"
#include "tests/support/TrackWriters.h"
#include "writers/OggPageWriter.h"
#include "writers/VideoStream.h"

namespace tunelift::testing {
namespace {

const std::uint32_t kHvc1 = FourCcOf("hvc1");
const std::uint32_t kAv01 = FourCcOf("av01");
const std::uint32_t kVp09 = FourCcOf("vp09");
const std::uint32_t kVp08 = FourCcOf("vp08");
const std::uint32_t kOpus = FourCcOf("Opus");
const std::uint32_t kFlac = FourCcOf("fLaC");
constexpr int kAudio = 8;
constexpr int kVideo = 9;

// The packets of `actual` are those of `expected`: bytes, order, key flags and, for video,
// times.
void ExpectSamePackets(const MediaStream& actual, const MediaStream& expected, bool times) {
  ASSERT_EQ(actual.packets.size(), expected.packets.size());
  for (std::size_t i = 0; i < expected.packets.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(actual.packets[i].data, expected.packets[i].data);
    EXPECT_EQ(actual.packets[i].key, expected.packets[i].key);
    if (times) {
      EXPECT_EQ(actual.packets[i].dtsMs, expected.packets[i].dtsMs);
      EXPECT_EQ(actual.packets[i].ptsMs, expected.packets[i].ptsMs);
    }
    if (::testing::Test::HasFailure()) {
      return;  // one packet tells the story
    }
  }
}

// One page of an Ogg file.
struct OggPage {
  std::uint8_t flags = 0;
  std::int64_t granule = 0;
  std::uint32_t sequence = 0;
  std::vector<Bytes> packets;  // the packets that end on it (a continued one whole)
};

// The pages of an Ogg file of one stream, each checked for its CRC.
std::vector<OggPage> ReadOggPages(const Bytes& file) {
  std::vector<OggPage> pages;
  Bytes pending;
  std::size_t at = 0;
  while (at < file.size()) {
    if (file.size() - at < 27 || file[at] != 'O' || file[at + 3] != 'S') {
      ADD_FAILURE() << "no page at " << at;
      break;
    }
    OggPage page;
    page.flags = file[at + 5];
    for (int i = 7; i >= 0; --i) {
      page.granule = page.granule << 8 | file[at + 6 + static_cast<std::size_t>(i)];
    }
    page.sequence = static_cast<std::uint32_t>(file[at + 18] | file[at + 19] << 8 |
                                               file[at + 20] << 16 | file[at + 21] << 24);
    const std::size_t segments = file[at + 26];
    std::size_t data = at + 27 + segments;
    std::size_t size = 27 + segments;
    for (std::size_t i = 0; i < segments; ++i) {
      const std::uint8_t lacing = file[at + 27 + i];
      pending.insert(pending.end(), file.begin() + static_cast<std::ptrdiff_t>(data),
                     file.begin() + static_cast<std::ptrdiff_t>(data + lacing));
      data += lacing;
      size += lacing;
      if (lacing < 255) {
        page.packets.push_back(std::move(pending));
        pending.clear();
      }
    }
    Bytes checked(file.begin() + static_cast<std::ptrdiff_t>(at),
                  file.begin() + static_cast<std::ptrdiff_t>(at + size));
    const std::uint32_t crc = static_cast<std::uint32_t>(checked[22] | checked[23] << 8 |
                                                         checked[24] << 16 | checked[25] << 24);
    std::fill(checked.begin() + 22, checked.begin() + 26, 0);
    EXPECT_EQ(OggCrc(checked), crc) << "page " << pages.size();
    pages.push_back(std::move(page));
    at += size;
  }
  return pages;
}

class EnhancedWriters : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { dir_ = new TempDir; }
  static void TearDownTestSuite() {
    video_.clear();
    audio_.clear();
    delete dir_;
  }
  // The sources, each encoded the first time a test of this process asks for it.
  static const MediaSource& Video(VideoSource which) {
    if (!video_.contains(which)) {
      video_.emplace(which, MakeVideoSource(*dir_, which));
    }
    return video_.at(which);
  }
  static const MediaSource& Audio(AudioSource which) {
    if (!audio_.contains(which)) {
      audio_.emplace(which, MakeAudioSource(*dir_, which));
    }
    return audio_.at(which);
  }

  // Writes the tracks of an FLV file of `tags` into a folder of its own.
  TrackRun Write(const std::vector<FlvTag>& tags, const std::string& name,
                 bool muxInBackground = false) {
    const std::string folder = dir / name;
    std::filesystem::create_directories(folder);
    TrackRun run = WriteTracks(FlvFile(tags), platform::SystemFiles(), folder + "/",
                               LinkedMuxerSettings(muxInBackground));
    EXPECT_EQ(run.messages, std::vector<Message>{});
    EXPECT_EQ(run.framesDropped, 0);
    EXPECT_EQ(run.packetsSkipped, 0);
    return run;
  }

  static void ExpectVideoLikeSource(const std::string& file, const MediaSource& source) {
    SCOPED_TRACE(file);
    ExpectSamePackets(ReadMediaStream(file, 'v'), source.stream, true);
    const std::vector<std::string> frames = FrameMd5(file, "0:v", true);
    EXPECT_EQ(frames, FrameMd5(source.file, "0:v", true));
    EXPECT_EQ(frames.size(), source.stream.packets.size());
  }

  TempDir dir;
  static TempDir* dir_;
  static std::map<VideoSource, MediaSource> video_;
  static std::map<AudioSource, MediaSource> audio_;
};

TempDir* EnhancedWriters::dir_ = nullptr;
std::map<VideoSource, MediaSource> EnhancedWriters::video_;
std::map<AudioSource, MediaSource> EnhancedWriters::audio_;

TEST_F(EnhancedWriters, VideoOfEveryCodecHoldsTheSourcesPackets) {
  const struct {
    const char* name;
    VideoSource source;
    std::uint32_t fourCc;
    const char* file;
  } cases[] = {
      {"hevc", VideoSource::kHevc, kHvc1, "video.mp4"},
      {"hevc-b-frames", VideoSource::kHevcBFrames, kHvc1, "video.mp4"},
      {"av1", VideoSource::kAv1, kAv01, "video.mp4"},
      {"vp9", VideoSource::kVp9, kVp09, "video.mp4"},  // the size from the first key frame
      {"vp8", VideoSource::kVp8, kVp08, "video.webm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const MediaSource& source = Video(c.source);
    const TrackRun run = Write(VideoTags(source, c.fourCc, VideoWrap::kCodedFrames), c.name);
    ASSERT_EQ(run.paths.count({kVideo, 0}), 1u);
    EXPECT_EQ(run.paths.at({kVideo, 0}), dir / (std::string(c.name) + "/" + c.file));
    EXPECT_EQ(run.framesWritten, static_cast<std::int64_t>(source.stream.packets.size()));
    ExpectVideoLikeSource(run.paths.at({kVideo, 0}), source);
  }
}

// HEVC under the classic codec id 12, as coded frames X, with ModEx prefixes on every tag, and
// muxed on a thread of its own gives the same file as enhanced coded frames; the same file
// again, so the output is a function of its input.
TEST_F(EnhancedWriters, EveryWayOfCarryingHevcGivesTheSameFile) {
  const MediaSource& source = Video(VideoSource::kHevc);
  const Bytes reference =
      ReadFileBytes(Write(VideoTags(source, kHvc1, VideoWrap::kCodedFrames), "coded-frames")
                        .paths.at({kVideo, 0}));
  ExpectVideoLikeSource(dir / "coded-frames/video.mp4", source);
  const struct {
    const char* name;
    VideoWrap wrap;
    std::vector<ModExPrefix> modEx;
    bool background = false;
  } cases[] = {
      {"again", VideoWrap::kCodedFrames, {}},
      {"classic-12", VideoWrap::kClassic12, {}},
      {"coded-frames-x", VideoWrap::kCodedFramesX, {}},
      {"modex", VideoWrap::kCodedFrames, {NanosecondOffset(500000), {Bytes(300, 1), 5}}},
      {"background", VideoWrap::kCodedFrames, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TrackRun run = Write(VideoTags(source, kHvc1, c.wrap, c.modEx), c.name, c.background);
    EXPECT_EQ(ReadFileBytes(run.paths.at({kVideo, 0})), reference);
  }
}

// An AV1 record without its sequence header: the file waits for the first key frame's.
TEST_F(EnhancedWriters, Av1WithoutConfigurationObusTakesTheKeyFramesSize) {
  MediaSource source = Video(VideoSource::kAv1);
  source.configuration.resize(4);
  const TrackRun run = Write(VideoTags(source, kAv01, VideoWrap::kCodedFrames), "av1-bare");
  ExpectVideoLikeSource(run.paths.at({kVideo, 0}), source);
}

TEST_F(EnhancedWriters, OpusInOggWithTheSourcesHeaderAndGranules) {
  for (const AudioSource which : {AudioSource::kOpus, AudioSource::kOpusSurround}) {
    const MediaSource& source = Audio(which);
    SCOPED_TRACE(source.file);
    const TrackRun run = Write(AudioTags(source, kOpus), "opus-" + std::to_string(int(which)));
    const std::string file = run.paths.at({kAudio, 0});
    ExpectSamePackets(ReadMediaStream(file, 'a'), source.stream, false);

    // The pages: the ID header as the sequence start has it and the comment header alone on
    // theirs, then the packets, each page's granule position the samples of the packets that end
    // on it and before.
    const std::vector<OggPage> pages = ReadOggPages(ReadFileBytes(file));
    ASSERT_GE(pages.size(), 3u);
    ASSERT_EQ(pages[0].packets.size(), 1u);
    EXPECT_EQ(pages[0].packets[0], source.configuration);
    EXPECT_EQ(pages[0].flags, 0x02);
    EXPECT_EQ(pages[0].granule, 0);
    ASSERT_EQ(pages[1].packets.size(), 1u);
    EXPECT_EQ(Bytes(pages[1].packets[0].begin(), pages[1].packets[0].begin() + 8),
              (Bytes{'O', 'p', 'u', 's', 'T', 'a', 'g', 's'}));
    std::int64_t samples = 0;
    std::size_t packet = 0;
    for (std::size_t i = 2; i < pages.size(); ++i) {
      for (const Bytes& data : pages[i].packets) {
        ASSERT_LT(packet, source.stream.packets.size());
        EXPECT_EQ(data, source.stream.packets[packet++].data);
        samples += opus::PacketSamples(data).value_or(0);
      }
      EXPECT_EQ(pages[i].granule, samples) << "page " << i;
      EXPECT_EQ(pages[i].sequence, i);
    }
    EXPECT_EQ(packet, source.stream.packets.size());
    EXPECT_EQ(pages.back().flags & 0x04, 0x04);

    // The same samples as the source up to its end (FLV carries no end trim).
    const std::string decoded = DecodedSamples(file);
    const std::string expected = DecodedSamples(source.file);
    ASSERT_GE(decoded.size(), expected.size());
    EXPECT_TRUE(decoded.compare(0, expected.size(), expected) == 0);
  }
}

// A sequence start that is empty: an ID header made from the channel facts, without pre-skip,
// so the samples are the source's behind its pre-skip.
TEST_F(EnhancedWriters, OpusWithoutSequenceStartGetsAHeaderMadeUp) {
  MediaSource source = Audio(AudioSource::kOpus);
  source.configuration.clear();
  const TrackRun run = Write(AudioTags(source, kOpus), "opus-made-up");
  const std::string file = run.paths.at({kAudio, 0});
  ExpectSamePackets(ReadMediaStream(file, 'a'), source.stream, false);
  const std::vector<OggPage> pages = ReadOggPages(ReadFileBytes(file));
  ASSERT_FALSE(pages.empty());
  const auto header = opus::ParseIdHeader(pages[0].packets.at(0));
  ASSERT_TRUE(header);
  EXPECT_EQ(header->channels, 2);
  EXPECT_EQ(header->preSkip, 0);
  const std::size_t preSkipBytes = 312 * 2 * 2;
  const std::string decoded = DecodedSamples(file);
  const std::string expected = DecodedSamples(Audio(AudioSource::kOpus).file);
  ASSERT_GE(decoded.size(), preSkipBytes + expected.size());
  EXPECT_TRUE(decoded.compare(preSkipBytes, expected.size(), expected) == 0);
}

TEST_F(EnhancedWriters, FlacFileOfTheSourcesFrames) {
  const MediaSource& source = Audio(AudioSource::kFlac);
  const TrackRun run = Write(AudioTags(source, kFlac), "flac");
  const std::string file = run.paths.at({kAudio, 0});
  const ProcessResult test = RunProcess({"flac", "-t", "-s", file});
  EXPECT_EQ(test.status, 0) << test.err;
  const Bytes bytes = ReadFileBytes(file);
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 42), source.configuration);
  ExpectSamePackets(ReadMediaStream(file, 'a'), source.stream, false);
  EXPECT_EQ(DecodedSamples(file), DecodedSamples(source.file));
}

TEST_F(EnhancedWriters, Ac3AndEac3AreTheRawStreams) {
  for (const auto& [which, fourCc, name] :
       {std::tuple{AudioSource::kAc3, FourCcOf("ac-3"), "audio.ac3"},
        std::tuple{AudioSource::kEac3, FourCcOf("ec-3"), "audio.eac3"}}) {
    const MediaSource& source = Audio(which);
    const TrackRun run = Write(AudioTags(source, fourCc), name);
    EXPECT_EQ(run.paths.at({kAudio, 0}), dir / (std::string(name) + "/" + name));
    EXPECT_EQ(ReadFileBytes(run.paths.at({kAudio, 0})), ReadFileBytes(source.file));
  }
}

// Two HEVC tracks (many tracks of one codec) and Opus beside FLAC (many tracks of many codecs),
// every tag with a ModEx prefix: a file per track, each the same as its source.
TEST_F(EnhancedWriters, MultitrackFilesGiveAFilePerTrack) {
  const MediaSource& hevc = Video(VideoSource::kHevc);
  const std::string second = dir / "second.mp4";
  Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=176x100:rate=25:duration=1", "-pix_fmt", "yuv420p",
          "-c:v", "libx265", "-x265-params", "log-level=error:keyint=12:scenecut=0:bframes=0",
          second});
  MediaSource other{second, ReadMediaStream(second, 'v'), {}};
  other.configuration = other.stream.extradata;
  ASSERT_EQ(other.stream.packets.size(), hevc.stream.packets.size());
  const std::vector<ModExPrefix> modEx = {NanosecondOffset(250000)};

  std::vector<FlvTag> tags;
  tags.push_back(
      {kVideo, 0,
       EnhancedVideoMultitrack(1, Multitrack::kManyTracks, 0, kHvc1,
                               {{0, 0, hevc.configuration}, {1, 0, other.configuration}}, modEx)});
  const MediaSource& opus = Audio(AudioSource::kOpus);
  const MediaSource& flac = Audio(AudioSource::kFlac);
  tags.push_back({kAudio, 0,
                  EnhancedAudioMultitrack(
                      Multitrack::kManyTracksManyCodecs, 0, 0,
                      {{0, kOpus, opus.configuration}, {1, kFlac, flac.configuration}}, modEx)});
  for (std::size_t i = 0; i < hevc.stream.packets.size(); ++i) {
    const MediaPacket& a = hevc.stream.packets[i];
    const MediaPacket& b = other.stream.packets[i];
    ASSERT_EQ(a.key, b.key) << i;
    tags.push_back({kVideo, static_cast<std::int32_t>(a.dtsMs),
                    EnhancedVideoMultitrack(a.key ? 1 : 2, Multitrack::kManyTracks, 1, kHvc1,
                                            {{0, 0, WithCompositionTime(0, a.data)},
                                             {1, 0, WithCompositionTime(0, b.data)}},
                                            modEx)});
  }
  const std::size_t audioPackets = std::max(opus.stream.packets.size(), flac.stream.packets.size());
  for (std::size_t i = 0; i < audioPackets; ++i) {
    std::vector<TrackPart> parts;
    if (i < opus.stream.packets.size()) {
      parts.push_back({0, kOpus, opus.stream.packets[i].data});
    }
    if (i < flac.stream.packets.size()) {
      parts.push_back({1, kFlac, flac.stream.packets[i].data});
    }
    tags.push_back(
        {kAudio, static_cast<std::int32_t>(i * 20),
         EnhancedAudioMultitrack(Multitrack::kManyTracksManyCodecs, 1, 0, parts, modEx)});
  }
  const TrackRun run = Write(tags, "multitrack");
  ASSERT_EQ(run.paths.size(), 4u);
  EXPECT_EQ(run.paths.at({kVideo, 1}), dir / "multitrack/video.track1.mp4");
  EXPECT_EQ(run.paths.at({kAudio, 1}), dir / "multitrack/audio.track1.flac");
  ExpectVideoLikeSource(run.paths.at({kVideo, 0}), hevc);
  ExpectVideoLikeSource(run.paths.at({kVideo, 1}), other);
  ExpectSamePackets(ReadMediaStream(run.paths.at({kAudio, 0}), 'a'), opus.stream, false);
  ExpectSamePackets(ReadMediaStream(run.paths.at({kAudio, 1}), 'a'), flac.stream, false);
  EXPECT_EQ(RunProcess({"flac", "-t", "-s", run.paths.at({kAudio, 1})}).status, 0);
}

// Frames cut short, or damaged, are left out (an MP4 sample holds whole NAL units or OBUs, a
// FLAC or AC-3 frame its CRC); the files hold the others and stay valid.
TEST_F(EnhancedWriters, DamagedFramesAreLeftOut) {
  const struct {
    const char* name;
    std::vector<FlvTag> tags;
    char kind;
    std::uint32_t fourCc;
  } cases[] = {
      {"hevc", VideoTags(Video(VideoSource::kHevc), kHvc1, VideoWrap::kCodedFrames), 'v', kHvc1},
      {"av1", VideoTags(Video(VideoSource::kAv1), kAv01, VideoWrap::kCodedFrames), 'v', kAv01},
      {"flac", AudioTags(Audio(AudioSource::kFlac), kFlac), 'a', kFlac},
      {"ac3", AudioTags(Audio(AudioSource::kAc3), FourCcOf("ac-3")), 'a', 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<FlvTag> tags = c.tags;
    // The third frame's tag cut short by 3 bytes; of audio, a byte of the fifth changed (which
    // its CRC tells; a changed byte of a video frame passes as long as its lengths are right).
    const std::size_t first = c.kind == 'v' || c.fourCc == kFlac ? 1 : 0;
    tags[first + 2].body.resize(tags[first + 2].body.size() - 3);
    if (c.kind == 'a') {
      tags[first + 4].body[tags[first + 4].body.size() - 5] ^= 0x40;
    }
    const std::string folder = dir / c.name;
    std::filesystem::create_directories(folder);
    const TrackRun run = WriteTracks(FlvFile(tags), platform::SystemFiles(), folder + "/");
    const int damaged = c.kind == 'v' ? 1 : 2;
    EXPECT_EQ(run.framesDropped, damaged);
    const std::string file = run.paths.begin()->second;
    const MediaStream written = ReadMediaStream(file, c.kind);
    const std::size_t sourceFrames =
        tags.size() - first - (c.kind == 'v' ? 1 : 0);  // less the sequence end
    EXPECT_EQ(written.packets.size(), sourceFrames - static_cast<std::size_t>(damaged));
    const ProcessResult decode =
        RunProcess({"ffmpeg", "-v", "error", "-nostdin", "-i", file, "-f", "null", "-"});
    EXPECT_EQ(decode.status, 0) << decode.err;
  }
}

// A writer that no configuration opened takes no frame, and makes no file; one whose record
// gives no picture size makes none until a key frame gives it.
TEST(VideoWriter, NoFileBeforeItsConfigurationAndSize) {
  platform::MemoryFileSystem files;
  files.AddFolder("/out/");
  const Bytes frame = {0, 0, 0, 2, 0x26, 0x01};
  WriterUnderTest unopened(files, "/out/", OutputKind::kMp4, "video.mp4", LinkedMuxerSettings());
  EXPECT_EQ(unopened.writer().Write({frame, 0, 0, true, nullptr}), FrameResult::kDropped);
  unopened.writer().Finish();

  WriterUnderTest vp8(files, "/out/", OutputKind::kWebm, "video.webm", LinkedMuxerSettings());
  const std::optional<VideoStream> stream = ReadVideoStream(mp4::VideoCodec::kVp8, {});
  ASSERT_TRUE(stream);
  StreamParameters parameters;
  parameters.video = &*stream;
  vp8.writer().Open(parameters);
  EXPECT_EQ(vp8.writer().Write({Bytes{0x31, 0, 0, 1}, 0, 0, false, nullptr}),
            FrameResult::kDropped);  // an inter frame states no size
  vp8.writer().Finish();
  EXPECT_EQ(files.Paths(), std::vector<std::string>{});
  EXPECT_EQ(unopened.messages(), std::vector<Message>{});
  EXPECT_EQ(files.OpenHandleCount(), 0);
}

// A configuration that the file cannot take in its middle stops the writer with its message, once:
// Opus of another channel layout, FLAC of another channel count, any change of a video.mp4 or
// video.webm stream (named by its codec).
TEST(EnhancedWriterMessages, AConfigurationChangeIsToldOnceWithTheFileAndCodec) {
  // A STREAMINFO block of 44.1 kHz, 16 bits, stereo (byte 12: channels - 1 in bits 3 to 1).
  Bytes stereoInfo = {0x10, 0x00, 0x10, 0x00, 0, 0, 0, 0, 0, 0, 0x0A, 0xC4, 0x42, 0xF0};
  stereoInfo.resize(34);
  Bytes monoInfo = stereoInfo;
  monoInfo[12] = 0x40;
  const Bytes stereoOpus = opus::WriteIdHeader(*opus::MakeIdHeader(2));
  const Bytes monoOpus = opus::WriteIdHeader(*opus::MakeIdHeader(1));
  // A VP8 key frame of 16x16: the frame tag, the start code, the width and the height.
  const Bytes vp8KeyFrame = {0x10, 0x02, 0x00, 0x9D, 0x01, 0x2A, 0x10, 0x00, 0x10, 0x00};
  const std::optional<VideoStream> vp8 = ReadVideoStream(mp4::VideoCodec::kVp8, {});
  ASSERT_TRUE(vp8);

  struct Case {
    OutputKind kind;
    const char* file;
    Bytes first;
    Bytes next;
    const char* text;
  };
  const Case cases[] = {
      {OutputKind::kOpus, "audio.opus", stereoOpus, monoOpus,
       "The Opus configuration of the FLV file changes in the middle of the audio.\r\nThe audio "
       "file /out/audio.opus holds the frames before the change; the remaining audio frames are "
       "not extracted."},
      {OutputKind::kFlac, "audio.flac", stereoInfo, monoInfo,
       "The FLAC configuration of the FLV file changes in the middle of the audio.\r\nThe audio "
       "file /out/audio.flac holds the frames before the change; the remaining audio frames are "
       "not extracted."},
      {OutputKind::kWebm,
       "video.webm",
       {},
       {},
       "The VP8 configuration of the FLV file changes in the middle of the video.\r\nThe video "
       "file /out/video.webm holds the frames before the change; the remaining video frames are "
       "not extracted."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    platform::MemoryFileSystem files;
    files.AddFolder("/out/");
    WriterUnderTest under(files, "/out/", c.kind, c.file, LinkedMuxerSettings());
    StreamParameters first;
    first.configuration = c.first;
    first.video = c.kind == OutputKind::kWebm ? &*vp8 : nullptr;
    under.writer().Open(first);
    if (c.kind == OutputKind::kWebm) {
      EXPECT_EQ(under.writer().Write({vp8KeyFrame, 0, 0, true, nullptr}), FrameResult::kWritten);
    }
    StreamParameters next;
    next.configuration = c.next;
    next.video = first.video;
    under.writer().ChangeConfiguration(next);
    under.writer().ChangeConfiguration(next);  // told once
    under.writer().Finish();
    const Message expected{c.text, "Warning", MessageIcon::kExclamation, MessageButtons::kOk};
    EXPECT_EQ(under.messages(), std::vector<Message>{expected});
    EXPECT_TRUE(under.section().Failed());
  }
}

}  // namespace
}  // namespace tunelift::testing

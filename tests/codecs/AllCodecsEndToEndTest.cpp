// tunelift-extract --all-codecs on FLV files of H.264 and AAC: ffmpeg-made files at several
// sample rates and channel counts, the video starting at 0 and later; then the odd streams that
// real and hostile files hold, built from the tags of a real one.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "codecs/AacConfig.h"
#include "tests/codecs/CodecFiles.h"
#include "tests/support/Json.h"
#include "tests/support/Workspace.h"

namespace tunelift::testing {
namespace {

namespace fs = std::filesystem;

ProcessResult Extract(const std::vector<std::string>& options, const std::string& flv,
                      const std::string& folder) {
  std::vector<std::string> argv = {TUNELIFT_EXTRACT, "-q", "-y", "--json"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(flv);
  argv.push_back(folder);
  return RunProcess(argv);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

// The checksum of every decoded frame of `map`, every frame kept (frames with equal
// presentation times too).
std::vector<std::string> Checksums(const std::string& file, const std::string& map) {
  const ProcessResult result = RunProcess({"ffmpeg", "-v", "error", "-nostdin", "-i", file, "-map",
                                           map, "-fps_mode", "passthrough", "-f", "framemd5", "-"});
  EXPECT_EQ(result.status, 0) << result.err;
  std::vector<std::string> sums;
  for (const std::string& line : Lines(result.out)) {
    if (!line.empty() && line[0] != '#') {
      sums.push_back(line.substr(line.rfind(',') + 1));
    }
  }
  return sums;
}

// ffprobe's packet times of the video, in milliseconds, and whether it read the file cleanly.
std::vector<std::int64_t> VideoPacketTimes(const std::string& file, const std::string& entry) {
  const ProcessResult result =
      RunProcess({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                  "packet=" + entry + "_time", "-of", "csv=p=0", file});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "") << file;
  std::vector<std::int64_t> times;
  for (const std::string& line : Lines(result.out)) {
    times.push_back(std::llround(std::stod(line) * 1000));
  }
  return times;
}

// ffprobe's start of the video stream and the times of its first three packets: where the file's
// edit list starts the video, and how its decoding times stand against it.
std::vector<std::string> StartTimes(const std::string& file) {
  const ProcessResult stream =
      RunProcess({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                  "stream=start_time", "-of", "csv=p=0", file});
  const ProcessResult packets =
      RunProcess({"ffprobe", "-v", "error", "-select_streams", "v", "-read_intervals", "%+#3",
                  "-show_entries", "packet=pts_time,dts_time", "-of", "csv=p=0", file});
  EXPECT_EQ(stream.status, 0);
  std::vector<std::string> times = Lines(stream.out);
  for (const std::string& line : Lines(packets.out)) {
    times.push_back(line);
  }
  return times;
}

std::int64_t Span(std::vector<std::int64_t> times) {
  if (times.empty()) {
    return -1;
  }
  const auto [low, high] = std::minmax_element(times.begin(), times.end());
  return *high - *low;
}

struct SourceCase {
  const char* name;
  const char* sampleRate;
  const char* channels;
  const char* videoStart;  // seconds
  const char* caption;     // the audio format caption
  friend void PrintTo(const SourceCase& c, std::ostream* out) { *out << c.name; }
};

class AllCodecsEndToEnd : public ::testing::TestWithParam<SourceCase> {
 protected:
  TempDir dir;
};

TEST_P(AllCodecsEndToEnd, TheSameFramesAsTheSource) {
  const SourceCase& c = GetParam();
  const std::string flv = dir / "in.flv";
  Ffmpeg({"-itsoffset", c.videoStart,
          "-f",         "lavfi",
          "-i",         "testsrc=size=320x180:rate=25:duration=2",
          "-f",         "lavfi",
          "-i",         std::string("sine=frequency=440:duration=2:sample_rate=") + c.sampleRate,
          "-ac",        c.channels,
          "-c:v",       "libx264",
          "-bf",        "2",
          "-g",         "12",
          "-c:a",       "aac",
          flv});
  const ProcessResult result =
      Extract({"--all-codecs", "--video", "--timestamps"}, flv, dir.path());
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(JsonValue(result.out, "audioCodec"), "\"AAC\"");
  EXPECT_EQ(JsonValue(result.out, "audioFormat"), Json(c.caption).dump());
  EXPECT_EQ(JsonValue(result.out, "videoCodec"), "\"H.264\"");
  EXPECT_EQ(JsonValue(result.out, "videoFormat"), "\"320x180\"");
  EXPECT_FALSE(fs::exists(dir / "audio.mp3"));
  EXPECT_FALSE(fs::exists(dir / "video.avi"));

  // The audio is ffmpeg's own ADTS stream copy, byte for byte; the video decodes to the same
  // frames, and its packets span the same time as the tags.
  Ffmpeg({"-i", flv, "-map", "0:a", "-c:a", "copy", "-f", "adts", dir / "ffmpeg.aac"});
  EXPECT_EQ(ReadFileBytes(dir / "audio.aac"), ReadFileBytes(dir / "ffmpeg.aac"));
  const std::vector<std::string> frames = Checksums(dir / "video.mp4", "0:v");
  EXPECT_EQ(frames.size(), 50u);
  EXPECT_EQ(frames, Checksums(flv, "0:v"));
  EXPECT_EQ(Checksums(dir / "audio.aac", "0:a"), Checksums(flv, "0:a"));
  for (const char* entry : {"pts", "dts"}) {
    EXPECT_EQ(Span(VideoPacketTimes(dir / "video.mp4", entry)), Span(VideoPacketTimes(flv, entry)))
        << entry;
  }
  // The frame counts and timecodes as for any video.
  const std::vector<std::string> flags =
      Lines(RunProcess({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                        "packet=flags", "-of", "csv=p=0", flv})
                .out);
  const auto keys = std::count_if(flags.begin(), flags.end(),
                                  [](const std::string& f) { return f.find('K') == 0; });
  EXPECT_EQ(JsonValue(result.out, "videoFrames"),
            Json(std::to_string(keys) + " K, " + std::to_string(50 - keys) + " I").dump());
  // The header line, then one line for each of the 50 frames (not the sequence header, not the
  // end of the sequence), each with its own tag's time in file order.
  const Bytes times = ReadFileBytes(dir / "timestamps.txt");
  std::vector<std::string> expected = {"# timecode format v2\r"};
  for (const FlvTag& tag : ReadFlvTags(ReadFileBytes(flv))) {
    if (tag.type == 9 && tag.body.size() > 1 && tag.body[1] == 1) {
      expected.push_back(std::to_string(tag.timestamp) + "\r");
    }
  }
  EXPECT_EQ(Lines(std::string(times.begin(), times.end())), expected);
  EXPECT_EQ(expected.size(), 51u);

  // The timeline of ffmpeg's own copy: where the video starts, and its edit list.
  Ffmpeg({"-i", flv, "-map", "0:v", "-c", "copy", dir / "ffmpeg.mp4"});
  EXPECT_EQ(StartTimes(dir / "video.mp4"), StartTimes(dir / "ffmpeg.mp4"));
}

INSTANTIATE_TEST_SUITE_P(
    Sources, AllCodecsEndToEnd,
    ::testing::Values(SourceCase{"Mono22k", "22050", "1", "0", "22.050 Hz, Mono"},
                      SourceCase{"Stereo44k", "44100", "2", "0", "44.100 Hz, Stereo"},
                      SourceCase{"Stereo48kLate", "48000", "2", "0.48", "48.000 Hz, Stereo"},
                      SourceCase{"Mono44kLate", "44100", "1", "1.2", "44.100 Hz, Mono"}),
    [](const auto& info) { return std::string(info.param.name); });

// The odd streams: the tags of one real file, rearranged.
class OddStreams : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    const std::string flv = *dir_ / "source.flv";
    Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=1.6", "-f", "lavfi", "-i",
            "sine=duration=1.6", "-c:v", "libx264", "-bf", "2", "-g", "10", "-c:a", "aac", flv});
    tags_ = new std::vector<FlvTag>(ReadFlvTags(ReadFileBytes(flv)));
    const std::string other = *dir_ / "other.flv";
    Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25:duration=0.2", "-c:v", "libx264",
            "-an", other});
    for (const FlvTag& tag : ReadFlvTags(ReadFileBytes(other))) {
      if (tag.type == 9 && tag.body.size() > 1 && tag.body[1] == 0) {
        otherHeader_ = new Bytes(tag.body);
      }
    }
  }
  static void TearDownTestSuite() {
    delete dir_;
    delete tags_;
    delete otherHeader_;
  }

  static bool IsHeader(const FlvTag& tag) { return tag.body.size() > 1 && tag.body[1] == 0; }

  // An FLV file of `tags`.
  static Bytes FlvOf(const std::vector<FlvTag>& tags,
                     BackPointers backPointers = BackPointers::kKept) {
    FlvBuilder flv;
    flv.SizeFields(backPointers);
    for (const FlvTag& tag : tags) {
      flv.Tag(tag.type, tag.timestamp, tag.body);
    }
    return flv.bytes();
  }

  struct Run {
    ProcessResult result;
    std::string folder;
  };
  Run ExtractTags(const std::vector<FlvTag>& tags, const std::string& name) {
    const std::string folder = dir / name;
    fs::create_directories(folder);
    WriteFileBytes(folder + ".flv", FlvOf(tags));
    return {Extract({"--all-codecs", "--video"}, folder + ".flv", folder), folder};
  }

  // The frames that the run's note `id` says were left out (0 without the note; by default the
  // H.264 frames before the first key frame), after checking that the note is on standard error
  // as well.
  static int FramesLeftOut(const ProcessResult& result,
                           const std::string& id = "frames-before-key-frame") {
    const Json json = ParseJson(result.out);
    for (const Json& note : json["notes"]) {
      if (note["id"] == id) {
        const std::string text = note["text"].get<std::string>();
        EXPECT_NE(result.err.find("note: " + text + "\n"), std::string::npos) << result.err;
        return std::stoi(text);
      }
    }
    return 0;
  }

  TempDir dir;
  static TempDir* dir_;
  static std::vector<FlvTag>* tags_;
  static Bytes* otherHeader_;
};

TempDir* OddStreams::dir_ = nullptr;
std::vector<FlvTag>* OddStreams::tags_ = nullptr;
Bytes* OddStreams::otherHeader_ = nullptr;

TEST_F(OddStreams, TagsThatAreNoFramesAreLeftOut) {
  const Run plain = ExtractTags(*tags_, "plain");
  ASSERT_EQ(plain.result.status, 0) << plain.result.err;
  const Bytes mp4 = ReadFileBytes(plain.folder + "/video.mp4");
  const Bytes aac = ReadFileBytes(plain.folder + "/audio.aac");
  ExpectValidMp4(plain.folder + "/video.mp4", 40);

  // Frames before the sequence headers, empty tags and frames, a sequence header repeated,
  // the end of the sequence: the same video.mp4 (an H.264 frame before the configuration cannot
  // be decoded), and audio.aac with the AAC frame before the configuration.
  std::vector<FlvTag> odd;
  FlvTag lateVideo, lateAudio;
  for (const FlvTag& tag : *tags_) {
    if (tag.type == 9 && !IsHeader(tag) && lateVideo.body.empty()) {
      lateVideo = tag;
    }
    if (tag.type == 8 && !IsHeader(tag) && lateAudio.body.empty()) {
      lateAudio = tag;
    }
  }
  // (At the times of the first frames: where a stream starts stays where it was.)
  odd.push_back({9, lateVideo.timestamp, lateVideo.body});
  odd.push_back({8, lateAudio.timestamp, lateAudio.body});
  for (const FlvTag& tag : *tags_) {
    odd.push_back(tag);
    if (IsHeader(tag)) {
      odd.push_back(tag);  // the same configuration again
      odd.push_back({tag.type, tag.timestamp, {}});
      odd.push_back({tag.type, tag.timestamp, Bytes(tag.body.begin(), tag.body.begin() + 2)});
    }
  }
  odd.push_back({9, 2000, {0x17, 0x02, 0, 0, 0}});  // the end of the sequence
  const Run run = ExtractTags(odd, "odd");
  EXPECT_EQ(run.result.status, 0) << run.result.err;
  EXPECT_EQ(JsonValue(run.result.out, "messages"), "[]");
  EXPECT_EQ(JsonValue(run.result.out, "videoFrames"), JsonValue(plain.result.out, "videoFrames"));
  EXPECT_EQ(ReadFileBytes(run.folder + "/video.mp4"), mp4);
  // The AAC frame before the sequence header is kept back and written with it: audio.aac
  // starts with it, then holds the stream's frames (that frame again first).
  ASSERT_GT(aac.size(), 7u);
  const std::size_t first =
      (std::size_t{aac[3]} & 0x3) << 11 | std::size_t{aac[4]} << 3 | aac[5] >> 5;
  Bytes withEarlyFrame(aac.begin(), aac.begin() + static_cast<std::ptrdiff_t>(first));
  withEarlyFrame.insert(withEarlyFrame.end(), aac.begin(), aac.end());
  EXPECT_EQ(ReadFileBytes(run.folder + "/audio.aac"), withEarlyFrame);
}

// Tags that hold nothing, at the edges of what a tag holds: an H.264 tag of its first byte only
// before the configuration (it has no packet type, and refuses nothing), an AAC frame of no bytes
// (no ADTS frame: ffmpeg's copy leaves it out too) and an AAC tag of its first byte only. Neither
// file changes and no message comes; timestamps.txt keeps a line for the H.264 tag, as for a
// video tag with no body.
TEST_F(OddStreams, TagsThatHoldNothingChangeNoFile) {
  const auto extract = [this](const std::vector<FlvTag>& tags, const std::string& name) {
    const std::string folder = dir / name;
    fs::create_directories(folder);
    WriteFileBytes(folder + ".flv", FlvOf(tags));
    return std::make_pair(
        Extract({"--all-codecs", "--video", "--timestamps"}, folder + ".flv", folder), folder);
  };
  const auto [plain, plainFolder] = extract(*tags_, "plain");
  ASSERT_EQ(plain.status, 0) << plain.err;
  std::vector<FlvTag> odd;
  bool firstVideo = true;
  for (const FlvTag& tag : *tags_) {
    if (tag.type == 9 && firstVideo) {
      odd.push_back({9, tag.timestamp, {0x17}});
      firstVideo = false;
    }
    odd.push_back(tag);
    if (tag.type == 8 && IsHeader(tag)) {
      odd.push_back({8, tag.timestamp, {0xAF, 0x01}});
      odd.push_back({8, tag.timestamp, {0xAF}});
    }
  }
  const auto [run, folder] = extract(odd, "odd");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(JsonValue(run.out, "messages"), "[]");
  EXPECT_EQ(ReadFileBytes(folder + "/video.mp4"), ReadFileBytes(plainFolder + "/video.mp4"));
  EXPECT_EQ(ReadFileBytes(folder + "/audio.aac"), ReadFileBytes(plainFolder + "/audio.aac"));
  const Bytes plainTimes = ReadFileBytes(plainFolder + "/timestamps.txt");
  const Bytes times = ReadFileBytes(folder + "/timestamps.txt");
  EXPECT_EQ(std::count(times.begin(), times.end(), '\n'),
            std::count(plainTimes.begin(), plainTimes.end(), '\n') + 1);
}

// video.mp4 on ffmpeg's timeline: where its video starts, its edit list and its frames are
// those of `ffmpeg -i in.flv -map 0:v -c copy out.mp4`, also for a stream of B-frames alone,
// audio that starts before the video and a stream that starts in the middle of a group of
// pictures (its frames before the first key frame left out). A configuration that comes late,
// which ffmpeg's copy refuses, gives the frames of the source from the first key frame after it.
TEST_F(OddStreams, TheTimelineOfFfmpegsCopy) {
  const std::string mp3 = *dir_ / "mp3-first.flv";
  Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=1", "-f", "lavfi", "-i",
          "sine=duration=1", "-c:v", "libx264", "-bf", "2", "-g", "10", "-c:a", "libmp3lame", mp3});
  std::vector<FlvTag> videoOnly, lateConfiguration, midGop;
  int frames = 0;
  FlvTag header;
  for (const FlvTag& tag : *tags_) {
    if (tag.type != 9) {
      midGop.push_back(tag);
      lateConfiguration.push_back(tag);
      continue;
    }
    videoOnly.push_back(tag);
    if (IsHeader(tag)) {
      header = tag;
      midGop.push_back(tag);
      continue;
    }
    ++frames;
    if (frames > 3) {
      midGop.push_back(tag);  // the first key frame and two after it are gone
    }
    if (frames == 5) {
      lateConfiguration.push_back({9, tag.timestamp, header.body});
    }
    lateConfiguration.push_back(tag);
  }
  const struct {
    const char* name;
    Bytes flv;
    int leftOut;  // frames before the first key frame
  } cases[] = {
      {"B-frames alone", FlvOf(videoOnly), 0},
      {"MP3 first", ReadFileBytes(mp3), 0},
      {"middle of a group of pictures", FlvOf(midGop), 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = dir / c.name;
    fs::create_directories(folder);
    const std::string flv = folder + ".flv";
    WriteFileBytes(flv, c.flv);
    const ProcessResult result = Extract({"--all-codecs", "--video", "--no-audio"}, flv, folder);
    EXPECT_EQ(result.status, 0) << result.err;
    const std::string reference = folder + "/ffmpeg.mp4";
    Ffmpeg({"-i", flv, "-map", "0:v", "-c", "copy", reference});
    EXPECT_EQ(StartTimes(folder + "/video.mp4"), StartTimes(reference));
    const std::vector<std::string> sums = Checksums(folder + "/video.mp4", "0:v");
    EXPECT_EQ(sums, Checksums(reference, "0:v"));
    EXPECT_GE(sums.size(), 20u);
    // Frames left out are said in a note, not a message; the exit status stays 0.
    EXPECT_EQ(JsonValue(result.out, "messages"), "[]");
    EXPECT_EQ(FramesLeftOut(result), c.leftOut) << result.out;
  }

  const Run late = ExtractTags(lateConfiguration, "late");
  EXPECT_EQ(late.result.status, 0) << late.result.err;
  EXPECT_EQ(FramesLeftOut(late.result), 10);  // 4 before the configuration, 6 before the key
  const std::vector<std::string> source = Checksums(*dir_ / "source.flv", "0:v");
  ASSERT_EQ(source.size(), 40u);
  EXPECT_EQ(Checksums(late.folder + "/video.mp4", "0:v"),
            std::vector<std::string>(source.begin() + 10, source.end()));
}

TEST_F(OddStreams, AChangedConfigurationEndsTheVideoThere) {
  std::vector<FlvTag> changed;
  int frames = 0;
  for (const FlvTag& tag : *tags_) {
    if (tag.type == 9 && !IsHeader(tag) && ++frames == 21) {
      changed.push_back({9, tag.timestamp, *otherHeader_});
    }
    changed.push_back(tag);
  }
  const Run run = ExtractTags(changed, "changed");
  EXPECT_EQ(run.result.status, 3);
  EXPECT_NE(run.result.err.find("changes in the middle of the video"), std::string::npos)
      << run.result.err;
  ExpectValidMp4(run.folder + "/video.mp4", 20);
  EXPECT_EQ(JsonValue(run.result.out, "videoFormat"), "\"160x120\"");
}

TEST_F(OddStreams, OddTimesAndACutLastFrameStillGiveAValidFile) {
  // The first frames with negative composition offsets (presentation before decoding), and the
  // file cut in the middle of its last video frame, which is left out: an MP4 sample holds
  // whole NAL units.
  std::vector<FlvTag> odd = *tags_;
  int frames = 0;
  for (FlvTag& tag : odd) {
    if (tag.type == 9 && !IsHeader(tag) && ++frames <= 3) {
      tag.body[2] = tag.body[3] = tag.body[4] = 0xFF;  // -1 ms
    }
  }
  const std::string folder = dir / "cut";
  fs::create_directories(folder);
  // Cut through the last tag of the file, which the fixture makes the last video frame. (A file
  // that keeps back pointers would count the cut tag as damage and leave it out whole.)
  std::vector<FlvTag> ending = odd;
  while (ending.back().type != 9 || ending.back().body.size() < 40) {
    ending.pop_back();
  }
  Bytes cut = FlvOf(ending, BackPointers::kZero);
  cut.resize(cut.size() - 4 - ending.back().body.size() / 2);
  WriteFileBytes(folder + ".flv", cut);
  const ProcessResult result = Extract({"--all-codecs", "--video"}, folder + ".flv", folder);
  EXPECT_EQ(result.status, 0) << result.err;
  ExpectValidMp4(folder + "/video.mp4", 39);
  EXPECT_FALSE(Checksums(folder + "/video.mp4", "0:v").empty());
}

// The MP4 muxer writes beside the run; a file size limit that cuts video.mp4 is reported for
// it all the same, the run's other files are whole and the exit status says that one is not.
TEST_F(OddStreams, AFileSizeLimitThatCutsTheMp4IsReported) {
  const std::vector<std::string> options = {"--all-codecs", "--video", "--timestamps",
                                            "--no-audio"};
  const std::string input = dir / "limited.flv";
  WriteFileBytes(input, FlvOf(*tags_));
  fs::create_directories(dir / "whole");
  const ProcessResult whole = Extract(options, input, dir / "whole");
  ASSERT_EQ(whole.status, 0) << whole.err;
  constexpr std::uint64_t kLimit = 6000;  // past the timecodes, in the video's media data
  ASSERT_GT(fs::file_size(dir / "whole/video.mp4"), 2 * kLimit);

  const std::string folder = dir / "limited";
  fs::create_directories(folder);
  std::vector<std::string> argv = {
      "prlimit", "--fsize=" + std::to_string(kLimit), "--", TUNELIFT_EXTRACT, "-q", "--json"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.insert(argv.end(), {input, folder});
  const ProcessResult result = RunProcess(argv);
  if (result.status == 127 || result.err.find("prlimit:") == 0) {
    GTEST_SKIP() << "prlimit cannot run here: " << result.err;
  }
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.err, "Error: The video file " + folder +
                            "/video.mp4 could not be written completely.\nThe application will "
                            "switch to Dummy mode for the video section.\n");
  EXPECT_EQ(JsonValue(result.out, "videoFrames"), JsonValue(whole.out, "videoFrames"));
  EXPECT_EQ(ReadFileBytes(folder + "/timestamps.txt"), ReadFileBytes(dir / "whole/timestamps.txt"));
  EXPECT_LE(fs::file_size(folder + "/video.mp4"), kLimit);
}

TEST_F(OddStreams, AStreamWithoutConfigurationIsRefused) {
  std::vector<FlvTag> bare;
  for (const FlvTag& tag : *tags_) {
    if (!IsHeader(tag)) {
      bare.push_back(tag);
    } else {
      FlvTag damaged = tag;
      damaged.body.resize(tag.type == 9 ? 7 : 2);  // a record and a config cut short
      bare.push_back(damaged);
    }
  }
  const Run run = ExtractTags(bare, "bare");
  EXPECT_EQ(run.result.status, 3) << run.result.err;  // both sections refused
  EXPECT_NE(run.result.err.find("The H.264 video of this FLV file has no usable configuration"),
            std::string::npos)
      << run.result.err;
  EXPECT_NE(run.result.err.find("The AAC audio of this FLV file has no usable configuration"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(run.folder + "/video.mp4"));
  EXPECT_FALSE(fs::exists(run.folder + "/audio.aac"));
}

TEST_F(OddStreams, TheFileStartsWhereTheTagsStart) {
  // A file cut from a long recording: its tags start an hour in. The MP4 starts at its first
  // frame all the same, as ffmpeg's stream copy does; the gap between audio and video stays.
  std::vector<FlvTag> later = *tags_;
  for (FlvTag& tag : later) {
    tag.timestamp += 3'600'000;
  }
  const Run plain = ExtractTags(*tags_, "from-zero");
  const Run run = ExtractTags(later, "an-hour-in");
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  EXPECT_EQ(ReadFileBytes(run.folder + "/video.mp4"), ReadFileBytes(plain.folder + "/video.mp4"));
}

TEST_F(OddStreams, WithoutTheFlagNothingChanges) {
  fs::create_directories(dir / "plain");
  WriteFileBytes(dir / "plain.flv", FlvOf(*tags_));
  const ProcessResult result = Extract({"--video"}, dir / "plain.flv", dir / "plain");
  EXPECT_EQ(result.status, 3);  // both sections refused
  EXPECT_EQ(JsonValue(result.out, "audioCodec"), "\"Unknown [10]\"");
  EXPECT_EQ(JsonValue(result.out, "videoCodec"), "\"\"");
  EXPECT_NE(result.err.find("The audio track is not MP3"), std::string::npos);
  EXPECT_NE(result.err.find("The video format of this FLV file is not supported"),
            std::string::npos);
  EXPECT_TRUE(fs::is_empty(dir / "plain"));
}

// A program without its MP4 plugin (copied away from it) cannot make video.mp4: it says so, and
// leaves no empty video.mp4 behind, whether the muxer would have worked inline (one processor),
// on its own thread, or staged in archive mode. The other sections are written as usual.
TEST_F(OddStreams, WithoutItsPluginNoEmptyMp4IsLeft) {
  const std::string program = dir / "alone/tunelift-extract";
  fs::create_directories(dir / "alone");
  fs::copy_file(TUNELIFT_EXTRACT, program);
  WriteFileBytes(dir / "clip.flv", FlvOf(*tags_));
  struct Case {
    const char* name;
    std::vector<std::string> before;  // a command that runs the program
    bool archive;
  };
  const Case cases[] = {
      {"thread", {}, false}, {"inline", {"taskset", "-c", "0"}, false}, {"archive", {}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = dir / c.name;
    fs::create_directories(out);
    std::vector<std::string> argv = c.before;
    argv.insert(argv.end(), {program, "-q", "--json", "--all-codecs", "--video", "--timestamps"});
    if (c.archive) {
      argv.insert(argv.end(), {"-o", out, dir / "clip.flv"});
    } else {
      argv.insert(argv.end(), {dir / "clip.flv", out});
    }
    const ProcessResult result = RunProcess(argv);
    const std::string folder = c.archive ? out + "/clip" : out;
    EXPECT_EQ(result.status, 3) << result.err;
    // No frame is counted for a file that was never started, whether the muxer has a thread of
    // its own or not.
    EXPECT_EQ(JsonValue(result.out, "videoFrames"), Json("").dump()) << result.out;
    EXPECT_NE(result.err.find("tunelift-extract: the MP4 writer could not be loaded"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("The video file " + folder + "/video.mp4 could not be written"),
              std::string::npos)
        << result.err;
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
      names.push_back(entry.path().filename());
    }
    std::sort(names.begin(), names.end());
    // In archive mode the manifest proves the two outputs that were written, each by itself.
    std::vector<std::string> expected{"audio.aac", "timestamps.txt"};
    if (c.archive) {
      expected.insert(expected.begin(), ".tunelift.json");
    }
    EXPECT_EQ(names, expected);
  }
}

// Video info and command frames (frame type 5) in an H.264 file: no frames. video.mp4 is
// ffmpeg's copy of the file without them (ffmpeg's reader skips them too), also when the first
// one, 0x57 0x00, comes before the sequence header, where it would read as one.
TEST_F(OddStreams, CommandFramesAreNoFrames) {
  std::vector<FlvTag> commanded = {{9, 0, {0x57, 0x00}}};
  int frames = 0;
  for (const FlvTag& tag : *tags_) {
    commanded.push_back(tag);
    if (tag.type == 9 && !IsHeader(tag) && ++frames % 5 == 0) {
      commanded.push_back({9, tag.timestamp + 1, {0x57, static_cast<std::uint8_t>(frames % 2)}});
    }
  }
  const std::vector<std::string> options = {"--all-codecs", "--video", "--timestamps"};
  std::map<std::string, ProcessResult> results;
  for (const auto& [name, tags] :
       {std::pair{std::string("plain"), *tags_}, std::pair{std::string("commanded"), commanded}}) {
    fs::create_directories(dir / name);
    WriteFileBytes(dir / (name + ".flv"), FlvOf(tags));
    results[name] = Extract(options, dir / (name + ".flv"), dir / name);
    ASSERT_EQ(results[name].status, 0) << results[name].err;
    EXPECT_EQ(JsonValue(results[name].out, "messages"), "[]");
  }
  for (const char* file : {"video.mp4", "audio.aac", "timestamps.txt"}) {
    EXPECT_EQ(ReadFileBytes(dir / "commanded/" + file), ReadFileBytes(dir / "plain/" + file))
        << file;
  }
  EXPECT_EQ(JsonValue(results["commanded"].out, "videoFrames"),
            JsonValue(results["plain"].out, "videoFrames"));
  const std::string reference = dir / "ffmpeg.mp4";
  Ffmpeg({"-i", dir / "plain.flv", "-map", "0:v", "-c", "copy", reference});
  const std::string ours = dir / "commanded/video.mp4";
  EXPECT_EQ(StartTimes(ours), StartTimes(reference));
  EXPECT_EQ(Checksums(ours, "0:v"), Checksums(reference, "0:v"));
  EXPECT_EQ(VideoPacketTimes(ours, "pts"), VideoPacketTimes(reference, "pts"));
  EXPECT_EQ(VideoPacketTimes(ours, "dts"), VideoPacketTimes(reference, "dts"));
}

// AAC frames before the stream's configuration (the sequence header behind the 20th frame) are
// kept back and written with it: audio.aac is ffmpeg's ADTS copy of the same file, byte for
// byte, and stays in step with video.mp4; --info says so.
TEST_F(OddStreams, AacFramesBeforeTheConfigurationAreWrittenWithIt) {
  std::vector<FlvTag> late;
  FlvTag header;
  int frames = 0;
  for (const FlvTag& tag : *tags_) {
    if (tag.type == 8 && IsHeader(tag)) {
      header = tag;
      continue;
    }
    late.push_back(tag);
    if (tag.type == 8 && ++frames == 20) {
      late.push_back(header);
    }
  }
  ASSERT_GT(frames, 40);
  const Run plain = ExtractTags(*tags_, "plain");
  const Run run = ExtractTags(late, "late");
  EXPECT_EQ(run.result.status, 0) << run.result.err;
  EXPECT_EQ(ParseJson(run.result.out)["notes"], Json::array());
  const std::string copy = dir / "ffmpeg.aac";
  Ffmpeg({"-i", run.folder + ".flv", "-map", "0:a", "-c:a", "copy", "-f", "adts", copy});
  const Bytes aac = ReadFileBytes(run.folder + "/audio.aac");
  EXPECT_EQ(aac, ReadFileBytes(copy));
  EXPECT_EQ(aac, ReadFileBytes(plain.folder + "/audio.aac"));
  EXPECT_EQ(ReadFileBytes(run.folder + "/video.mp4"), ReadFileBytes(plain.folder + "/video.mp4"));

  const ProcessResult info =
      RunProcess({TUNELIFT_EXTRACT, "--info", "--json", "--all-codecs", run.folder + ".flv"});
  EXPECT_EQ(info.status, 0) << info.err;
  const Json audio = ParseJson(info.out)["audio"];
  EXPECT_EQ(audio["frames"], frames);
  EXPECT_EQ(audio["framesBeforeConfiguration"], 20);
  EXPECT_EQ(audio["framesLeftOut"], 0);
}

// More than 1 MiB of frames before the configuration: the latest of them that fit (a frame's
// bytes and 16 bytes of its place count) are written with it, the older ones left out with a
// note. Without any configuration every frame is left out, and the audio refused.
TEST_F(OddStreams, AacFramesBeyondTheBoundAreLeftOutWithANote) {
  std::vector<Bytes> raw;
  FlvTag header;
  for (const FlvTag& tag : *tags_) {
    if (tag.type == 8) {
      (IsHeader(tag) ? header.body : raw.emplace_back()) = tag.body;
    }
  }
  std::vector<FlvTag> early;
  std::vector<Bytes> frames;  // every raw frame, in file order
  std::int32_t time = 0;
  std::size_t bytes = 0;
  for (std::size_t k = 0; bytes < 1'300'000; ++k, time += 23) {
    early.push_back({8, time, raw[k % raw.size()]});
    frames.emplace_back(raw[k % raw.size()].begin() + 2, raw[k % raw.size()].end());
    bytes += frames.back().size();
  }
  const std::size_t before = frames.size();
  early.push_back({8, time, header.body});
  for (const Bytes& body : raw) {
    early.push_back({8, time += 23, body});
    frames.emplace_back(body.begin() + 2, body.end());
  }
  std::size_t kept = 0;
  for (std::size_t charged = 0;
       kept < before && charged + frames[before - 1 - kept].size() + 16 <= (std::size_t{1} << 20);
       ++kept) {
    charged += frames[before - 1 - kept].size() + 16;
  }
  const std::size_t leftOut = before - kept;
  ASSERT_GT(leftOut, 100u);
  const auto config =
      aac::ParseAudioSpecificConfig(Bytes(header.body.begin() + 2, header.body.end()));
  ASSERT_TRUE(config.has_value());
  aac::AdtsFramer framer(aac::AdtsParametersFor(*config));
  Bytes expected;
  for (std::size_t i = leftOut; i < frames.size(); ++i) {
    const auto prefix = framer.Prefix(frames[i].size());
    expected.insert(expected.end(), prefix.begin(), prefix.end());
    expected.insert(expected.end(), frames[i].begin(), frames[i].end());
  }

  const Run run = ExtractTags(early, "early");
  EXPECT_EQ(run.result.status, 0) << run.result.err;
  EXPECT_EQ(ReadFileBytes(run.folder + "/audio.aac"), expected);
  EXPECT_EQ(FramesLeftOut(run.result, "frames-before-configuration"), static_cast<int>(leftOut));
  const ProcessResult info =
      RunProcess({TUNELIFT_EXTRACT, "--info", "--json", "--all-codecs", run.folder + ".flv"});
  const Json audio = ParseJson(info.out)["audio"];
  EXPECT_EQ(audio["framesBeforeConfiguration"], before);
  EXPECT_EQ(audio["framesLeftOut"], leftOut);

  std::vector<FlvTag> bare;
  for (const FlvTag& tag : *tags_) {
    if (!(tag.type == 8 && IsHeader(tag))) {
      bare.push_back(tag);
    }
  }
  const Run none = ExtractTags(bare, "none");
  EXPECT_EQ(none.result.status, 3) << none.result.err;
  EXPECT_NE(none.result.err.find("The AAC audio of this FLV file has no usable configuration"),
            std::string::npos);
  EXPECT_EQ(FramesLeftOut(none.result, "frames-before-configuration"),
            static_cast<int>(raw.size()));
  EXPECT_FALSE(fs::exists(none.folder + "/audio.aac"));
}

// A small case by hand: AAC LC at 44.1 kHz in stereo, one raw frame of three bytes.
TEST(AllCodecs, AdtsBytesOfAHandBuiltStream) {
  TempDir dir;
  WriteFileBytes(dir / "in.flv", FlvBuilder(4)
                                     .Audio(0, {0xAF, 0x00, 0x12, 0x10})
                                     .Audio(23, {0xAF, 0x01, 0xDE, 0xAD, 0xBE})
                                     .bytes());
  const ProcessResult result = Extract({"--all-codecs"}, dir / "in.flv", dir.path());
  EXPECT_EQ(result.status, 0) << result.err;
  // Sync word, MPEG-4, no CRC; profile LC, index 4 (44.1 kHz), 2 channels; frame length 10;
  // buffer fullness 0x7FF; one raw data block.
  EXPECT_EQ(ReadFileBytes(dir / "audio.aac"),
            (Bytes{0xFF, 0xF1, 0x50, 0x80, 0x01, 0x5F, 0xFC, 0xDE, 0xAD, 0xBE}));
  EXPECT_EQ(JsonValue(result.out, "audioFormat"), "\"44.100 Hz, Stereo\"");
}

}  // namespace
}  // namespace tunelift::testing

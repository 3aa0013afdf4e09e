// tunelift-extract --info against ffprobe's facts about ffmpeg-made files, on damaged and cut
// files (against what an extraction of the same file reports), on an archive of mixed files,
// and the timing notes of extractions whose video.avi would not play in time, with the mkvmerge
// recipe that they give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/codecs/Amf0Fixtures.h"
#include "tests/support/FlvBuilder.h"
#include "tests/support/Json.h"
#include "tests/support/Workspace.h"

namespace tunelift::testing {
namespace {

// Runs the program under test with the given standard input and extra environment entries. The
// TUNELIFT_EXTRACT path is put in front of the arguments, as the program that RunProcess starts.
ProcessResult Extract(std::vector<std::string> arguments, const std::string& input = {},
                      const std::vector<std::string>& environment = {}) {
  arguments.insert(arguments.begin(), TUNELIFT_EXTRACT);
  return RunProcess(arguments, input, environment);
}

// The JSON Lines of standard output, parsed.
std::vector<Json> JsonLines(const std::string& out) {
  std::vector<Json> lines;
  for (const std::string& line : SplitLines(out)) {
    lines.push_back(ParseJson(line));
  }
  return lines;
}

// Puts "--info --json" before the options and the file path last. It expects nothing on standard
// error and exactly one JSON line, and returns that line. With no line it returns a null Json, so
// a caller that asserts is_object stops there.
Json Info(const std::string& flv, std::vector<std::string> options = {}) {
  options.insert(options.begin(), {"--info", "--json"});
  options.push_back(flv);
  const ProcessResult result = Extract(options);
  EXPECT_EQ(result.err, "");
  const std::vector<Json> lines = JsonLines(result.out);
  EXPECT_EQ(lines.size(), 1u) << result.out;
  return lines.empty() ? Json() : lines[0];
}

// ffprobe's streams and format of a file, and the decoding times of each stream's packets in
// milliseconds.
struct Probe {
  Json streams;
  Json format;
  // Keyed by ffprobe's codec_type, such as "audio" or "video". Times are kept in the order ffprobe
  // listed the packets, so callers take the min and max rather than the front and back.
  std::map<std::string, std::vector<std::int64_t>> packetTimes;  // by codec type
};

// Asks ffprobe for the streams, the format, and each packet's codec type and decoding time, as one
// JSON document. A missing streams, format or packets entry becomes an empty array or object, so a
// file with no packets leaves packetTimes empty.
Probe RunProbe(const std::string& file) {
  const ProcessResult result =
      RunProcess({"ffprobe", "-v", "error", "-show_streams", "-show_format", "-show_packets",
                  "-show_entries", "packet=codec_type,dts_time", "-of", "json", file});
  EXPECT_EQ(result.status, 0) << result.err;
  const Json json = ParseJson(result.out);
  Probe probe;
  probe.streams = json.value("streams", Json::array());
  probe.format = json.value("format", Json::object());
  for (const Json& packet : json.value("packets", Json::array())) {
    // ffprobe gives dts_time as a string of seconds, which is turned into rounded milliseconds:
    // "0.040000" becomes 40.
    probe.packetTimes[packet["codec_type"].get<std::string>()].push_back(
        std::llround(std::stod(packet["dts_time"].get<std::string>()) * 1000.0));
  }
  return probe;
}

// Returns the first stream of the given codec type, or null when there is none. The pointer points
// into probe, so it is valid only while probe lives.
const Json* StreamOf(const Probe& probe, const std::string& type) {
  for (const Json& stream : probe.streams) {
    if (stream["codec_type"] == type) {
      return &stream;
    }
  }
  return nullptr;
}

// Writes the rate in kilohertz with three decimals, keeping leading zeros. For 44100 this is "44",
// "." and "1100".substr(1) = "100", giving "44.100 Hz"; for 22050 it is "22.050 Hz".
std::string SampleRateCaption(int rate) {
  return std::to_string(rate / 1000) + "." + std::to_string(rate % 1000 + 1000).substr(1) + " Hz";
}

// Each case makes a three-second clip with ffmpeg. It then checks --info against what ffprobe
// reports for the same file: size, codecs, sample rate, channels, packet counts, first and last
// times, and the onMetaData fields.
TEST(InfoTest, FfmpegClipsAsFfprobeSeesThem) {
  const std::vector<std::string> video25 = {"-f", "lavfi", "-i",
                                            "testsrc=size=320x240:rate=25:duration=3"};
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    const char* audioCodec;
    const char* videoCodec;
  } cases[] = {
      {"h263 and mp3",
       {"-f", "lavfi", "-i", "sine=sample_rate=44100:duration=3", "-c:v", "flv1", "-c:a",
        "libmp3lame", "-ac", "2"},
       "MP3",
       "Sorenson H.263"},
      {"h264 and aac",
       {"-f", "lavfi", "-i", "sine=sample_rate=22050:duration=3", "-c:v", "libx264", "-pix_fmt",
        "yuv420p", "-bf", "2", "-c:a", "aac", "-ac", "1"},
       "AAC",
       "H.264"},
      {"nellymoser alone",
       {"-f", "lavfi", "-i", "sine=sample_rate=22050:duration=2", "-vn", "-c:a", "nellymoser",
        "-ac", "1"},
       "Nellymoser",
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string flv = dir / "in.flv";
    // The 25 fps test pattern is always input 0. The case's own sine source and codec options
    // follow it, and the output path comes last, where ffmpeg takes it.
    std::vector<std::string> arguments = video25;
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    arguments.push_back(flv);
    Ffmpeg(arguments);
    const Probe probe = RunProbe(flv);
    // --all-codecs is passed so that every stream is given a file in outputs, which is checked at
    // the end of the loop.
    const Json info = Info(flv, {"--video", "--timestamps", "--all-codecs"});
    ASSERT_TRUE(info.is_object());
    EXPECT_EQ(info["status"], 0);
    EXPECT_EQ(info["container"]["size"], std::filesystem::file_size(flv));
    // ffprobe reports the size as a string, so the number from --info is compared by its JSON
    // text.
    EXPECT_EQ(info["container"]["size"].dump(), probe.format["size"].get<std::string>());

    const Json* audio = StreamOf(probe, "audio");
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(info["audio"]["codec"], c.audioCodec);
    // ffprobe's sample_rate is also a string, so it is converted before the caption is built and
    // before it is compared with audiosamplerate.
    const int rate = std::stoi((*audio)["sample_rate"].get<std::string>());
    const std::string channels = (*audio)["channels"] == 1 ? "Mono" : "Stereo";
    EXPECT_NE(info["audio"]["format"].get<std::string>().find(SampleRateCaption(rate)),
              std::string::npos)
        << info["audio"]["format"];
    EXPECT_NE(info["audio"]["format"].get<std::string>().find(channels), std::string::npos);
    const std::vector<std::int64_t>& audioTimes = probe.packetTimes.at("audio");
    // The frame count must equal the number of audio packets ffprobe saw. The first and last times
    // must be its smallest and largest decoding times.
    EXPECT_EQ(info["audio"]["frames"], audioTimes.size());
    EXPECT_EQ(info["times"]["audio"]["first"],
              *std::min_element(audioTimes.begin(), audioTimes.end()));
    EXPECT_EQ(info["times"]["audio"]["last"],
              *std::max_element(audioTimes.begin(), audioTimes.end()));

    const Json* video = StreamOf(probe, "video");
    // The Nellymoser case is made with -vn, so neither ffprobe nor --info may show a video stream
    // or a frame rate.
    if (c.videoCodec == nullptr) {
      EXPECT_EQ(video, nullptr);
      EXPECT_TRUE(info["video"].is_null());
      EXPECT_TRUE(info["frameRate"].is_null());
    } else {
      ASSERT_NE(video, nullptr);
      EXPECT_EQ(info["video"]["codec"], c.videoCodec);
      EXPECT_EQ(info["video"]["size"], std::to_string((*video)["width"].get<int>()) + "x" +
                                           std::to_string((*video)["height"].get<int>()));
      const std::vector<std::int64_t>& videoTimes = probe.packetTimes.at("video");
      EXPECT_EQ(info["video"]["frames"], videoTimes.size());
      EXPECT_EQ(info["times"]["video"]["last"],
                *std::max_element(videoTimes.begin(), videoTimes.end()));
      // Every video here comes from the rate=25 pattern, so the rate is 25 and steady.
      EXPECT_EQ(info["frameRate"]["fps"], 25);
      EXPECT_EQ(info["frameRate"]["varies"], false);
    }
    // The duration that ffprobe takes from onMetaData covers the last frame too.
    const double probed = std::stod(probe.format["duration"].get<std::string>()) * 1000.0;
    // The 80 ms tolerance is two frames at 25 fps, which leaves room for the last frame that
    // ffprobe's duration covers. The onMetaData duration below comes from the same field and must
    // match within 1 ms.
    EXPECT_NEAR(info["times"]["duration"].get<double>(), probed, 80.0);

    // The onMetaData fields that ffmpeg writes, as ffprobe reads them.
    const Json& meta = info["onMetaData"]["value"];
    EXPECT_EQ(info["onMetaData"]["name"], "onMetaData");
    EXPECT_NEAR(meta["duration"].get<double>() * 1000.0, probed, 1.0);
    EXPECT_EQ(meta["encoder"], probe.format["tags"]["encoder"]);
    EXPECT_EQ(meta["audiosamplerate"], rate);
    EXPECT_EQ(meta["filesize"], std::filesystem::file_size(flv));
    if (video != nullptr) {
      EXPECT_EQ(meta["width"], (*video)["width"]);
      EXPECT_EQ(meta["height"], (*video)["height"]);
      EXPECT_EQ(meta["framerate"], 25);
    }
    // With --all-codecs these streams have their files.
    if (video != nullptr) {
      // Only cases with video reach this check. Each output must have no refused reason and must
      // name a file.
      for (const Json& output : info["outputs"]) {
        EXPECT_TRUE(output["refused"].is_null()) << output;
        EXPECT_FALSE(output["file"].is_null()) << output;
      }
    }
  }
}

// --info lists the files that an extraction with the same options would write. It gives a reason
// for each refused section and the name that section would get with --all-codecs. The second part
// runs that extraction and compares what it writes.
TEST(InfoTest, OutputsFollowTheOptionsAsAnExtractionWould) {
  TempDir dir;
  const std::string flv = dir / "in.flv";
  Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=1", "-f", "lavfi", "-i",
          "sine=sample_rate=44100:duration=1", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a",
          "aac", flv});
  // Without --all-codecs, both the AAC audio and the H.264 video are refused, yet each entry still
  // names the file that --all-codecs would give.
  const Json plain = Info(flv, {"--video"});
  ASSERT_EQ(plain["outputs"].size(), 2u);
  EXPECT_EQ(plain["outputs"][0]["section"], "audio");
  EXPECT_TRUE(plain["outputs"][0]["file"].is_null());
  EXPECT_EQ(plain["outputs"][0]["refused"], "the audio is not MP3");
  EXPECT_EQ(plain["outputs"][0]["withAllCodecs"], "audio.aac");
  EXPECT_EQ(plain["outputs"][1]["refused"], "this video codec cannot be wrapped in video.avi");
  EXPECT_EQ(plain["outputs"][1]["withAllCodecs"], "video.mp4");
  // Every caption names the codec, whatever the flag.
  EXPECT_EQ(plain["audio"]["codec"], "AAC");
  EXPECT_EQ(plain["video"]["size"], "160x120");

  // --no-audio removes the audio section from outputs instead of listing it as refused. So
  // video.mp4 is first and timestamps.txt second.
  const Json flagged = Info(flv, {"--no-audio", "--video", "--timestamps", "--all-codecs"});
  ASSERT_EQ(flagged["outputs"].size(), 2u);
  EXPECT_EQ(flagged["outputs"][0]["file"], "video.mp4");
  EXPECT_EQ(flagged["outputs"][1]["file"], "timestamps.txt");

  // And an extraction with the same options writes exactly those files (and its statuses agree).
  ASSERT_TRUE(std::filesystem::create_directory(dir / "out"));
  const ProcessResult run =
      Extract({"--no-audio", "--video", "--timestamps", "--all-codecs", "-q", flv, dir / "out"});
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<std::string> written;
  for (const auto& entry : std::filesystem::directory_iterator(dir / "out")) {
    written.push_back(entry.path().filename().string());
  }
  // Directory iteration order is unspecified, so the names are sorted before they are compared.
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<std::string>{"timestamps.txt", "video.mp4"}));

  // A codec that changes in the middle: tags that the chosen file cannot hold are counted.
  const Bytes mixed = FlvBuilder()
                          .Audio(0, {0x2F, 1, 2})
                          .Audio(26, {0x6F, 3, 4})
                          .Audio(52, {0x2F, 5, 6})
                          .Video(0, {0x12, 0, 0, 0x84, 0, 0x1A, 0, 0})
                          .Video(40, {0x27, 1})
                          .bytes();
  WriteFileBytes(dir / "mixed.flv", mixed);
  const Json changes = Info(dir / "mixed.flv", {"--video"});
  EXPECT_EQ(changes["outputs"][0]["file"], "audio.mp3");
  EXPECT_EQ(changes["outputs"][0]["leftOut"], 1);
  EXPECT_EQ(changes["outputs"][1]["file"], "video.avi");
  EXPECT_EQ(changes["outputs"][1]["leftOut"], 1);
}

// A clip whose video starts two seconds after its audio, and one whose video runs at 20 frames
// per second for 10 s and then at 30 for 10 s.
void MakeLateVideo(const std::string& flv) {
  // setpts moves every video timestamp two seconds later, so the video starts about 2 s after the
  // audio. Both streams are mapped explicitly so that the shifted video is used.
  Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=6", "-f", "lavfi",
          "-i", "testsrc=size=176x144:rate=25:duration=4", "-filter_complex",
          "[1:v]setpts=PTS+2/TB[v]", "-map", "[v]", "-map", "0:a", "-c:v", "flv1", "-c:a",
          "libmp3lame", flv});
}

// Audio that starts two seconds after the video.
void MakeLateAudio(const std::string& flv) {
  // asetpts first resets the audio timestamps to zero and then adds two seconds, so the audio
  // starts about 2 s after the video.
  Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25:duration=6", "-f", "lavfi", "-i",
          "sine=frequency=440:sample_rate=44100:duration=4", "-filter_complex",
          "[1:a]asetpts=PTS-STARTPTS+2/TB[a]", "-map", "0:v", "-map", "[a]", "-c:v", "flv1", "-c:a",
          "libmp3lame", flv});
}

// Concatenates 200 frames at 20 fps with 300 at 30 fps. With -fps_mode passthrough the frames keep
// their own timestamps, so the interval drops from 50 ms to about 33 ms halfway through the
// 20-second clip.
void MakeVaryingRate(const std::string& flv) {
  Ffmpeg({"-f",
          "lavfi",
          "-i",
          "testsrc=size=176x144:rate=20:duration=10",
          "-f",
          "lavfi",
          "-i",
          "testsrc=size=176x144:rate=30:duration=10",
          "-f",
          "lavfi",
          "-i",
          "sine=sample_rate=44100:duration=20",
          "-filter_complex",
          "[0:v][1:v]concat=n=2:v=1:a=0[v]",
          "-map",
          "[v]",
          "-map",
          "2:a",
          "-c:v",
          "flv1",
          "-fps_mode",
          "passthrough",
          "-c:a",
          "libmp3lame",
          flv});
}

// ffprobe's duration of each stream of a Matroska file (its DURATION tag) and of the AVI, and
// the first video packet's time, in milliseconds.
double TagDuration(const Json& stream) {
  // The tag is read by fixed positions: characters 0–1 are hours, 3–4 are minutes, and the rest is
  // seconds with fractions. So "00:00:06.025000000" gives 6025 ms.
  const std::string text = stream["tags"]["DURATION"].get<std::string>();  // HH:MM:SS.nnnnnnnnn
  return (std::stod(text.substr(0, 2)) * 3600 + std::stod(text.substr(3, 2)) * 60 +
          std::stod(text.substr(6))) *
         1000.0;
}

// start_time is a string of seconds; it is returned in milliseconds.
double StartTime(const Json& stream) {
  return std::stod(stream["start_time"].get<std::string>()) * 1000.0;
}

TEST(InfoTest, LateVideoAndVaryingRateAreToldAndTheRecipePutsTheTimesBack) {
  const bool haveMkvmerge = RunProcess({"mkvmerge", "--version"}).status == 0;
  // The offset is the first video time minus the first audio time. For late video it is 2000 plus
  // the 25 ms that ffmpeg leaves before the first H.263 frame, so 2025. For late audio it is 25 −
  // 2000 = −1975. The varying-rate clip has only the usual 25.
  const struct {
    const char* name;
    void (*make)(const std::string&);
    const char* noteId;
    std::int64_t offset;
    bool varies;
  } cases[] = {
      {"late video", MakeLateVideo, "video-start-offset", 2025, false},
      {"late audio", MakeLateAudio, "video-start-offset", -1975, false},
      {"varying rate", MakeVaryingRate, "video-rate-varies", 25, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string flv = dir / "in.flv";
    c.make(flv);
    const Json info = Info(flv);
    EXPECT_EQ(info["startOffset"], c.offset);
    EXPECT_EQ(info["frameRate"]["varies"], c.varies) << info["frameRate"];
    if (c.varies) {
      // 20 fps from the first second: the 30 fps half is off by more than 10 %.
      EXPECT_EQ(info["frameRate"]["fps"], 20);
      // More than 40 % of the frame intervals must be counted as differing. Here 300 of the 500
      // frames run at 30 fps, so about 60 % of the intervals do.
      EXPECT_GT(info["frameRate"]["differing"].get<int>() * 100,
                info["frameRate"]["intervals"].get<int>() * 40);
    }

    ASSERT_TRUE(std::filesystem::create_directory(dir / "out"));
    const ProcessResult run =
        Extract({"--video", "--timestamps", "--json", "-q", flv, dir / "out"});
    EXPECT_EQ(run.status, 0) << run.err;
    const Json json = ParseJson(run.out);
    ASSERT_EQ(json["notes"].size(), 1u) << json["notes"];
    const Json& note = json["notes"][0];
    EXPECT_EQ(note["id"], c.noteId);
    // Audio that does not start at 0 is moved to where it starts.
    const std::int64_t audioStart = info["times"]["audio"]["first"];
    const std::string recipe =
        "mkvmerge -o synced.mkv --timestamps 0:timestamps.txt video.avi " +
        (audioStart == 0 ? "" : "--sync 0:" + std::to_string(audioStart) + " ") + "audio.mp3";
    EXPECT_NE(note["text"].get<std::string>().find(recipe), std::string::npos) << note;
    EXPECT_EQ(run.err, "note: " + note["text"].get<std::string>() + "\n");
    EXPECT_EQ(json["messages"], Json::array());

    // The skip comes after the --info and extraction checks, so those are made even where mkvmerge
    // is missing.
    if (!haveMkvmerge) {
      GTEST_SKIP() << "mkvmerge is not installed (Debian: mkvtoolnix); the recipe is not tried";
    }
    const ProcessResult muxed =
        RunProcess({"bash", "-c", "cd '" + dir / "out" + "' && " + recipe + " >/dev/null"});
    ASSERT_EQ(muxed.status, 0) << muxed.err;
    const Probe mkv = RunProbe(dir / "out/synced.mkv");
    const Json* video = StreamOf(mkv, "video");
    const Json* audio = StreamOf(mkv, "audio");
    ASSERT_NE(video, nullptr);
    ASSERT_NE(audio, nullptr);
    // Each stream starts where it starts in the FLV, and they end together.
    EXPECT_NEAR(StartTime(*video), info["times"]["video"]["first"].get<double>(), 1.0);
    EXPECT_NEAR(StartTime(*audio), info["times"]["audio"]["first"].get<double>(), 1.0);
    // Each stream ends at its start plus its DURATION tag, and the two ends may differ by up to 60
    // ms.
    EXPECT_NEAR(StartTime(*video) + TagDuration(*video), StartTime(*audio) + TagDuration(*audio),
                60.0);
    const Probe avi = RunProbe(dir / "out/video.avi");
    const double aviDuration = std::stod(StreamOf(avi, "video")->at("duration").get<std::string>());
    if (c.varies) {
      // The 200 + 300 = 500 frames, played at the 20 fps that video.avi holds, last 25 s, although
      // the clip itself lasts 20 s.
      EXPECT_NEAR(aviDuration, 25.0, 0.1);  // 500 frames at 20 fps: the trap the note tells of
    }
  }
}

// The clip starts 25 ms late, which is less than one 40 ms frame at 25 fps, and its rate is
// steady. So the extraction gives no note and writes nothing to standard error.
TEST(InfoTest, NoNoteForAClipInTime) {
  TempDir dir;
  const std::string flv = dir / "in.flv";
  // ffmpeg puts the first H.263 frame 25 ms after the MP3: less than a frame.
  Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25:duration=2", "-f", "lavfi", "-i",
          "sine=sample_rate=44100:duration=2", "-c:v", "flv1", "-c:a", "libmp3lame", flv});
  const Json info = Info(flv);
  EXPECT_EQ(info["startOffset"], 25);
  EXPECT_EQ(info["frameRate"]["varies"], false);
  ASSERT_TRUE(std::filesystem::create_directory(dir / "out"));
  const ProcessResult run = Extract({"--video", "--timestamps", "--json", "-q", flv, dir / "out"});
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ParseJson(run.out)["notes"], Json::array());
}

// A hand-built file: audio and VP6 video, every tag with its back pointer.
Bytes TenTags() {
  FlvBuilder flv;
  for (int i = 0; i < 10; ++i) {
    flv.Audio(i * 40, Concat({0x2F}, Counting(30, static_cast<std::uint8_t>(i))));
    flv.Video(i * 40, Concat({static_cast<std::uint8_t>(i == 0 ? 0x14 : 0x24), 0, 0, 0, 0, 10, 8},
                             Counting(20)));
  }
  return flv.bytes();
}

TEST(InfoTest, DamagedAndCutFilesAgreeWithTheExtraction) {
  const Bytes intact = TenTags();
  Bytes damaged = intact;
  // Overwrites 60 bytes starting at offset 200 with 0xEE; the cut copy drops the last 20 bytes.
  std::fill(damaged.begin() + 200, damaged.begin() + 260, 0xEE);  // across two tags
  const Bytes cut(intact.begin(), intact.end() - 20);             // inside the last tag
  const struct {
    const char* name;
    Bytes bytes;
    int status;
    bool endsInsideTag;
  } cases[] = {
      {"intact", intact, 0, false},
      {"damaged", damaged, 5, false},
      {"cut", cut, 5, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFileBytes(dir / "in.flv", c.bytes);
    const ProcessResult result = Extract({"--info", "--json", dir / "in.flv"});
    EXPECT_EQ(result.status, c.status);
    const Json info = ParseJson(result.out);
    EXPECT_EQ(info["status"], c.status);
    EXPECT_EQ(info["endsInsideTag"], c.endsInsideTag);
    ASSERT_TRUE(std::filesystem::create_directory(dir / "out"));
    // The extraction reads the same bytes, so it must give the same status, damage list, tag total
    // and formats as --info.
    const ProcessResult run = Extract({"--video", "--json", "-q", dir / "in.flv", dir / "out"});
    EXPECT_EQ(run.status, c.status);
    const Json extracted = ParseJson(run.out);
    // The same walk: the same damage, the same tags counted.
    EXPECT_EQ(info["damage"], extracted["damage"]);
    // --info gives the tag total as a number and the extraction gives it as a string, so the
    // number's JSON text is compared.
    EXPECT_EQ(info["container"]["tags"]["total"].dump(), extracted["tagTotal"].get<std::string>());
    EXPECT_EQ(info["video"]["size"], extracted["videoFormat"]);
    EXPECT_EQ(info["video"]["codec"], extracted["videoCodec"]);
    EXPECT_EQ(info["audio"]["format"], extracted["audioFormat"]);
  }
  // The text report says it too.
  TempDir dir;
  WriteFileBytes(dir / "in.flv", damaged);
  const ProcessResult text = Extract({"--info", dir / "in.flv"});
  EXPECT_EQ(text.status, 5);
  // The 60 overwritten bytes across two tags are reported as one place, and more bytes are skipped
  // than were overwritten.
  EXPECT_NE(text.out.find("  damage:       1 place, 88 bytes skipped\n"), std::string::npos)
      << text.out;
}

// Command frames are counted apart from the frames, and do not start the video; tags of other
// types are counted by their type byte (a tag's type with a high bit set is one of them).
TEST(InfoTest, CommandFramesAndTagsOfOtherTypesAreCountedApart) {
  // Expected counts: video 15 is 10 frames plus 5 command frames, one first and then at i = 0, 3,
  // 6 and 9. Other 4 is the 0x52 tag, the two 0x49 tags and the 0x0F tag. The total of 25 counts
  // only audio, video and script tags.
  FlvBuilder flv;
  flv.Video(0, {0x57, 0x00});  // a command frame with the codec id of H.264 comes first
  flv.Tag(0x52, 0, Counting(20));
  for (int i = 0; i < 10; ++i) {
    flv.Audio(i * 40, Concat({0x2F}, Counting(30, static_cast<std::uint8_t>(i))));
    flv.Video(i * 40, Concat({static_cast<std::uint8_t>(i == 0 ? 0x14 : 0x24), 0, 0, 0, 0, 10, 8},
                             Counting(20)));
    if (i % 3 == 0) {
      // A command frame is placed 1 ms after the frame for every i divisible by 3.
      flv.Video(i * 40 + 1, {0x54, 0x01});
    }
  }
  // These tags of other types sit at 400–480 ms, after the last frame.
  flv.Tag(0x49, 400, {0x24, 0, 0, 0, 0, 10, 8}).Tag(0x49, 440, {0x24}).Tag(0x0F, 480, {});
  TempDir dir;
  WriteFileBytes(dir / "in.flv", flv.bytes());
  const Json info = Info(dir / "in.flv", {"--video"});
  EXPECT_EQ(info["status"], 0);
  EXPECT_EQ(info["container"]["tags"], (Json{{"total", 25},
                                             {"audio", 10},
                                             {"video", 15},
                                             {"script", 0},
                                             {"other", 4},
                                             {"otherTypes",
                                              {{{"type", 0x0F}, {"tags", 1}},
                                               {{"type", 0x49}, {"tags", 2}},
                                               {{"type", 0x52}, {"tags", 1}}}}}));
  EXPECT_EQ(info["video"]["codec"], "On2 VP6");
  EXPECT_EQ(info["video"]["frames"], 10);
  EXPECT_EQ(info["video"]["commandFrames"], 5);
  // The last video time is the frame at i = 9, 9 × 40 = 360. The tags of other types at 400 ms and
  // later do not extend it.
  EXPECT_EQ(info["times"]["video"], (Json{{"first", 0}, {"last", 360}, {"duration", 360}}));
  EXPECT_EQ(info["outputs"][1]["file"], "video.avi");

  const ProcessResult text = Extract({"--info", dir / "in.flv"});
  EXPECT_EQ(text.status, 0);
  EXPECT_NE(text.out.find("25 tags (audio 10, video 15, script 0), 4 of other types (type byte "
                          "15: 1, type byte 73 (a video tag's type with its high bits set): 2, "
                          "type byte 82 (a script tag's type with its high bits set): 1)\n"),
            std::string::npos)
      << text.out;
  // The text report splits the 10 frames by kind, and reports the 5 command frames apart from
  // them.
  EXPECT_NE(text.out.find("10 frames (1 K, 9 I, 0 DI); 5 command frames (no pictures)\n"),
            std::string::npos)
      << text.out;
}

// The preloaded shim makes reads of in.flv fail with EIO from half its size on. --info must then
// exit with status 4, say on standard error that the file was not read to its end, and still print
// a report marked readFailed.
TEST(InfoTest, ReadFailureAndStandardInput) {
  TempDir dir;
  const Bytes flv = TenTags();
  WriteFileBytes(dir / "in.flv", flv);
  std::string failing = "TUNELIFT_FAIL_READS=";
  failing.append(std::to_string(flv.size() / 2)).append(":").append(dir / "in.flv");
  const ProcessResult failed = Extract(
      {"--info", "--json", dir / "in.flv"}, {},
      {"LD_PRELOAD=" TUNELIFT_FAILING_READ_SHIM, failing, "ASAN_OPTIONS=verify_asan_link_order=0"});
  EXPECT_EQ(failed.status, 4);
  EXPECT_EQ(failed.err, "tunelift-extract: " + dir / "in.flv" + ": could not be read to its end\n");
  EXPECT_EQ(ParseJson(failed.out)["readFailed"], true);

  const std::string bytes(flv.begin(), flv.end());
  // "-" reads the FLV from standard input. The report names its input "-" and counts all 20 tags
  // of TenTags.
  const ProcessResult piped = Extract({"--info", "--json", "-"}, bytes);
  EXPECT_EQ(piped.status, 0) << piped.err;
  const Json info = ParseJson(piped.out);
  EXPECT_EQ(info["input"], "-");
  EXPECT_EQ(info["container"]["size"], flv.size());
  EXPECT_EQ(info["container"]["tags"]["total"], 20);
}

TEST(InfoTest, AnArchiveOfMixedFilesGivesOneLineEach) {
  TempDir dir;
  const std::string archive = dir / "archive";
  std::filesystem::create_directories(archive + "/2009/sub");
  Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25:duration=1", "-f", "lavfi", "-i",
          "sine=sample_rate=44100:duration=1", "-c:v", "flv1", "-c:a", "libmp3lame",
          archive + "/a.flv"});
  Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=1", "-f", "lavfi", "-i",
          "sine=sample_rate=22050:duration=1", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a",
          "aac", archive + "/2009/b.FLV"});
  Bytes damaged = TenTags();
  std::fill(damaged.begin() + 200, damaged.begin() + 260, 0xEE);
  WriteFileBytes(archive + "/2009/sub/c.flv", damaged);
  WriteFileBytes(archive + "/2009/not-flv.flv", {'n', 'o', 'p', 'e', '\n'});
  // notes.txt lacks an FLV name and must be skipped, while the .FLV names in capitals are taken.
  WriteFileBytes(archive + "/notes.txt", {'x'});  // not an FLV name: left out
  // The same name in two cases, which archive mode would refuse (one destination), is fine here.
  std::filesystem::copy_file(archive + "/a.flv", archive + "/A.FLV");

  // Every entry under the temporary folder is counted before and after the run, so any file or
  // folder the run creates changes the count.
  const auto before = std::filesystem::recursive_directory_iterator(dir.path());
  std::size_t entriesBefore = 0;
  for ([[maybe_unused]] const auto& entry : before) {
    ++entriesBefore;
  }
  const ProcessResult result = Extract({"--info", "--json", "--video", archive});
  // A file that is no FLV (1) comes before a damaged one (5).
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "tunelift-extract: " + archive + "/2009/not-flv.flv: not an FLV file\n");
  const std::vector<Json> lines = JsonLines(result.out);
  // There are five lines; notes.txt gives none. The expected order is byte order of the paths:
  // "/2009/..." sorts before "/A.FLV", which sorts before "/a.flv".
  ASSERT_EQ(lines.size(), 5u) << result.out;
  const struct {
    const char* input;
    int status;
    const char* videoCodec;
  } expected[] = {
      {"/2009/b.FLV", 0, "H.264"},       {"/2009/not-flv.flv", 1, nullptr},
      {"/2009/sub/c.flv", 5, "On2 VP6"}, {"/A.FLV", 0, "Sorenson H.263"},
      {"/a.flv", 0, "Sorenson H.263"},
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(expected[i].input);
    EXPECT_EQ(lines[i]["input"], archive + expected[i].input);
    EXPECT_EQ(lines[i]["status"], expected[i].status);
    if (expected[i].videoCodec == nullptr) {
      // A file that is not an FLV gets an error field and no container section.
      EXPECT_EQ(lines[i]["error"], "not an FLV file");
      EXPECT_FALSE(lines[i].contains("container"));
    } else {
      EXPECT_EQ(lines[i]["video"]["codec"], expected[i].videoCodec);
    }
  }
  std::size_t entriesAfter = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::recursive_directory_iterator(dir.path())) {
    ++entriesAfter;
  }
  EXPECT_EQ(entriesAfter, entriesBefore);  // nothing written

  // A folder without FLV files.
  std::filesystem::create_directory(dir / "empty");
  // A folder with no FLV files gives status 0 and no report, only a note on standard error.
  const ProcessResult none = Extract({"--info", dir / "empty"});
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "note: no FLV file was found in the inputs\n");
}

TEST(InfoTest, OnMetaDataInTheReport) {
  TempDir dir;
  // ffmpeg's keyframe index: its arrays, of more than 10 items, by count, first and last.
  const std::string indexed = dir / "indexed.flv";
  // -g 25 asks for a keyframe every 25 frames, and add_keyframe_index writes the index into
  // onMetaData. The counts of its arrays must equal the keyframes that --info found.
  Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25:duration=12", "-c:v", "flv1", "-g",
          "25", "-flvflags", "add_keyframe_index", indexed});
  const Json info = Info(indexed);
  const Json& keyframes = info["onMetaData"]["value"]["keyframes"];
  EXPECT_EQ(keyframes["times"]["count"], info["video"]["keyFrames"]) << keyframes;
  EXPECT_EQ(keyframes["filepositions"]["count"], info["video"]["keyFrames"]);
  EXPECT_EQ(keyframes["times"]["first"], 0);

  // Hand-built script tags: every type, a cut value, and nesting deeper than the reader goes.
  Amf0Bytes everyType;
  // EcmaArray(7) announces the seven named values that follow. The title holds an escape byte,
  // which the text report must never print raw.
  everyType.String("onMetaData").EcmaArray(7);
  everyType.Name("duration").Number(29.97);
  everyType.Name("stereo").Boolean(true);
  everyType.Name("title").String("a\x1b[2Jb");
  everyType.Name("created").Date(1234567890123.0, 0);
  everyType.Name("nothing").Marker(amf0::kMarkerNull);
  everyType.Name("inner").Object().Name("n").Number(1).End();
  // Twelve numbers i × 0.5, which the report shows as count 12, first 0 and last 11 × 0.5 = 5.5.
  everyType.Name("list").StrictArray(12);
  for (int i = 0; i < 12; ++i) {
    everyType.Number(i * 0.5);
  }
  everyType.End();
  Amf0Bytes cut;
  cut.String("onMetaData").EcmaArray(2).Name("duration").Number(5).Name("title").String("abcdef");
  Bytes cutBytes = cut.bytes();
  // Dropping the last 3 bytes cuts inside the "abcdef" string. The reader stops with "cut", but
  // the duration before it is still read and is checked as 5 at the end.
  cutBytes.resize(cutBytes.size() - 3);
  Amf0Bytes deep;
  deep.String("onMetaData");
  // Forty nested objects, each with one name and no End, go deeper than the reader follows, so it
  // stops with "too deep".
  for (int i = 0; i < 40; ++i) {
    deep.Object().Name("x");
  }
  deep.Number(1);
  const struct {
    const char* name;
    Bytes body;
    const char* stop;
  } cases[] = {
      {"every type", everyType.bytes(), "end"},
      {"cut", cutBytes, "cut"},
      {"too deep", deep.bytes(), "too deep"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string flv = dir / (std::string(c.name) + ".flv");
    // Each body goes into a script tag at time 0, followed by one audio tag. The status stays 0
    // whatever the script tag held.
    WriteFileBytes(flv, FlvBuilder().Script(0, c.body).Audio(0, {0x2F, 1, 2}).bytes());
    const Json json = Info(flv);
    EXPECT_EQ(json["status"], 0);
    EXPECT_EQ(json["onMetaData"]["name"], "onMetaData");
    EXPECT_EQ(json["onMetaData"]["stop"], c.stop);
    const ProcessResult text = Extract({"--info", flv});
    EXPECT_EQ(text.status, 0);
    EXPECT_NE(text.out.find("  onMetaData:\n"), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find('\x1b'), std::string::npos) << text.out;
  }
  const Json full = Info(dir / "every type.flv")["onMetaData"]["value"];
  EXPECT_EQ(full["duration"], 29.97);
  EXPECT_EQ(full["stereo"], true);
  // The parsed JSON keeps the title's escape byte unchanged; only the text report escapes it.
  EXPECT_EQ(full["title"], "a\x1b[2Jb");
  EXPECT_EQ(full["created"], "2009-02-13T23:31:30.123Z");
  EXPECT_TRUE(full["nothing"].is_null());
  EXPECT_EQ(full["inner"]["n"], 1);
  // This matches the summary of the twelve numbers written above.
  EXPECT_EQ(full["list"], (Json{{"count", 12}, {"first", 0}, {"last", 5.5}}));
  EXPECT_EQ(Info(dir / "cut.flv")["onMetaData"]["value"]["duration"], 5);
}

// Text of the file that would reorder or break a line where it is shown (bidirectional controls,
// line and paragraph separators) is escaped like a control character, on a terminal or not: as
// its bytes in text, as \u escapes in JSON (the same strings).
TEST(InfoTest, TextThatWouldReorderALineIsEscaped) {
  TempDir dir;
  // The sequences are placed in a value, a name, a string inside another value, and the file name
  // itself, so every place the report shows text is covered.
  const std::string title =
      "clip\xE2\x80\xAE"
      "4pm.exe";
  const std::string artist = "\xE2\x81\xA6x\xE2\x81\xA9\xE2\x80\xA8y\xE2\x80\xA9";
  Amf0Bytes meta;
  meta.String("onMetaData").EcmaArray(2);
  meta.Name("title").String(title);
  meta.Name("artist\xE2\x80\xAB").String(artist);
  meta.End();
  const std::string flv = dir / "a\xE2\x80\xAD.flv";
  WriteFileBytes(flv, FlvBuilder().Script(0, meta.bytes()).Audio(0, {0x2F, 1, 2}).bytes());

  const ProcessResult text = Extract({"--info", flv});
  EXPECT_EQ(text.status, 0);
  // No raw lead bytes of these sequences may appear in the text report. Each is shown as \x
  // escapes, and the report must start with the escaped file name, which rfind at position 0
  // checks.
  EXPECT_EQ(text.out.find("\xE2\x80"), std::string::npos) << text.out;
  EXPECT_EQ(text.out.find("\xE2\x81"), std::string::npos) << text.out;
  EXPECT_EQ(text.out.rfind(dir / "a\\xE2\\x80\\xAD.flv\n", 0), 0u) << text.out;
  EXPECT_NE(text.out.find("title: clip\\xE2\\x80\\xAE4pm.exe\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("artist\\xE2\\x80\\xAB: \\xE2\\x81\\xA6x\\xE2\\x81\\xA9\\xE2\\x80\\xA8y"
                          "\\xE2\\x80\\xA9\n"),
            std::string::npos)
      << text.out;

  const ProcessResult json = Extract({"--info", "--json", flv});
  EXPECT_EQ(json.status, 0);
  EXPECT_EQ(json.out.find("\xE2\x80"), std::string::npos) << json.out;
  EXPECT_EQ(json.out.find("\xE2\x81"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"title\":\"clip\\u202e4pm.exe\""), std::string::npos) << json.out;
  const Json parsed = ParseJson(json.out);
  EXPECT_EQ(parsed["input"], flv);
  EXPECT_EQ(parsed["onMetaData"]["value"]["title"], title);
  EXPECT_EQ(parsed["onMetaData"]["value"]["artist\xE2\x80\xAB"], artist);
}

TEST(InfoTest, UsageAndNamesThatCouldSteerTheTerminal) {
  const struct {
    std::vector<std::string> arguments;
    const char* error;
  } usages[] = {
      {{"--info"}, "no input given"},
      {{"--info", "-o", "out", "x.flv"}, "--info writes nothing: it takes no -o"},
      {{"--info", "-j", "2", "x.flv"}, "-j is for archive mode (-o FOLDER)"},
  };
  // Each misuse exits with status 2 and two lines on standard error: the message, then the pointer
  // to --help.
  for (const auto& u : usages) {
    const ProcessResult result = Extract(u.arguments);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err,
              std::string("tunelift-extract: ") + u.error + "\nTry 'tunelift-extract --help'.\n");
  }
  TempDir dir;
  // The file name holds an escape byte and a newline, written to disk as they are.
  const std::string name = dir / "a\x1b[2Jb\n.flv";
  WriteFileBytes(name, TenTags());
  const ProcessResult text = Extract({"--info", name});
  EXPECT_EQ(text.status, 0);
  // The text report starts with the name, where each control byte is shown as \x and two
  // upper-case hex digits: 0x1b becomes \x1B and the newline \x0A. The JSON report keeps the name
  // raw.
  EXPECT_EQ(text.out.rfind(dir / "a\\x1B[2Jb\\x0A.flv\n", 0), 0u) << text.out;
  const ProcessResult json = Extract({"--info", "--json", name});
  EXPECT_EQ(ParseJson(json.out)["input"], name);
}

}  // namespace
}  // namespace tunelift::testing

// tunelift-extract on FLV files that ffmpeg makes: ffmpeg decodes our video.avi to the same
// frames as the FLV, reads the snapped rate, and timestamps.txt holds the tags' times.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/FlvBuilder.h"
#include "tests/support/Json.h"
#include "tests/support/Workspace.h"
#include "tests/video/VideoFiles.h"

namespace tunelift::testing {
namespace {

const std::string kNotSupported =
    "The video format of this FLV file is not supported. Switching to Dummy mode (skip "
    "extracting video)";

std::vector<std::string> Lines(const std::string& text) {
  return SplitLines(text);
}

// One entry of ffprobe for every packet of stream selection `stream` ("v", "a").
std::vector<std::string> Probe(const std::string& file, const std::string& stream,
                               const std::string& entries) {
  const ProcessResult result = RunProcess({"ffprobe", "-v", "error", "-select_streams", stream,
                                           "-show_entries", entries, "-of", "csv=p=0", file});
  EXPECT_EQ(result.status, 0) << result.err;
  return Lines(result.out);
}

std::string StreamField(const std::string& file, const std::string& field) {
  const ProcessResult result =
      RunProcess({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                  "stream=" + field, "-of", "csv=p=0", file});
  EXPECT_EQ(result.status, 0) << result.err;
  return result.out.substr(0, result.out.find('\n'));
}

// The JSON line of one key, as tunelift-extract prints it.
// The JSON text of a string, as JsonValue gives it.
std::string JsonText(const std::string& value) {
  return Json(value).dump();
}

class VideoEndToEnd : public ::testing::Test {
 protected:
  ProcessResult Extract(std::vector<std::string> options) {
    std::vector<std::string> argv = {TUNELIFT_EXTRACT, "-q"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(flv());
    argv.push_back(dir.path());
    return RunProcess(argv);
  }
  std::string flv() const { return dir / "in.flv"; }
  std::string avi() const { return dir / "video.avi"; }

  // ffmpeg accepts the file, and its sizes are those of a whole AVI.
  void ExpectValidAvi() {
    const Bytes bytes = ReadFileBytes(avi());
    ExpectConsistentAvi(bytes);
    EXPECT_EQ(StreamField(avi(), "nb_frames"), std::to_string(Le32(bytes, 0x30)));
  }

  TempDir dir;
};

struct RateCase {
  const char* name;
  const char* fps;
  const char* snapped;  // as ffprobe reports r_frame_rate
  friend void PrintTo(const RateCase& c, std::ostream* out) { *out << c.fps; }
};

class VideoRateEndToEnd : public VideoEndToEnd, public ::testing::WithParamInterface<RateCase> {};

TEST_P(VideoRateEndToEnd, SameFramesAndTheSnappedRate) {
  const RateCase& c = GetParam();
  const std::string video = std::string("testsrc=size=176x144:duration=1.5:rate=") + c.fps;
  const std::vector<std::string> audio = {"-f",   "lavfi",     "-i", "sine=duration=1.5",
                                          "-c:a", "libmp3lame"};
  struct Variant {
    const char* name;
    std::vector<std::string> arguments;
    bool startsAtZero;
  };
  // Video alone starts at 0; with MP3 audio ffmpeg starts the video at 25 ms (the encoder's
  // delay), and an offset moves it further. The rate is the stream's in every case.
  const Variant variants[] = {
      {"video alone", {"-f", "lavfi", "-i", video, "-an"}, true},
      {"with MP3 audio", {"-f", "lavfi", "-i", video}, false},
      {"from 425 ms", {"-itsoffset", "0.4", "-f", "lavfi", "-i", video}, false},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    std::vector<std::string> arguments = v.arguments;
    if (!v.startsAtZero) {
      arguments.insert(arguments.end(), audio.begin(), audio.end());
    }
    arguments.insert(arguments.end(), {"-c:v", "flv1", "-g", "10", flv()});
    std::filesystem::remove(avi());
    Ffmpeg(arguments);
    const std::vector<std::string> starts = Probe(flv(), "v", "packet=dts");
    ASSERT_FALSE(starts.empty());
    EXPECT_EQ(starts.front() == "0", v.startsAtZero) << starts.front();

    const ProcessResult result = Extract({"--no-audio", "--video"});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::vector<std::string> frames = FrameMd5(avi(), "0:v");
    EXPECT_FALSE(frames.empty());
    EXPECT_EQ(frames, FrameMd5(flv(), "0:v"));
    EXPECT_EQ(StreamField(avi(), "r_frame_rate"), c.snapped);
    EXPECT_EQ(StreamField(avi(), "codec_name"), "flv1");
    ExpectValidAvi();
  }
}

INSTANTIATE_TEST_SUITE_P(Sorenson, VideoRateEndToEnd,
                         ::testing::Values(RateCase{"Pal", "25", "25/1"},
                                           RateCase{"Ntsc", "30000/1001", "2997/100"},
                                           RateCase{"Film", "24000/1001", "2997/125"},
                                           RateCase{"Thirty", "30", "30/1"},
                                           RateCase{"Fifteen", "15", "15/1"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VideoEndToEnd, AudioVideoAndTimestampsInOneRun) {
  Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25:duration=2", "-f", "lavfi", "-i",
          "sine=frequency=440:duration=2:sample_rate=44100", "-c:v", "flv1", "-g", "12", "-c:a",
          "libmp3lame", flv()});
  const ProcessResult result = Extract({"--audio", "--video", "--timestamps", "--json"});
  ASSERT_EQ(result.status, 0) << result.err;

  EXPECT_EQ(FrameMd5(avi(), "0:v"), FrameMd5(flv(), "0:v"));
  EXPECT_EQ(FrameMd5(dir / "audio.mp3", "0:a"), FrameMd5(flv(), "0:a"));
  ExpectValidAvi();

  // One line per video tag with the tag's time in milliseconds (the FLV time base).
  std::string expectedTimes = "# timecode format v2\r\n";
  for (const std::string& dts : Probe(flv(), "v", "packet=dts")) {
    expectedTimes += dts + "\r\n";
  }
  const Bytes times = ReadFileBytes(dir / "timestamps.txt");
  EXPECT_EQ(std::string(times.begin(), times.end()), expectedTimes);

  // The frame text counts the key frames that ffprobe sees and the inter frames.
  const std::vector<std::string> flags = Probe(flv(), "v", "packet=flags");
  const auto keys = std::count_if(flags.begin(), flags.end(),
                                  [](const std::string& f) { return f.find('K') == 0; });
  const std::string frames = std::to_string(keys) + " K, " +
                             std::to_string(static_cast<long>(flags.size()) - keys) + " I, 0 DI";
  EXPECT_EQ(JsonValue(result.out, "videoCodec"), JsonText("Sorenson H.263")) << result.out;
  EXPECT_EQ(JsonValue(result.out, "videoFormat"), JsonText("176x144"));
  EXPECT_EQ(JsonValue(result.out, "videoFrames"), JsonText(frames));
  EXPECT_EQ(JsonValue(result.out, "tagVideo"), JsonText(std::to_string(flags.size())));
  EXPECT_EQ(JsonValue(result.out, "messages"), "[]");
}

// Video info and command frames (frame type 5, two-byte tags that streaming servers record at
// the start and the end of client-side seeking) carry no picture: the outputs are those of the
// file without them, ffmpeg decodes video.avi without an error, and the rate stays 25 fps with
// one in five video tags a command frame.
TEST_F(VideoEndToEnd, CommandFramesAreNoFrames) {
  Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25:duration=2", "-f", "lavfi", "-i",
          "sine=frequency=440:duration=2:sample_rate=44100", "-c:v", "flv1", "-g", "12", "-c:a",
          "libmp3lame", flv()});
  const Bytes clean = ReadFileBytes(flv());
  const std::vector<std::string> all = {"--audio", "--video", "--timestamps", "--json"};
  const ProcessResult plain = Extract(all);
  ASSERT_EQ(plain.status, 0) << plain.err;
  std::map<std::string, Bytes> expected;
  for (const char* name : {"audio.mp3", "video.avi", "timestamps.txt"}) {
    expected[name] = ReadFileBytes(dir / name);
    std::filesystem::remove(dir / name);
  }

  // A command frame before the first frame, then one after every fourth video tag, with the
  // codec ids of H.263, VP6 and H.264 in turn (none of them is a codec change).
  FlvBuilder commanded;
  int videoTags = 0;
  int commands = 0;
  const auto command = [&](std::int32_t time) {
    const std::uint8_t codecs[] = {2, 4, 7};
    commanded.Video(time,
                    {FrameByte(5, codecs[commands % 3]), static_cast<std::uint8_t>(commands % 2)});
    ++commands;
  };
  for (std::size_t at = 13; at + 11 <= clean.size();) {
    const std::size_t size =
        std::size_t{clean[at + 1]} << 16 | std::size_t{clean[at + 2]} << 8 | clean[at + 3];
    const std::uint8_t* h = clean.data() + at;
    const auto time = static_cast<std::int32_t>(
        std::uint32_t{h[7]} << 24 | std::uint32_t{h[4]} << 16 | std::uint32_t{h[5]} << 8 | h[6]);
    if (h[0] == 9 && videoTags == 0) {
      command(time);
    }
    commanded.Tag(h[0], time, Bytes(h + 11, h + 11 + size));
    if (h[0] == 9 && ++videoTags % 4 == 0) {
      command(time + 1);
    }
    at += 15 + size;
  }
  ASSERT_EQ(videoTags, 50);
  WriteFileBytes(flv(), commanded.bytes());
  const ProcessResult result = Extract(all);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(JsonValue(result.out, "messages"), "[]");
  for (const auto& [name, bytes] : expected) {
    EXPECT_EQ(ReadFileBytes(dir / name), bytes) << name;
  }
  EXPECT_EQ(JsonValue(result.out, "videoFrames"), JsonValue(plain.out, "videoFrames"));
  EXPECT_EQ(JsonValue(result.out, "tagVideo"), JsonText(std::to_string(videoTags + commands)));
  const ProcessResult decoded =
      RunProcess({"ffmpeg", "-v", "error", "-nostdin", "-i", avi(), "-f", "null", "-"});
  EXPECT_EQ(decoded.status, 0);
  EXPECT_EQ(decoded.err, "");
  EXPECT_EQ(FrameMd5(avi(), "0:v"), FrameMd5(flv(), "0:v"));
  EXPECT_EQ(StreamField(avi(), "r_frame_rate"), "25/1");
}

// With --all-codecs, Screen Video goes to video.avi as it is: ffmpeg decodes it to the frames of
// the FLV's own stream, and reads the fourcc and picture size that its own AVI muxer writes.
TEST_F(VideoEndToEnd, ScreenVideoWithAllCodecs) {
  Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=200x150:rate=25:duration=2", "-c:v", "flashsv", "-g",
          "10", "-an", flv()});
  const ProcessResult result = Extract({"--all-codecs", "--video", "--timestamps", "--json"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(JsonValue(result.out, "videoCodec"), JsonText("Screen Video"));
  EXPECT_EQ(JsonValue(result.out, "videoFormat"), JsonText("200x150"));
  EXPECT_EQ(JsonValue(result.out, "videoFrames"), JsonText("5 K, 45 I"));
  ExpectValidAvi();
  const std::vector<std::string> frames = FrameMd5(avi(), "0:v", true);
  EXPECT_EQ(frames.size(), 50u);
  EXPECT_EQ(frames, FrameMd5(flv(), "0:v", true));
  EXPECT_EQ(StreamField(avi(), "r_frame_rate"), "25/1");

  const std::string reference = dir / "ffmpeg.avi";
  Ffmpeg({"-i", flv(), "-map", "0:v", "-c", "copy", reference});
  for (const char* field : {"codec_name", "codec_tag_string", "width", "height"}) {
    EXPECT_EQ(StreamField(avi(), field), StreamField(reference, field)) << field;
  }
  EXPECT_EQ(StreamField(avi(), "codec_tag_string"), "FSV1");
  EXPECT_EQ(StreamField(avi(), "width"), "200");
}

// Screen Video 2 stays refused with --all-codecs: the window's warning, and a note that says why.
TEST_F(VideoEndToEnd, ScreenVideo2StaysRefusedWithAllCodecs) {
  Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=0.5", "-c:v", "flashsv2", "-an",
          flv()});
  const ProcessResult result = Extract({"--all-codecs", "--video", "--json"});
  EXPECT_EQ(result.status, 3) << result.err;
  EXPECT_FALSE(std::filesystem::exists(avi()));
  const std::string note =
      "Screen Video version 2 is not extracted, not even with --all-codecs: no common container "
      "holds it as it is (ffmpeg writes it to neither AVI nor Matroska), and this program does "
      "not decode video";
  EXPECT_EQ(result.err, "Warning: " + kNotSupported + "\nnote: " + note + "\n");
  EXPECT_EQ(ParseJson(result.out)["notes"],
            Json::array({{{"id", "screen-video-2"}, {"text", note}}}));
  EXPECT_EQ(JsonValue(result.out, "videoCodec"), JsonText("Screen Video version 2"));
}

struct RefusedCase {
  const char* encoder;
  const char* caption;
  const char* note;  // the id of the note that says what --all-codecs would do
  friend void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.encoder; }
};

class VideoRefusedEndToEnd : public VideoEndToEnd,
                             public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(VideoRefusedEndToEnd, WarnsAndWritesNoVideo) {
  const RefusedCase& c = GetParam();
  const ProcessResult made =
      RunProcess({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                  "testsrc=size=64x48:rate=10:duration=0.5", "-c:v", c.encoder, "-an", flv()});
  if (made.status != 0) {
    // No such encoder in this ffmpeg: a hand-built tag of the codec serves.
    ASSERT_EQ(std::string(c.encoder), "libx264") << made.err;
    WriteFileBytes(flv(), FlvBuilder(1).Video(0, {0x17, 0x00, 0, 0, 0, 1, 2, 3}).bytes());
  }
  const ProcessResult result = Extract({"--video", "--timestamps", "--json"});
  EXPECT_EQ(result.status, 3) << result.err;  // a section asked for and refused
  EXPECT_EQ(JsonValue(result.out, "status"), "3");
  EXPECT_FALSE(std::filesystem::exists(avi()));
  EXPECT_TRUE(std::filesystem::exists(dir / "timestamps.txt"));
  const Json notes = ParseJson(result.out)["notes"];
  ASSERT_EQ(notes.size(), 1u) << result.out;
  EXPECT_EQ(notes[0]["id"], c.note);
  EXPECT_EQ(result.err,
            "Warning: " + kNotSupported + "\nnote: " + notes[0]["text"].get<std::string>() + "\n");
  EXPECT_EQ(JsonValue(result.out, "videoCodec"), JsonText(c.caption)) << result.out;
  EXPECT_EQ(JsonValue(result.out, "videoFormat"), JsonText("0x0"));
  EXPECT_EQ(JsonValue(result.out, "videoFrames"), JsonText(""));
  const Json warning = {{"title", "Warning"}, {"text", kNotSupported}, {"answer", nullptr}};
  const Json messages = ParseJson(result.out)["messages"];
  EXPECT_NE(std::find(messages.begin(), messages.end(), warning), messages.end());
}

INSTANTIATE_TEST_SUITE_P(Codecs, VideoRefusedEndToEnd,
                         ::testing::Values(RefusedCase{"flashsv", "Screen Video", "all-codecs"},
                                           RefusedCase{"flashsv2", "Screen Video version 2",
                                                       "screen-video-2"},
                                           RefusedCase{"libx264", "", "all-codecs"}),
                         [](const auto& info) { return std::string(info.param.encoder); });

}  // namespace
}  // namespace tunelift::testing

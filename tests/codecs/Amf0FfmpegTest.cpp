// The onMetaData that ffmpeg writes into an FLV file, decoded, against what ffprobe reports for
// the same file.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "cli/Amf0Json.h"
#include "codecs/Amf0.h"
#include "codecs/Amf0Report.h"
#include "tests/codecs/CodecFiles.h"
#include "tests/support/Json.h"
#include "tests/support/Workspace.h"

namespace tunelift::testing {
namespace {

// The decoded body of the first script data tag of `flv`.
amf0::Decoded FirstScriptTag(const std::string& flv) {
  // Scans tags in file order and decodes only the first one of type 18 (script data); any later
  // script tags are ignored.
  for (const FlvTag& tag : ReadFlvTags(ReadFileBytes(flv))) {
    if (tag.type == 18) {
      return amf0::Decode(tag.body);
    }
  }
  // With no script tag, this records a non-fatal failure and returns a default Decoded, so the
  // caller's Complete and Name checks report the problem instead of the test stopping here.
  ADD_FAILURE() << "no script data tag in " << flv;
  return {};
}

// Builds the command as ffprobe with error-only logging and JSON output, then the caller's
// arguments, then the file last. A nonzero exit is recorded along with stderr, but the output is
// still parsed.
Json Ffprobe(const std::vector<std::string>& arguments, const std::string& file) {
  std::vector<std::string> argv = {"ffprobe", "-v", "error", "-of", "json"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  argv.push_back(file);
  const ProcessResult result = RunProcess(argv);
  EXPECT_EQ(result.status, 0) << result.err;
  return ParseJson(result.out);
}

// Returns the first stream whose codec_type matches.
const Json& StreamOfType(const Json& probe, const std::string& type) {
  for (const Json& stream : probe["streams"]) {
    if (stream["codec_type"] == type) {
      return stream;
    }
  }
  ADD_FAILURE() << "no " << type << " stream";
  // When no stream matches, a static empty object is returned, so the reference outlives the call
  // and later lookups on it just find nothing.
  static const Json none = Json::object();
  return none;
}

double NumberOf(const amf0::Object& metadata, const char* name) {
  const amf0::Value* value = metadata.Find(name);
  // A missing property and a non-number value both leave a null pointer here. The failure then
  // names the property, and the NaN returned makes every later equality check on it fail too.
  const double* number = value != nullptr ? value->As<double>() : nullptr;
  EXPECT_NE(number, nullptr) << name;
  return number != nullptr ? *number : std::nan("");
}

TEST(Amf0Ffmpeg, OnMetaDataAsFfprobeReportsIt) {
  TempDir dir;
  const std::string flv = dir / "clip.flv";
  // Produces one second of 320x240 test video at 25 fps in flv1, plus a 22050 Hz sine encoded as
  // two-channel MP3, so the metadata carries both video and audio fields.
  Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-f", "lavfi", "-i",
          "sine=sample_rate=22050", "-t", "1", "-c:v", "flv1", "-c:a", "libmp3lame", "-ac", "2",
          flv});
  const amf0::Decoded decoded = FirstScriptTag(flv);
  EXPECT_TRUE(decoded.Complete());
  ASSERT_NE(decoded.Name(), nullptr);
  EXPECT_EQ(*decoded.Name(), "onMetaData");
  const amf0::Object* metadata = decoded.Argument()->As<amf0::Object>();
  ASSERT_NE(metadata, nullptr);
  EXPECT_EQ(metadata->kind, amf0::Object::Kind::kEcmaArray);

  const Json probe = Ffprobe({"-show_format", "-show_streams"}, flv);
  const Json& video = StreamOfType(probe, "video");
  const Json& audio = StreamOfType(probe, "audio");
  // ffprobe's duration is the metadata's, rounded down to microseconds.
  EXPECT_NEAR(NumberOf(*metadata, "duration"),
              std::stod(probe["format"]["duration"].get<std::string>()), 1e-6);
  EXPECT_EQ(NumberOf(*metadata, "width"), video["width"]);
  EXPECT_EQ(NumberOf(*metadata, "height"), video["height"]);
  // ffprobe gives the frame rate as a fraction, so a whole framerate of 25 must format as "25" to
  // match "25/1".
  EXPECT_EQ(video["r_frame_rate"], amf0::FormatNumber(NumberOf(*metadata, "framerate")) + "/1");
  EXPECT_EQ(video["codec_name"], "flv1");
  EXPECT_EQ(NumberOf(*metadata, "videocodecid"), 2);  // Sorenson H.263
  EXPECT_EQ(audio["codec_name"], "mp3");
  EXPECT_EQ(NumberOf(*metadata, "audiocodecid"), 2);  // MP3
  // ffprobe reports sample_rate and size as strings, so the metadata numbers are formatted as text
  // to compare, e.g. 22050 becomes "22050".
  EXPECT_EQ(amf0::FormatNumber(NumberOf(*metadata, "audiosamplerate")), audio["sample_rate"]);
  // The metadata's boolean stereo flag must equal whether ffprobe counts exactly two channels.
  EXPECT_EQ(*metadata->Find("stereo"), amf0::Value{audio["channels"] == 2});
  EXPECT_EQ(*metadata->Find("encoder"),
            amf0::Value{probe["format"]["tags"]["encoder"].get<std::string>()});
  EXPECT_EQ(amf0::FormatNumber(NumberOf(*metadata, "filesize")), probe["format"]["size"]);

  // The same facts in the report's text and JSON.
  const std::string text = amf0::FormatText(decoded);
  // The text report puts each property of the argument on its own line, indented two spaces.
  EXPECT_NE(text.find("\n  width: 320\n  height: 240\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n  framerate: 25\n"), std::string::npos) << text;
  const Json json = cli::Amf0Json(decoded);
  // Dumping the JSON framerate gives "25" with no fraction, so a whole-valued double is written as
  // an integer.
  EXPECT_EQ(json["value"]["framerate"].dump(), "25");
  EXPECT_EQ(json["value"]["stereo"], true);
  EXPECT_EQ(json["value"]["encoder"], probe["format"]["tags"]["encoder"]);
}

// With a keyframe index, ffmpeg writes the times and file positions of the video's key frames
// as two strict arrays; they are ffprobe's key packets.
TEST(Amf0Ffmpeg, KeyframeIndexIsFfprobesKeyPackets) {
  TempDir dir;
  const std::string flv = dir / "indexed.flv";
  // Three seconds at 25 fps is 75 frames; with a GOP of 5, that gives a key frame every 5 frames.
  Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25", "-t", "3", "-g", "5", "-c:v", "flv1",
          "-flvflags", "add_keyframe_index", flv});
  const amf0::Decoded decoded = FirstScriptTag(flv);
  EXPECT_TRUE(decoded.Complete());
  const amf0::Value* keyframes = decoded.Argument()->As<amf0::Object>()->Find("keyframes");
  ASSERT_NE(keyframes, nullptr);
  const amf0::Value* times = keyframes->As<amf0::Object>()->Find("times");
  const amf0::Value* positions = keyframes->As<amf0::Object>()->Find("filepositions");
  ASSERT_NE(times, nullptr);
  ASSERT_NE(positions, nullptr);

  std::vector<amf0::Value> keyTimes;
  std::vector<amf0::Value> keyPositions;
  const Json packets =
      Ffprobe({"-select_streams", "v", "-show_entries", "packet=pts,pos,flags"}, flv);
  for (const Json& packet : packets["packets"]) {
    // ffprobe's flags string begins with K on key packets.
    if (packet["flags"].get<std::string>().starts_with("K")) {
      // pts is in milliseconds and is divided by 1000 to get seconds, so pts 2800 becomes 2.8, the
      // last key time.
      keyTimes.push_back({packet["pts"].get<double>() / 1000});
      // ffprobe gives pos as a string; it is parsed to a double to match the AMF0 numbers.
      keyPositions.push_back({std::stod(packet["pos"].get<std::string>())});
    }
  }
  // 75 frames divided by a GOP of 5 gives 15 key frames, at 0, 0.2, …, 2.8 seconds.
  ASSERT_EQ(keyTimes.size(), 15u);
  EXPECT_EQ(*times, amf0::Value{amf0::StrictArray{keyTimes}});
  EXPECT_EQ(*positions, amf0::Value{amf0::StrictArray{keyPositions}});

  // Summarised in reports by count, first and last.
  const std::string text = amf0::FormatText(decoded);
  EXPECT_NE(text.find("\n    times: 15 items, first 0, last 2.8\n"), std::string::npos) << text;
  const Json json = cli::Amf0Json(decoded)["value"]["keyframes"];
  // The JSON report summarises the long times array by its count, first and last values, not by
  // listing every item.
  EXPECT_EQ(json["times"].dump(), R"({"count":15,"first":0,"last":2.8})");
  EXPECT_EQ(json["filepositions"]["count"], 15);
  // The last file position must equal the byte offset of the last key packet that ffprobe reports.
  EXPECT_EQ(json["filepositions"]["last"], *keyPositions.back().As<double>());
}

}  // namespace
}  // namespace tunelift::testing

// tunelift-extract on FLV files that ffmpeg makes with every audio codec it can write into FLV
// (PCM, G.711, ADPCM, Nellymoser at its four rates, Speex): with --all-codecs the file it
// writes decodes, in ffmpeg, to exactly the 16-bit samples that ffmpeg decodes from the FLV's
// own stream, and its header states the stream's rate and channels; without the flag the audio
// is refused as before.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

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

// The samples that ffmpeg decodes from a file's audio, as 16-bit little-endian bytes.
std::string DecodedSamples(const std::string& file) {
  const ProcessResult result = RunProcess(
      {"ffmpeg", "-v", "error", "-nostdin", "-i", file, "-map", "0:a", "-f", "s16le", "-"});
  EXPECT_EQ(result.status, 0) << file << ": " << result.err;
  EXPECT_EQ(result.err, "") << file;
  return result.out;
}

// ffprobe's codec, sample rate and channels of a file's audio: "codec,rate,channels".
std::string AudioStream(const std::string& file) {
  const ProcessResult result =
      RunProcess({"ffprobe", "-v", "error", "-select_streams", "a", "-show_entries",
                  "stream=codec_name,sample_rate,channels", "-of", "csv=p=0", file});
  EXPECT_EQ(result.status, 0) << result.err;
  return result.out.substr(0, result.out.find('\n'));
}

struct AudioCase {
  const char* name;
  std::vector<std::string> encode;  // ffmpeg's output options for the audio
  const char* rate;                 // of the source
  const char* channels;
  const char* file;            // what --all-codecs writes
  const char* stream;          // ffprobe's codec, rate and channels of it
  const char* captionWithout;  // the codec caption without the flag
  const char* captionWith;
  bool withVideo = false;  // Sorenson H.263 beside it
  // Speex of several frames a tag: the same source one frame a tag, which ffmpeg decodes whole.
  std::vector<std::string> reference = {};
  friend void PrintTo(const AudioCase& c, std::ostream* out) { *out << c.name; }
};

class AudioCodecsEndToEnd : public ::testing::TestWithParam<AudioCase> {
 protected:
  // An FLV file of one second of a tone (and a moving picture), the audio encoded so.
  std::string MakeFlv(const std::string& name, const std::vector<std::string>& encode,
                      const AudioCase& c) {
    const std::string flv = dir / name;
    std::vector<std::string> arguments = {
        "-f",  "lavfi",
        "-i",  std::string("sine=frequency=440:duration=1.03:sample_rate=") + c.rate,
        "-ac", c.channels};
    if (c.withVideo) {
      arguments.insert(arguments.begin(),
                       {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=1"});
      arguments.insert(arguments.end(), {"-c:v", "flv"});
    }
    arguments.insert(arguments.end(), encode.begin(), encode.end());
    arguments.insert(arguments.end(), {"-f", "flv", flv});
    Ffmpeg(arguments);
    return flv;
  }

  TempDir dir;
};

TEST_P(AudioCodecsEndToEnd, DecodesToTheSamplesOfTheFlvStream) {
  const AudioCase& c = GetParam();
  const std::string flv = MakeFlv("in.flv", c.encode, c);
  const std::string reference = c.reference.empty() ? flv : MakeFlv("ref.flv", c.reference, c);

  const std::string with = dir / "with";
  fs::create_directories(with);
  const ProcessResult result = Extract({"--all-codecs", "--video"}, flv, with);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(JsonValue(result.out, "audioCodec"), std::string("\"") + c.captionWith + "\"");
  EXPECT_EQ(JsonValue(result.out, "messages"), "[]");
  const std::string output = with + "/" + c.file;
  ASSERT_TRUE(fs::exists(output));
  EXPECT_FALSE(fs::exists(with + "/audio.mp3"));
  EXPECT_EQ(AudioStream(output), c.stream);
  const std::string samples = DecodedSamples(output);
  EXPECT_GT(samples.size(), 8000u);
  EXPECT_TRUE(samples == DecodedSamples(reference))
      << samples.size() << " bytes against " << DecodedSamples(reference).size();
  if (c.withVideo) {
    EXPECT_EQ(FrameMd5(with + "/video.avi", "0:v"), FrameMd5(flv, "0:v"));
  }

  // Without the flag: refused as audio that is not MP3, nothing written.
  const std::string without = dir / "without";
  fs::create_directories(without);
  const ProcessResult refused = Extract({}, flv, without);
  EXPECT_EQ(refused.status, 3);
  EXPECT_EQ(JsonValue(refused.out, "audioCodec"), std::string("\"") + c.captionWithout + "\"");
  EXPECT_NE(refused.err.find("The audio track is not MP3."), std::string::npos);
  EXPECT_TRUE(fs::is_empty(without));
}

const std::vector<std::string> kSpeex = {"-c:a", "libspeex"};

INSTANTIATE_TEST_SUITE_P(
    EveryAudioCodec, AudioCodecsEndToEnd,
    ::testing::Values(AudioCase{"PcmU8",
                                {"-c:a", "pcm_u8"},
                                "11025",
                                "1",
                                "audio.wav",
                                "pcm_u8,11025,1",
                                "Uncompressed [RAW]",
                                "Uncompressed [RAW]"},
                      AudioCase{"PcmS16Stereo",
                                {"-c:a", "pcm_s16le"},
                                "44100",
                                "2",
                                "audio.wav",
                                "pcm_s16le,44100,2",
                                "Unknown [3]",
                                "PCM"},
                      AudioCase{"Alaw",
                                {"-c:a", "pcm_alaw"},
                                "8000",
                                "1",
                                "audio.wav",
                                "pcm_alaw,8000,1",
                                "Unknown [7]",
                                "G.711 A-law"},
                      AudioCase{"Mulaw",
                                {"-c:a", "pcm_mulaw"},
                                "8000",
                                "1",
                                "audio.wav",
                                "pcm_mulaw,8000,1",
                                "Unknown [8]",
                                "G.711 mu-law"},
                      AudioCase{"Adpcm11k",
                                {"-c:a", "adpcm_swf"},
                                "11025",
                                "1",
                                "audio.wav",
                                "pcm_s16le,11025,1",
                                "ADPCM",
                                "ADPCM"},
                      AudioCase{"Adpcm44kStereo",
                                {"-c:a", "adpcm_swf"},
                                "44100",
                                "2",
                                "audio.wav",
                                "pcm_s16le,44100,2",
                                "ADPCM",
                                "ADPCM"},
                      AudioCase{"Nellymoser8k",
                                {"-c:a", "nellymoser"},
                                "8000",
                                "1",
                                "audio.wav",
                                "pcm_s16le,8000,1",
                                "Nellymoser 8kHz mono",
                                "Nellymoser 8kHz mono"},
                      AudioCase{"Nellymoser16k",
                                {"-c:a", "nellymoser"},
                                "16000",
                                "1",
                                "audio.wav",
                                "pcm_s16le,16000,1",
                                "Unknown [4]",
                                "Nellymoser 16kHz mono"},
                      AudioCase{"Nellymoser22k",
                                {"-c:a", "nellymoser"},
                                "22050",
                                "1",
                                "audio.wav",
                                "pcm_s16le,22050,1",
                                "Nellymoser",
                                "Nellymoser"},
                      AudioCase{"Nellymoser44kWithVideo",
                                {"-c:a", "nellymoser"},
                                "44100",
                                "1",
                                "audio.wav",
                                "pcm_s16le,44100,1",
                                "Nellymoser",
                                "Nellymoser",
                                true},
                      AudioCase{"Speex", kSpeex, "16000", "1", "audio.ogg", "speex,16000,1",
                                "Unknown [11]", "Speex"},
                      // Two and eight frames a tag, the last tag filled up with terminators: ffmpeg
                      // decodes only the first frame of each such tag from the FLV file itself.
                      AudioCase{"SpeexTwoFramesATag",
                                {"-c:a", "libspeex", "-frames_per_packet", "2"},
                                "16000",
                                "1",
                                "audio.ogg",
                                "speex,16000,1",
                                "Unknown [11]",
                                "Speex",
                                false,
                                kSpeex},
                      AudioCase{"SpeexEightFramesATag",
                                {"-c:a", "libspeex", "-frames_per_packet", "8"},
                                "16000",
                                "1",
                                "audio.ogg",
                                "speex,16000,1",
                                "Unknown [11]",
                                "Speex",
                                false,
                                kSpeex}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tunelift::testing

// With --all-codecs, the audio that is neither MP3 nor AAC: audio.wav of PCM and G.711 byte for
// byte, audio.wav of a decoded stream (through a scripted decoder), audio.ogg of Speex page by
// page; codec changes, the size limit and a device that fills up at every byte.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/engine/Printers.h"
#include "tests/support/EngineFixture.h"
#include "writers/AudioDecoder.h"
#include "writers/SectionOutput.h"

namespace tunelift::testing {
namespace {

void Put16(Bytes& bytes, std::uint32_t value) {
  bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
  bytes.push_back(static_cast<std::uint8_t>(value >> 8 & 0xFF));
}

void Put32(Bytes& bytes, std::uint32_t value) {
  Put16(bytes, value & 0xFFFF);
  Put16(bytes, value >> 16);
}

void PutText(Bytes& bytes, const std::string& text) {
  bytes.insert(bytes.end(), text.begin(), text.end());
}

std::uint32_t Le16(const Bytes& bytes, std::size_t at) {
  return std::uint32_t{bytes.at(at)} | std::uint32_t{bytes.at(at + 1)} << 8;
}

std::uint32_t Le32(const Bytes& bytes, std::size_t at) {
  return Le16(bytes, at) | Le16(bytes, at + 2) << 16;
}

// A WAVE file as the format describes it, written out field by field.
struct Wave {
  std::uint32_t formatTag;
  std::uint32_t channels;
  std::uint32_t rate;
  std::uint32_t bits;
  Bytes data;

  Bytes File() const {
    const bool extended = formatTag != 1;
    const std::uint32_t blockAlign = channels * bits / 8;
    Bytes chunks;
    PutText(chunks, "WAVE");
    PutText(chunks, "fmt ");
    Put32(chunks, extended ? 18 : 16);
    Put16(chunks, formatTag);
    Put16(chunks, channels);
    Put32(chunks, rate);
    Put32(chunks, rate * blockAlign);
    Put16(chunks, blockAlign);
    Put16(chunks, bits);
    if (extended) {
      Put16(chunks, 0);
      PutText(chunks, "fact");
      Put32(chunks, 4);
      Put32(chunks, static_cast<std::uint32_t>(data.size() / blockAlign));
    }
    PutText(chunks, "data");
    Put32(chunks, static_cast<std::uint32_t>(data.size()));
    chunks.insert(chunks.end(), data.begin(), data.end());
    if (data.size() % 2 != 0) {
      chunks.push_back(0);
    }
    Bytes file;
    PutText(file, "RIFF");
    Put32(file, static_cast<std::uint32_t>(chunks.size()));
    file.insert(file.end(), chunks.begin(), chunks.end());
    return file;
  }
};

const Message kWaveLimit{
    "The audio file /out/audio.wav has reached the size limit of the WAVE format.\r\n"
    "The remaining audio frames are not extracted.",
    "Warning", MessageIcon::kExclamation, MessageButtons::kOk};

Message WriteFailed(const std::string& file) {
  return MakeMessage(MessageId::kWriteFailed,
                     {{Placeholder::kFormat, "audio"}, {Placeholder::kFile, "/out/" + file}});
}

// A decoder that the test scripts: every payload byte becomes one sample of its value times
// 256 on every channel; the end of the stream gives one sample more.
class ScriptedDecoder final : public decode::AudioDecoder {
 public:
  struct Script {
    int rate = 16000;  // what it says it gives
    int channels = 1;
    bool opens = true;
    int failsAtPacket = -1;   // the packet on which it cannot go on
    std::vector<int> opened;  // the format, rate and channels it was opened with
  };
  explicit ScriptedDecoder(Script& script) : script_(script) {}

  bool Open(int format, int rate, int channels) override {
    script_.opened = {format, rate, channels};
    return script_.opens;
  }
  int SampleRate() const override { return script_.rate; }
  int Channels() const override { return script_.channels; }
  bool Decode(std::span<const std::uint8_t> packet, std::vector<std::int16_t>& samples) override {
    if (packets_++ == script_.failsAtPacket) {
      return false;
    }
    for (const std::uint8_t byte : packet) {
      samples.insert(samples.end(), static_cast<std::size_t>(script_.channels),
                     static_cast<std::int16_t>(byte * 256));
    }
    return true;
  }
  bool Flush(std::vector<std::int16_t>& samples) override {
    samples.insert(samples.end(), static_cast<std::size_t>(script_.channels), 7);
    return true;
  }
  const std::string& Error() const override { return error_; }

 private:
  Script& script_;
  int packets_ = 0;
  std::string error_;
};

// The samples of ScriptedDecoder for `packets` as WAVE data bytes.
Bytes ScriptedSamples(const std::vector<Bytes>& packets, int channels) {
  Bytes data;
  for (const Bytes& packet : packets) {
    for (const std::uint8_t byte : packet) {
      for (int c = 0; c < channels; ++c) {
        Put16(data, byte * 256u);
      }
    }
  }
  for (int c = 0; c < channels; ++c) {
    Put16(data, 7);
  }
  return data;
}

class AudioOutputTest : public EngineTest {
 protected:
  AudioOutputTest() {
    run.allCodecs = true;
    run.writerSettings.MakeDecoder = [this]() -> std::unique_ptr<decode::AudioDecoder> {
      return makesDecoder ? std::make_unique<ScriptedDecoder>(script) : nullptr;
    };
  }
  // A run into an output folder without the files of the run before.
  StartOutcome Rerun(const FlvBuilder& flv) {
    for (const char* name : {"audio.wav", "audio.ogg", "timestamps.txt"}) {
      files.Remove(std::string(kFolder) + name);
    }
    view.messages.clear();
    return Run(flv);
  }

  ScriptedDecoder::Script script;
  bool makesDecoder = true;
};

TEST_F(AudioOutputTest, PcmGoesIntoAWaveFileAsItIs) {
  // PCM, 44.1 kHz, 8-bit, mono; an empty tag between adds nothing; 7 bytes of data take a pad.
  EXPECT_EQ(Run(FlvBuilder().Audio(0, {0x0C, 1, 2, 3}).Audio(10, {}).Audio(20, {0x0C, 4, 5, 6, 7})),
            StartOutcome::kCompleted);
  EXPECT_EQ(Output("audio.wav"), (Wave{1, 1, 44100, 8, {1, 2, 3, 4, 5, 6, 7}}.File()));
  EXPECT_EQ(Output("audio.wav").size(), 52u);
  EXPECT_EQ(Le32(Output("audio.wav"), 4), 44u);
  EXPECT_EQ(view.Caption(Label::kAudioCodec), "Uncompressed [RAW]");
  EXPECT_EQ(view.Caption(Label::kAudioFormat), "44.100 Hz, 8 Bit, Mono");
  EXPECT_EQ(view.messages, std::vector<Message>{});
  EXPECT_FALSE(Exists("audio.mp3"));
  EXPECT_EQ(files.OpenHandleCount(), 0);
}

TEST_F(AudioOutputTest, TheHeaderStatesWhatFlvReadersTakeFromTheFirstByte) {
  const struct {
    const char* name;
    std::uint8_t first;
    Wave wave;  // its data: the whole samples of the payload 1, 2, 3, 4, 5 (and 6 to 10)
  } cases[] = {
      {"PCM little-endian 44.1 kHz 16-bit stereo", 0x3F, {1, 2, 44100, 16, Counting(8, 1)}},
      {"PCM little-endian 11 kHz 16-bit mono", 0x36, {1, 1, 11025, 16, Counting(10, 1)}},
      {"PCM 5.5 kHz 16-bit mono", 0x02, {1, 1, 5512, 16, Counting(10, 1)}},
      {"PCM 22 kHz 8-bit stereo", 0x09, {1, 2, 22050, 8, Counting(10, 1)}},
      // G.711 is 8 kHz and 8-bit whatever the rate and size bits say.
      {"A-law", 0x72, {6, 1, 8000, 8, Counting(10, 1)}},
      {"mu-law stereo", 0x8F, {7, 2, 8000, 8, Counting(10, 1)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = "/out" + std::to_string(c.first) + "/";
    files.AddFolder(folder);
    view.folder = folder;
    // Two tags of 5 bytes: a byte that completes no sample of every channel is left out.
    EXPECT_EQ(Run(FlvBuilder()
                      .Audio(0, Concat({c.first}, Counting(5, 1)))
                      .Audio(10, Concat({c.first}, Counting(5, 6)))),
              StartOutcome::kCompleted);
    Bytes expected = c.wave.data;
    if (c.wave.bits * c.wave.channels > 8) {
      // Of each tag of 5 bytes, the whole samples: 4 bytes.
      expected = Concat(Counting(4, 1), Counting(4, 6));
    }
    Wave wave = c.wave;
    wave.data = expected;
    EXPECT_EQ(files.Contents(folder + "audio.wav"), wave.File());
  }
}

TEST_F(AudioOutputTest, TagsOfAnotherFirstByteAreLeftOutOnce) {
  // The rate bits change, then an MP3 tag and an empty one come, then the first byte again.
  EXPECT_EQ(Run(FlvBuilder()
                    .Audio(0, {0x3E, 1, 2})
                    .Audio(10, {0x3A, 3, 4})
                    .Audio(20, {0x2E, 5, 6})
                    .Audio(25, {})
                    .Audio(30, {0x3E, 7, 8})),
            StartOutcome::kRefused);
  EXPECT_EQ(Output("audio.wav"), (Wave{1, 1, 44100, 16, {1, 2, 7, 8}}.File()));
  const Message changed{
      "The audio track changes its codec in the middle of the file.\r\nFrames in a codec that "
      "this section cannot hold are not extracted.",
      "Warning", MessageIcon::kExclamation, MessageButtons::kOk};
  EXPECT_EQ(view.messages, std::vector<Message>{changed});
  EXPECT_EQ(view.Caption(Label::kTagAudio), "5");
}

TEST_F(AudioOutputTest, DecodedStreamsGoIntoAWaveFileAsTheDecoderGivesThem) {
  // Nellymoser 16 kHz (rate bits 0): the decoder is opened at 16000 Hz, mono; the header states
  // what it says it gives.
  script.rate = 16000;
  script.channels = 1;
  const std::vector<Bytes> packets = {{1, 2, 3}, {4}, {}, {5, 6}};
  FlvBuilder flv;
  for (std::size_t i = 0; i < packets.size(); ++i) {
    flv.Audio(static_cast<std::int32_t>(i) * 10, Concat({0x42}, packets[i]));
  }
  EXPECT_EQ(Run(flv), StartOutcome::kCompleted);
  EXPECT_EQ(script.opened, (std::vector<int>{4, 16000, 1}));
  EXPECT_EQ(Output("audio.wav"), (Wave{1, 1, 16000, 16, ScriptedSamples(packets, 1)}.File()));
  EXPECT_EQ(view.Caption(Label::kAudioCodec), "Nellymoser 16kHz mono");

  // ADPCM stereo at 22 kHz.
  script = {};
  script.rate = 22050;
  script.channels = 2;
  files.AddFolder("/adpcm/");
  view.folder = "/adpcm/";
  EXPECT_EQ(Run(FlvBuilder().Audio(0, {0x1B, 9, 8}).Audio(10, {0x1B, 7})),
            StartOutcome::kCompleted);
  EXPECT_EQ(script.opened, (std::vector<int>{1, 22050, 2}));
  EXPECT_EQ(files.Contents("/adpcm/audio.wav"),
            (Wave{1, 2, 22050, 16, ScriptedSamples({{9, 8}, {7}}, 2)}.File()));
}

TEST_F(AudioOutputTest, WithoutADecoderTheAudioFailsAndLeavesNoFile) {
  const FlvBuilder flv = FlvBuilder().Audio(0, {0x52, 1, 2}).Video(0, {0x12, 0}).Audio(10, {0x52});
  for (const bool loads : {false, true}) {
    SCOPED_TRACE(loads ? "the decoder does not start" : "no decoder");
    makesDecoder = loads;
    script.opens = false;
    EXPECT_EQ(Rerun(flv), StartOutcome::kOutputFailed);
    EXPECT_EQ(view.messages, std::vector<Message>{WriteFailed("audio.wav")});
    EXPECT_FALSE(Exists("audio.wav"));
    EXPECT_EQ(files.OpenHandleCount(), 0);
  }
  // A decoder that cannot go on: the file keeps what came before, and fails.
  script = {};
  script.failsAtPacket = 1;
  EXPECT_EQ(Rerun(flv), StartOutcome::kOutputFailed);
  EXPECT_EQ(view.messages, std::vector<Message>{WriteFailed("audio.wav")});
  const Bytes& kept = Output("audio.wav");
  ASSERT_EQ(kept.size(), 44u + 4);
  EXPECT_EQ(Bytes(kept.begin() + 44, kept.end()), (Bytes{0, 1, 0, 2}));
}

TEST_F(AudioOutputTest, TheFileStopsBeforeItsSizeLimit) {
  run.writerSettings.MaxWavBytes = 44 + 10;
  view.Tick(CheckBox::kTimeStamps);
  FlvBuilder flv;
  for (int i = 0; i < 4; ++i) {
    flv.Audio(i * 10, Concat({0x0C}, Counting(4, static_cast<std::uint8_t>(4 * i))));
  }
  EXPECT_EQ(Run(flv), StartOutcome::kOutputFailed);
  EXPECT_EQ(view.messages, std::vector<Message>{kWaveLimit});
  // Two tags fit (44 + 8 bytes); the third would pass the limit: the file ends, finished.
  EXPECT_EQ(Output("audio.wav"), (Wave{1, 1, 44100, 8, Counting(8)}.File()));
  EXPECT_EQ(OutputText("timestamps.txt"), "# timecode format v2\r\n");
}

// Hand-built Speex: a frame of narrowband mode 0 and wideband mode 0 is 9 bits, 000001000.
// One frame padded as libspeex pads it: 00000100 0 0111111.
const Bytes kOneFrame = {0x04, 0x3F};
// Three frames: 000001000 000001000 000001000, then 0 1111.
const Bytes kThreeFrames = {0x04, 0x02, 0x01, 0x0F};

struct OggPage {
  std::uint8_t flags;
  std::int64_t granule;
  std::uint32_t serial;
  std::uint32_t sequence;
  std::vector<Bytes> packets;  // the packets that end on it
  bool crcOk;
};

// The pages of an Ogg file, read as the format describes them (packets that span pages are not
// made by these tests).
std::vector<OggPage> ReadPages(const Bytes& file) {
  std::vector<OggPage> pages;
  std::size_t at = 0;
  while (at + 27 <= file.size()) {
    EXPECT_EQ(std::string(file.begin() + static_cast<std::ptrdiff_t>(at),
                          file.begin() + static_cast<std::ptrdiff_t>(at + 4)),
              "OggS");
    OggPage page{};
    page.flags = file[at + 5];
    page.granule = static_cast<std::int64_t>(std::uint64_t{Le32(file, at + 6)} |
                                             std::uint64_t{Le32(file, at + 10)} << 32);
    page.serial = Le32(file, at + 14);
    page.sequence = Le32(file, at + 18);
    const std::size_t segments = file[at + 26];
    std::size_t body = at + 27 + segments;
    std::size_t size = 0;
    Bytes packet;
    for (std::size_t i = 0; i < segments; ++i) {
      const std::size_t lacing = file[at + 27 + i];
      packet.insert(packet.end(), file.begin() + static_cast<std::ptrdiff_t>(body + size),
                    file.begin() + static_cast<std::ptrdiff_t>(body + size + lacing));
      size += lacing;
      if (lacing < 255) {
        page.packets.push_back(packet);
        packet.clear();
      }
    }
    // The CRC over the page with its own field as zeros, bit by bit.
    std::uint32_t crc = 0;
    for (std::size_t i = at; i < body + size; ++i) {
      const std::uint8_t byte = i >= at + 22 && i < at + 26 ? 0 : file[i];
      crc ^= std::uint32_t{byte} << 24;
      for (int bit = 0; bit < 8; ++bit) {
        crc = crc & 0x80000000u ? crc << 1 ^ 0x04C11DB7u : crc << 1;
      }
    }
    page.crcOk = crc == Le32(file, at + 22);
    pages.push_back(page);
    at = body + size;
  }
  EXPECT_EQ(at, file.size());
  return pages;
}

TEST_F(AudioOutputTest, SpeexFramesBecomeOggPacketsOfTheirOwn) {
  // Speex (first byte 0xB2); a tag of one frame, a tag of three, an empty tag, a tag whose last
  // bits are no whole frame (a frame of narrowband mode 4 cut short after one frame).
  EXPECT_EQ(Run(FlvBuilder()
                    .Audio(0, Concat({0xB2}, kOneFrame))
                    .Audio(20, Concat({0xB2}, kThreeFrames))
                    .Audio(80, {})
                    .Audio(100, {0xB2, 0x04, 0x12, 0x7F})),
            StartOutcome::kCompleted);
  EXPECT_EQ(view.Caption(Label::kAudioCodec), "Speex");
  const std::vector<OggPage> pages = ReadPages(Output("audio.ogg"));
  ASSERT_EQ(pages.size(), 3u);
  for (std::uint32_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(pages[i].crcOk) << i;
    EXPECT_EQ(pages[i].sequence, i);
    EXPECT_EQ(pages[i].serial, pages[0].serial);
  }
  EXPECT_EQ(pages[0].flags, 0x02);  // the first page
  EXPECT_EQ(pages[0].granule, 0);
  ASSERT_EQ(pages[0].packets.size(), 1u);
  EXPECT_EQ(pages[0].packets[0].size(), 80u);
  EXPECT_EQ(Le32(pages[0].packets[0], 64), 1u);  // one frame per packet
  EXPECT_EQ(pages[1].flags, 0x00);
  EXPECT_EQ(pages[1].granule, 0);
  ASSERT_EQ(pages[1].packets.size(), 1u);  // the comments: a vendor, none else
  EXPECT_EQ(pages[1].packets[0],
            Concat({8, 0, 0, 0, 'T', 'u', 'n', 'e', 'l', 'i', 'f', 't'}, {0, 0, 0, 0}));
  EXPECT_EQ(pages[2].flags, 0x04);  // the last page
  EXPECT_EQ(pages[2].granule, 5 * 320);
  EXPECT_EQ(pages[2].packets, std::vector<Bytes>(5, kOneFrame));
}

TEST_F(AudioOutputTest, OggPagesHoldAtMost255Packets) {
  FlvBuilder flv;
  for (int i = 0; i < 200; ++i) {
    flv.Audio(i * 60, Concat({0xB2}, kThreeFrames));
  }
  EXPECT_EQ(Run(flv), StartOutcome::kCompleted);
  const std::vector<OggPage> pages = ReadPages(Output("audio.ogg"));
  ASSERT_EQ(pages.size(), 5u);
  const std::size_t counts[] = {255, 255, 90};
  const std::int64_t granules[] = {255 * 320, 510 * 320, 600 * 320};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(pages[2 + i].crcOk);
    EXPECT_EQ(pages[2 + i].packets.size(), counts[i]);
    EXPECT_EQ(pages[2 + i].granule, granules[i]);
    EXPECT_EQ(pages[2 + i].flags, i == 2 ? 0x04 : 0x00);
  }
}

TEST_F(AudioOutputTest, AnOggStreamWithoutFramesStillEnds) {
  EXPECT_EQ(Run(FlvBuilder().Audio(0, {0xB2}).Audio(20, {0xB2, 0x7F})), StartOutcome::kCompleted);
  const std::vector<OggPage> pages = ReadPages(Output("audio.ogg"));
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_TRUE(pages[2].crcOk);
  EXPECT_EQ(pages[2].flags, 0x04);
  EXPECT_EQ(pages[2].packets.size(), 0u);
  EXPECT_EQ(pages[2].granule, 0);
}

// The device refuses audio bytes past every offset of each new file in turn: the failure is
// told once, the file keeps every byte before it (a WAVE header as first written: its sizes are
// patched only into a whole file), the run goes on and is no success.
TEST_F(AudioOutputTest, ADeviceThatFillsUpAtEveryByte) {
  const struct {
    const char* file;
    std::uint8_t first;
    std::vector<std::size_t> patched;  // offsets of the 32-bit sizes patched at the end
  } cases[] = {
      {"audio.wav", 0x3F, {4, 40}},
      {"audio.wav", 0x72, {4, 46, 54}},
      {"audio.wav", 0x42, {4, 40}},  // decoded
      {"audio.ogg", 0xB2, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.first));
    view.Tick(CheckBox::kTimeStamps);
    FlvBuilder flv;
    for (int i = 0; i < 5; ++i) {
      flv.Audio(i * 20, Concat({c.first}, c.first == 0xB2 ? kThreeFrames : Counting(8 + 4 * i)));
    }
    EXPECT_EQ(Rerun(flv), StartOutcome::kCompleted);
    Bytes whole = Output(c.file);
    const Bytes timestamps = Output("timestamps.txt");
    for (const std::size_t at : c.patched) {
      std::fill_n(whole.begin() + static_cast<std::ptrdiff_t>(at), 4, 0);
    }
    for (std::uint64_t limit = 0; limit < whole.size(); ++limit) {
      SCOPED_TRACE(limit);
      files.LimitFileSize(std::string(kFolder) + c.file, limit);
      EXPECT_EQ(Rerun(flv), StartOutcome::kOutputFailed);
      EXPECT_EQ(view.messages, std::vector<Message>{WriteFailed(c.file)});
      const Bytes& kept = Output(c.file);
      ASSERT_EQ(kept.size(), limit);
      EXPECT_TRUE(std::equal(kept.begin(), kept.end(), whole.begin()));
      EXPECT_EQ(Output("timestamps.txt"), timestamps);
      EXPECT_EQ(files.OpenHandleCount(), 0);
      if (HasFailure()) {
        break;
      }
    }
    files.LimitFileSize(std::string(kFolder) + c.file, whole.size());
    EXPECT_EQ(Rerun(flv), StartOutcome::kCompleted);
    files.LimitFileSize(std::string(kFolder) + c.file, std::uint64_t{1} << 40);
  }
}

}  // namespace
}  // namespace tunelift::testing

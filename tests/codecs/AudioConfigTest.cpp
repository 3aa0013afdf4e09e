// The Opus ID header and packet durations, FLAC's STREAMINFO and frames, AC-3 and E-AC-3 sync
// frames: read from streams that ffmpeg encodes in the test, against what ffmpeg says of them;
// headers that are cut or lie, frames that are cut or damaged.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "codecs/Ac3Header.h"
#include "codecs/FlacStreamInfo.h"
#include "codecs/OpusHeader.h"
#include "tests/support/MediaFiles.h"

namespace tunelift::testing {
namespace {

std::span<const std::uint8_t> First(const Bytes& bytes, std::size_t size) {
  return std::span<const std::uint8_t>(bytes).first(size);
}

Bytes Joined(const Bytes& a, const Bytes& b) {
  Bytes joined = a;
  joined.insert(joined.end(), b.begin(), b.end());
  return joined;
}

class AudioSources : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { dir_ = new TempDir; }
  static void TearDownTestSuite() {
    sources_.clear();
    delete dir_;
  }
  // Each source is encoded the first time a test of this process asks for it.
  static const MediaSource& Of(AudioSource which) {
    if (!sources_.contains(which)) {
      sources_.emplace(which, MakeAudioSource(*dir_, which));
    }
    return sources_.at(which);
  }

  static TempDir* dir_;
  static std::map<AudioSource, MediaSource> sources_;
};

TempDir* AudioSources::dir_ = nullptr;
std::map<AudioSource, MediaSource> AudioSources::sources_;

TEST_F(AudioSources, OpusIdHeadersAsLibopusWritesThem) {
  const MediaSource& stereo = Of(AudioSource::kOpus);
  const auto header = opus::ParseIdHeader(stereo.configuration);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->channels, 2);
  EXPECT_EQ(header->mappingFamily, 0);
  EXPECT_EQ(header->preSkip, 312);
  EXPECT_EQ(header->inputSampleRate, 48000u);
  EXPECT_EQ(opus::WriteIdHeader(*header), stereo.configuration);

  const MediaSource& surround = Of(AudioSource::kOpusSurround);
  const auto multichannel = opus::ParseIdHeader(surround.configuration);
  ASSERT_TRUE(multichannel);
  EXPECT_EQ(multichannel->channels, 6);
  EXPECT_EQ(multichannel->mappingFamily, 1);
  EXPECT_EQ(multichannel->streams, 4);
  EXPECT_EQ(multichannel->coupledStreams, 2);
  EXPECT_EQ(opus::WriteIdHeader(*multichannel), surround.configuration);
  // A header made up for the channel count has libopus's layout, so its packets decode.
  EXPECT_TRUE(opus::SameLayout(*opus::MakeIdHeader(6), *multichannel));
  EXPECT_TRUE(opus::SameLayout(*opus::MakeIdHeader(2), *header));
  for (int channels = 1; channels <= 8; ++channels) {
    const auto made = opus::MakeIdHeader(channels);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->preSkip, 0);
    EXPECT_EQ(opus::ParseIdHeader(opus::WriteIdHeader(*made)), made) << channels;
  }
  EXPECT_FALSE(opus::MakeIdHeader(0));
  EXPECT_FALSE(opus::MakeIdHeader(9));

  // Cut anywhere, or with fields that do not fit together: nothing.
  for (const Bytes* bytes : {&stereo.configuration, &surround.configuration}) {
    for (std::size_t size = 0; size < bytes->size(); ++size) {
      EXPECT_FALSE(opus::ParseIdHeader(First(*bytes, size))) << size;
    }
  }
  const auto changed = [&](std::size_t at, std::uint8_t value) {
    Bytes bytes = surround.configuration;
    bytes[at] = value;
    return opus::ParseIdHeader(bytes);
  };
  EXPECT_FALSE(changed(8, 0x10));  // major version 1
  EXPECT_FALSE(changed(9, 0));     // no channel
  EXPECT_FALSE(changed(19, 0));    // no stream
  EXPECT_FALSE(changed(20, 5));    // more coupled streams than streams
  EXPECT_FALSE(changed(21, 6));    // a channel of a stream that is not there
  EXPECT_TRUE(changed(21, 255));   // a silent channel
  Bytes family0 = stereo.configuration;
  family0[9] = 3;
  EXPECT_FALSE(opus::ParseIdHeader(family0));
}

TEST_F(AudioSources, OpusPacketDurationsAreTheDemuxers) {
  for (const AudioSource which : {AudioSource::kOpus, AudioSource::kOpusSurround}) {
    const std::vector<MediaPacket>& packets = Of(which).stream.packets;
    ASSERT_GT(packets.size(), 40u);
    // (The last packet's duration is cut by the file's end trim.)
    for (std::size_t i = 0; i + 1 < packets.size(); ++i) {
      EXPECT_EQ(opus::PacketSamples(packets[i].data), packets[i].duration) << i;
    }
  }
  // TOC configurations and frame count codes (RFC 6716, section 3.1).
  const struct {
    Bytes packet;
    std::optional<int> samples;
  } cases[] = {
      {{0 << 3 | 0}, 480},             // SILK 10 ms, one frame
      {{3 << 3 | 1}, 2 * 2880},        // SILK 60 ms, two frames
      {{13 << 3 | 2}, 2 * 960},        // hybrid 20 ms, two frames of different sizes
      {{16 << 3 | 0}, 120},            // CELT 2.5 ms
      {{31 << 3 | 3, 0x05}, 5 * 960},  // CELT 20 ms, five frames (code 3)
      {{31 << 3 | 3, 0x86}, 6 * 960},  // VBR and padding flags do not count
      {{31 << 3 | 3, 0x07}, {}},       // 140 ms: more than 120
      {{31 << 3 | 3, 0x00}, {}},       // no frame
      {{31 << 3 | 3}, {}},             // code 3 without its count
      {{}, {}},                        // no TOC
  };
  for (const auto& c : cases) {
    EXPECT_EQ(opus::PacketSamples(c.packet), c.samples) << int{c.packet.empty() ? -1 : c.packet[0]};
  }
}

TEST_F(AudioSources, FlacStreamInfoAndFrames) {
  const MediaSource& source = Of(AudioSource::kFlac);
  const auto start = flac::ParseSequenceStart(source.configuration);
  ASSERT_TRUE(start);
  EXPECT_EQ(start->info.sampleRate, source.stream.sampleRate);
  EXPECT_EQ(start->info.channels, source.stream.channels);
  EXPECT_EQ(start->info.bitsPerSample, 16);
  // The bare block reads the same; the file's header is "fLaC" and the block, last.
  const auto bare = flac::ParseSequenceStart(source.stream.extradata);
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->info, start->info);
  EXPECT_EQ(flac::FileHeader(start->block), source.configuration);

  const std::vector<MediaPacket>& packets = source.stream.packets;
  ASSERT_GT(packets.size(), 5u);
  for (const MediaPacket& packet : packets) {
    EXPECT_TRUE(flac::WholeFrames(packet.data));
    EXPECT_FALSE(flac::WholeFrames(First(packet.data, packet.data.size() - 1)));
    Bytes damaged = packet.data;
    damaged[damaged.size() / 2] ^= 0x10;
    EXPECT_FALSE(flac::WholeFrames(damaged));
  }
  EXPECT_TRUE(flac::WholeFrames(Joined(packets[0].data, packets[1].data)));
  EXPECT_FALSE(flac::WholeFrames(Joined(packets[0].data, {0xFF})));
  EXPECT_FALSE(flac::WholeFrames(Joined({0}, packets[0].data)));

  for (std::size_t size = 0; size < source.configuration.size(); ++size) {
    if (size != flac::kStreamInfoSize) {
      EXPECT_FALSE(flac::ParseSequenceStart(First(source.configuration, size))) << size;
    }
  }
  Bytes noRate = source.stream.extradata;
  noRate[10] = noRate[11] = 0;
  noRate[12] &= 0x0F;
  EXPECT_FALSE(flac::ParseStreamInfo(noRate));
  Bytes otherBlock = source.configuration;
  otherBlock[4] = 0x84;  // a VORBIS_COMMENT block first
  EXPECT_FALSE(flac::ParseSequenceStart(otherBlock));
}

TEST_F(AudioSources, Ac3AndEac3SyncFrames) {
  const struct {
    AudioSource which;
    bool enhanced;
    int channels;
  } cases[] = {
      {AudioSource::kAc3, false, 2},
      {AudioSource::kAc3At44100, false, 6},
      {AudioSource::kEac3, true, 2},
  };
  for (const auto& c : cases) {
    const MediaStream& stream = Of(c.which).stream;
    SCOPED_TRACE(stream.codec + " " + std::to_string(stream.sampleRate));
    ASSERT_GT(stream.packets.size(), 20u);
    std::set<std::size_t> sizes;
    for (const MediaPacket& packet : stream.packets) {
      const auto frame = ac3::ParseSyncFrame(packet.data);
      ASSERT_TRUE(frame);
      EXPECT_EQ(frame->enhanced, c.enhanced);
      EXPECT_EQ(frame->sampleRate, stream.sampleRate);
      EXPECT_EQ(frame->channels, c.channels);
      EXPECT_EQ(frame->channels, stream.channels);
      EXPECT_EQ(frame->size, packet.data.size());
      EXPECT_EQ(frame->samples, 1536);
      sizes.insert(frame->size);
      EXPECT_TRUE(ac3::WholeFrames(packet.data));
      EXPECT_FALSE(ac3::WholeFrames(First(packet.data, packet.data.size() - 1)));
      Bytes damaged = packet.data;
      damaged[damaged.size() / 2] ^= 0x01;
      EXPECT_FALSE(ac3::WholeFrames(damaged));
    }
    // At 44.1 kHz, frames of a rate alternate between two sizes so that they keep it.
    EXPECT_EQ(sizes.size(), c.which == AudioSource::kAc3At44100 ? 2u : 1u);
    EXPECT_TRUE(ac3::WholeFrames(Joined(stream.packets[0].data, stream.packets[1].data)));
  }
  EXPECT_FALSE(ac3::ParseSyncFrame(Bytes{0x0B, 0x78, 0, 0, 0x14, 0x40, 0x43}));  // no sync
  EXPECT_FALSE(ac3::ParseSyncFrame(Bytes{0x0B, 0x77, 0, 0, 0xD4, 0x40, 0x43}));  // rate code 3
  EXPECT_FALSE(ac3::ParseSyncFrame(Bytes{0x0B, 0x77, 0, 0, 0x14, 0x88, 0x43}));  // bsid 17
  EXPECT_FALSE(ac3::ParseSyncFrame(Bytes{0x0B, 0x77, 0, 0, 0x14, 0x40}));        // cut
  EXPECT_FALSE(ac3::WholeFrames(Bytes{}));
}

}  // namespace
}  // namespace tunelift::testing

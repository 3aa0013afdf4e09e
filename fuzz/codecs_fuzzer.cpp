// libFuzzer target for FLV as it is written today: the input goes, as it is, to every parser of
// codecs/ for these codecs (the enhanced headers and their tracks, HEVC, AV1, VP8/VP9, Opus, FLAC,
// AC-3), each checked for what it promises; then, cut into packets, to the audio writers
// (audio.opus, audio.flac, audio.ac3) on a file system in memory, whose files are checked to be
// exactly what the packets make (see README.md).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "codecs/Ac3Header.h"
#include "codecs/Av1Config.h"
#include "codecs/EnhancedFlv.h"
#include "codecs/FlacStreamInfo.h"
#include "codecs/HevcConfig.h"
#include "codecs/OpusHeader.h"
#include "codecs/VpConfig.h"
#include "platform/MemoryFileSystem.h"
#include "writers/Ac3Writer.h"
#include "writers/FlacWriter.h"
#include "writers/OggOpusWriter.h"
#include "writers/OggPageWriter.h"
#include "writers/modAVIWriter.h"

namespace {

using namespace tunelift;
using Bytes = std::vector<std::uint8_t>;
using Span = std::span<const std::uint8_t>;

// Prints which promise broke, then aborts, so the fuzzer stops on this input and keeps it.
void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "codecs_fuzzer: %s\n", what);
    std::abort();
  }
}

// An empty span counts as inside any buffer, since its data pointer may point anywhere; otherwise
// both ends of `inner` must lie within `outer`.
bool Within(Span inner, Span outer) {
  return inner.empty() || (inner.data() >= outer.data() &&
                           inner.data() + inner.size() <= outer.data() + outer.size());
}

void CheckEnhanced(Span body) {
  // The same bytes are read once as an enhanced video header and once as an audio header; a
  // reading that fails is skipped.
  for (const bool video : {true, false}) {
    const std::optional<eflv::EnhancedHeader> header =
        video ? eflv::ParseVideoHeader(body) : eflv::ParseAudioHeader(body);
    if (!header) {
      continue;
    }
    Check(header->tracksAt <= body.size(), "tracks start past the body");
    Check(header->packetType >= 0 && header->packetType <= 15, "a packet type out of range");
    Check(!header->command || !header->multitrack, "a command frame with tracks");
    // The walk hands out the tracks one at a time from `tracksAt` on, until Next returns nothing.
    eflv::TrackWalk walk(body, *header, video);
    std::size_t tracks = 0;
    while (const std::optional<eflv::TrackPacket> packet = walk.Next()) {
      ++tracks;
      Check(Within(packet->payload, body), "a payload outside the body");
      Check(!packet->cutShort || packet->payload.empty(), "a cut packet with a payload");
      // Each track takes at least one byte, so a walk that yields more tracks than the body has
      // bytes would never end on its own.
      Check(tracks <= body.size(), "more tracks than bytes");
    }
    Check(!(walk.Damaged() && walk.Unknown()), "damaged and unknown at once");
    Check(header->multitrack || tracks <= 1, "several tracks without multitrack");
    Check(!header->command || tracks == 0, "tracks of a command frame");
  }
  if (const auto classic = eflv::ParseClassicAvcStyle(body)) {
    Check(Within(classic->packet.payload, body), "a classic payload outside the body");
    Check(classic->packet.packetType <= 2, "a classic packet type past 2");
  }
  if (const auto config = eflv::ParseMultichannelConfig(body)) {
    Check(config->mapping.size() <= body.size(), "a mapping longer than its bytes");
  }
  // Called for the parse alone: its result is not checked, only that it returns.
  eflv::ParseColourInfo(body);
}

void CheckVideoConfigurations(Span bytes) {
  if (const auto config = hevc::ParseDecoderConfiguration(bytes)) {
    Check(config->nalLengthSize == 1 || config->nalLengthSize == 2 || config->nalLengthSize == 4,
          "an HEVC length size of 3");
    if (config->sequence) {
      Check(config->sequence->width > 0 && config->sequence->width <= 65536 &&
                config->sequence->height > 0 && config->sequence->height <= 65536,
            "an HEVC picture size out of range");
      Check(config->sequence->bitDepthLuma >= 8 && config->sequence->bitDepthLuma <= 16,
            "an HEVC bit depth out of range");
    }
  }
  // Every NAL length size from 1 to 4 is tried, since the bytes may be a frame of any of them.
  for (int lengthSize = 1; lengthSize <= 4; ++lengthSize) {
    if (const auto sps = hevc::FindSequenceParameterSet(bytes, lengthSize)) {
      Check(sps->width > 0 && sps->height > 0, "an HEVC frame's SPS without a size");
    }
  }
  if (const auto config = av1::ParseCodecConfiguration(bytes)) {
    Check(config->bitDepth == 8 || config->bitDepth == 10 || config->bitDepth == 12,
          "an AV1 bit depth out of range");
  }
  if (const auto header = av1::FindSequenceHeader(bytes)) {
    Check(header->width >= 1 && header->width <= 65536 && header->height >= 1 &&
              header->height <= 65536,
          "an AV1 picture size out of range");
    Check(header->profile <= 2, "an AV1 profile past 2");
  }
  const std::optional<std::vector<av1::Obu>> obus = av1::SplitObus(bytes);
  // ObusFill must hold exactly when the split succeeds on bytes that are not empty; an empty input
  // splits but does not count as filled.
  Check(av1::ObusFill(bytes) == (obus.has_value() && !bytes.empty()), "whole OBUs that split not");
  if (obus) {
    for (const av1::Obu& obu : *obus) {
      Check(Within(obu.payload, bytes), "an OBU outside its bytes");
    }
  }
  if (const auto config = vp::ParseCodecConfiguration(bytes)) {
    Check(config->bitDepth == 8 || config->bitDepth == 10 || config->bitDepth == 12,
          "a VP bit depth out of range");
  }
  if (const auto key = vp::ParseVp9KeyFrame(bytes)) {
    Check(key->width >= 1 && key->width <= 65536, "a VP9 width out of range");
  }
  if (const auto key = vp::ParseVp8KeyFrame(bytes)) {
    // VP8 keeps its width in 14 bits, so it stays below 16384.
    Check(key->width >= 1 && key->width < 16384, "a VP8 width out of range");
  }
}

void CheckAudioConfigurations(Span bytes) {
  if (const auto header = opus::ParseIdHeader(bytes)) {
    Check(header->channels >= 1, "an Opus header without channels");
    // An ID header written back out must parse to the same header.
    Check(opus::ParseIdHeader(opus::WriteIdHeader(*header)) == header,
          "an Opus header that does not read back");
  }
  if (const auto samples = opus::PacketSamples(bytes)) {
    Check(*samples >= 120 && *samples <= opus::kMostPacketSamples && *samples % 120 == 0,
          "an Opus duration out of range");
  }
  if (const auto start = flac::ParseSequenceStart(bytes)) {
    Check(start->info.sampleRate >= 1 && start->info.sampleRate <= 655350,
          "a FLAC rate out of range");
    // The FLAC file header made from the parsed block must parse again as a sequence start.
    Check(flac::ParseSequenceStart(flac::FileHeader(start->block)).has_value(),
          "a FLAC header that does not read back");
  }
  // Only run, not checked; the whole-frame check is compared against the writers in CheckWriters.
  flac::WholeFrames(bytes);
  if (const auto frame = ac3::ParseSyncFrame(bytes)) {
    Check(frame->size >= 2, "an AC-3 frame of fewer than two bytes");
    Check(frame->channels >= 1 && frame->channels <= 6, "AC-3 channels out of range");
    Check(frame->sampleRate >= 4000 && frame->sampleRate <= 48000, "an AC-3 rate out of range");
  }
  ac3::WholeFrames(bytes);
}

// The writers show no message here: a file system without limits refuses no write, and no
// configuration changes.
class NoMessages : public UserMessages {
 public:
  // Any message aborts the run: with no size limit and a fixed configuration, no writer has cause
  // to show one.
  MessageAnswer ShowMessage(const Message&) override {
    Check(false, "a message");
    return MessageAnswer::kOk;
  }
};

// The channels that the stream's facts give when its Opus header must be made up (0: unknown).
int ChannelsFor(const Bytes& configuration) {
  // Example: a first byte of 23 gives 3 channels; 40 gives 0, which CheckWriters turns into 2 when
  // it makes an ID header.
  return configuration.empty() ? 0 : configuration[0] % 10;
}

// Runs one writer over the packets on a file system in memory; the file's bytes, or nothing.
template <typename MakeWriter>
std::optional<Bytes> Write(const Bytes& configuration, const std::vector<Span>& packets,
                           const char* name, MakeWriter make) {
  // Each call starts a fresh file system, so no file of one writer can be mistaken for another's.
  platform::MemoryFileSystem files;
  files.AddFolder("/out/");
  NoMessages messages;
  SectionOutput section(Section::kAudio, files, messages);
  const WriterSettings settings;
  const modAVIWriter::FrameTimeSamples frameTimes;
  const StreamStarts starts;
  const WriterEnvironment where{section,  "/out/",    platform::kInvalidHandle,
                                settings, frameTimes, starts};
  std::unique_ptr<StreamWriter> writer = make(where);
  StreamParameters stream;
  stream.configuration = configuration;
  stream.channels = ChannelsFor(configuration);
  // Open gets the configuration and channels before any packet; Finish comes after the last, and
  // only then are the file's bytes read.
  writer->Open(stream);
  for (const Span packet : packets) {
    writer->Write({packet, 0, 0, true, nullptr});
  }
  writer->Finish();
  // Every writer must have closed its file by the end of Finish.
  Check(files.OpenHandleCount() == 0, "a file left open");
  const std::string path = std::string("/out/") + name;
  // A writer that refused its stream leaves no file, which the callers compare with whether a file
  // should exist.
  if (!files.Exists(path)) {
    return std::nullopt;
  }
  return files.Contents(path);
}

// Checks an Ogg Opus file against the packets it was written from.
void CheckOggOpus(const Bytes& file, const Bytes& configuration, const std::vector<Span>& packets) {
  std::vector<Bytes> found;
  std::vector<std::pair<std::size_t, std::int64_t>> pageEnds;  // packets completed, granule
  Bytes pending;
  std::size_t at = 0;
  std::uint32_t sequence = 0;
  bool last = false;
  // Pages must tile the file from its first byte; `pending` carries a packet whose lacing ran to
  // 255 over into the next page.
  while (at < file.size()) {
    Check(!last, "a page after the last");
    Check(file.size() - at >= 27 && file[at] == 'O' && file[at + 1] == 'g' && file[at + 2] == 'g' &&
              file[at + 3] == 'S',
          "no page where one should start");
    const std::uint8_t flags = file[at + 5];
    // Ogg header flags: 0x02 marks the first page, 0x01 a page that continues the last page's
    // packet, 0x04 the last page.
    Check(((flags & 0x02) != 0) == (sequence == 0), "the first page flag misplaced");
    Check(((flags & 0x01) != 0) == !pending.empty(), "the continuation flag wrong");
    last = (flags & 0x04) != 0;
    std::int64_t granule = 0;
    // The granule position is the 8 bytes from offset 6, little-endian; all 0xFF reads as -1.
    for (int i = 7; i >= 0; --i) {
      granule = granule << 8 | file[at + 6 + static_cast<std::size_t>(i)];
    }
    const std::uint32_t pageSequence = static_cast<std::uint32_t>(
        file[at + 18] | file[at + 19] << 8 | file[at + 20] << 16 | file[at + 21] << 24);
    Check(pageSequence == sequence++, "page sequence numbers out of order");
    const std::size_t segments = file[at + 26];
    Check(file.size() - at >= 27 + segments, "lacing past the end");
    std::size_t size = 27 + segments;
    for (std::size_t i = 0; i < segments; ++i) {
      size += file[at + 27 + i];
    }
    Check(file.size() - at >= size, "a page past the end");
    Bytes page(file.begin() + static_cast<std::ptrdiff_t>(at),
               file.begin() + static_cast<std::ptrdiff_t>(at + size));
    const std::uint32_t crc =
        static_cast<std::uint32_t>(page[22] | page[23] << 8 | page[24] << 16 | page[25] << 24);
    // The CRC is computed with its own four bytes zeroed, as Ogg requires.
    std::fill(page.begin() + 22, page.begin() + 26, 0);
    Check(OggCrc(page) == crc, "a page CRC that is wrong");
    std::size_t data = 27 + segments;
    std::size_t completed = 0;
    for (std::size_t i = 0; i < segments; ++i) {
      const std::uint8_t lacing = page[27 + i];
      pending.insert(pending.end(), page.begin() + static_cast<std::ptrdiff_t>(data),
                     page.begin() + static_cast<std::ptrdiff_t>(data + lacing));
      data += lacing;
      // A lacing value below 255 ends a packet; a packet of exactly 255 bytes needs a following
      // lacing of 0.
      if (lacing < 255) {
        found.push_back(std::move(pending));
        pending.clear();
        ++completed;
      }
    }
    // A page where no packet ends must carry granule -1, except an empty last page.
    Check(completed > 0 || granule == -1 || (last && segments == 0),
          "a granule on a page where no packet ends");
    // Each page's count of packets completed so far is kept with its granule, for the check
    // against the durations at the end.
    pageEnds.emplace_back(found.size(), granule);
    at += size;
  }
  Check(last && pending.empty(), "no last page, or a packet left open");
  // The ID header as given (or made), the comment header, then the packets with a duration.
  Check(found.size() >= 2, "no headers");
  // When the configuration is itself an ID header it must be written byte for byte; otherwise the
  // writer makes one, which must still read.
  if (opus::ParseIdHeader(configuration)) {
    Check(found[0] == configuration, "the ID header changed");
  }
  Check(opus::ParseIdHeader(found[0]).has_value(), "an ID header that cannot be read");
  // The two headers take granule 0; each data packet adds its samples, so granules[k] is the
  // position after found packet k.
  std::vector<std::int64_t> granules = {0, 0};
  std::size_t next = 2;
  std::int64_t samples = 0;
  for (const Span packet : packets) {
    const std::optional<int> duration = opus::PacketSamples(packet);
    // A packet with no readable duration is expected to be left out of the file.
    if (!duration) {
      continue;
    }
    Check(next < found.size() &&
              std::equal(packet.begin(), packet.end(), found[next].begin(), found[next].end()),
          "a packet that is not the one written");
    ++next;
    samples += *duration;
    granules.push_back(samples);
  }
  // The file may hold nothing past the packets that have a duration.
  Check(next == found.size(), "packets that were not written");
  for (const auto& [count, granule] : pageEnds) {
    if (granule != -1 && count > 0) {
      // Example: headers then one packet of 960 samples on a page with count 3 must carry
      // granules[2] = 960.
      Check(granule == granules[count - 1], "a granule position that is wrong");
    }
  }
}

void CheckWriters(Span input) {
  // [size][bytes] pieces: the first is the configuration (the sequence start), the rest packets.
  std::vector<Span> pieces;
  std::size_t at = 0;
  while (at < input.size()) {
    // The size byte is clamped to what is left. Example: {3, a, b, c, 5, d} gives pieces [a b c]
    // and [d]; a last byte alone gives an empty piece.
    const std::size_t size = std::min<std::size_t>(input[at], input.size() - at - 1);
    pieces.push_back(input.subspan(at + 1, size));
    at += 1 + size;
  }
  if (pieces.empty()) {
    return;
  }
  const Bytes configuration(pieces.front().begin(), pieces.front().end());
  const std::vector<Span> packets(pieces.begin() + 1, pieces.end());

  const std::optional<Bytes> ogg = Write(configuration, packets, "audio.opus", [](const auto& w) {
    return std::make_unique<OggOpusWriter>(w);
  });
  const int channels = ChannelsFor(configuration);
  // audio.opus must exist exactly when an ID header is given, or one can be made from the
  // channels, 2 when they are unknown.
  const bool headerMade =
      opus::ParseIdHeader(configuration) || opus::MakeIdHeader(channels > 0 ? channels : 2);
  Check(ogg.has_value() == headerMade, "audio.opus made without an ID header, or not with one");
  if (ogg) {
    CheckOggOpus(*ogg, configuration, packets);
  }

  const std::optional<Bytes> flacFile =
      Write(configuration, packets, "audio.flac",
            [](const auto& w) { return std::make_unique<FlacWriter>(w); });
  const std::optional<flac::SequenceStart> start = flac::ParseSequenceStart(configuration);
  // audio.flac exists exactly when the configuration parses as a sequence start.
  Check(flacFile.has_value() == start.has_value(), "audio.flac without STREAMINFO");
  if (flacFile) {
    // The expected file is the header from STREAMINFO, then each packet that holds whole frames,
    // in order; other packets are dropped.
    Bytes expected = flac::FileHeader(start->block);
    for (const Span packet : packets) {
      if (flac::WholeFrames(packet)) {
        expected.insert(expected.end(), packet.begin(), packet.end());
      }
    }
    Check(*flacFile == expected, "audio.flac is not STREAMINFO and the whole frames");
  }

  const std::optional<Bytes> ac3File =
      Write(configuration, packets, "audio.ac3",
            [](const auto& w) { return std::make_unique<Ac3Writer>(w, Ac3Writer::kAc3FileName); });
  Bytes expected;
  for (const Span packet : packets) {
    if (ac3::WholeFrames(packet)) {
      expected.insert(expected.end(), packet.begin(), packet.end());
    }
  }
  // Comparing the optional with the bytes also requires that audio.ac3 exists, empty when no
  // packet holds whole sync frames.
  Check(ac3File == expected, "audio.ac3 is not the whole sync frames");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Span bytes(data, size);
  // Every stage gets the whole input: the parsers read it as one body, the writer check cuts it
  // into pieces of its own.
  CheckEnhanced(bytes);
  CheckVideoConfigurations(bytes);
  CheckAudioConfigurations(bytes);
  CheckWriters(bytes);
  return 0;
}

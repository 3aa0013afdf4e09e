// AAC in FLV: the sequence header tag carries an AudioSpecificConfig, every other AAC tag one
// raw frame. audio.aac is an ADTS stream: each raw frame, unchanged, behind a 7-byte header made
// from the configuration. This file reads the configuration, decides the header's fields and
// builds the headers; it knows nothing of the engine.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tunelift::aac {

// Audio object types that the ADTS decision names.
inline constexpr int kObjectTypeMain = 1;
inline constexpr int kObjectTypeLowComplexity = 2;
inline constexpr int kObjectTypeLongTermPrediction = 4;  // the last type ADTS has a profile for
inline constexpr int kObjectTypeSbr = 5;                 // spectral band replication (HE-AAC)
inline constexpr int kObjectTypePs = 29;                 // parametric stereo (HE-AAC v2)

// Sampling frequency index 15: the frequency follows as a 24-bit number.
inline constexpr int kExplicitFrequencyIndex = 15;

inline constexpr std::size_t kAdtsHeaderSize = 7;
// The 13-bit frame length of an ADTS header counts the header, too.
inline constexpr std::size_t kMaxAdtsFrameLength = 0x1FFF;

// The fields of an AudioSpecificConfig that matter for ADTS and for the caption.
struct AudioSpecificConfig {
  // The first object type as signalled (5 or 29 for hierarchical SBR/PS signalling), after the
  // escape (31 is followed by 6 more bits: 32 + their value).
  int objectType = 0;
  // The object type of the core coder: objectType, or the inner type that follows SBR/PS.
  int coreObjectType = 0;
  int frequencyIndex = 0;        // of the core coder: 0 to 12, or kExplicitFrequencyIndex
  std::uint32_t frequency = 0;   // of the core coder, in Hz
  int channelConfiguration = 0;  // 0 to 7; 0: the layout is in a program config element
  // Explicit SBR/PS signalling, hierarchical or by a sync extension after the core's config.
  // An extension that says "no SBR" (as ffmpeg's encoder writes) leaves both false.
  bool sbr = false;
  bool ps = false;
  std::uint32_t extensionFrequency = 0;  // the output frequency of SBR, in Hz; 0 without SBR
  bool frameLength960 = false;           // frames of 960 samples instead of 1024
  // For channel configuration 0: the program config element as ADTS carries it in a raw data
  // block (the 3-bit element id, the element, its byte alignment and comment), and the number
  // of channels it declares.
  std::vector<std::uint8_t> programConfigElement;
  int programChannels = 0;
};

// Reads an AudioSpecificConfig: the body of the AAC sequence header tag after the sound byte and
// the AAC packet type byte. Nothing when it is cut short or damaged (object type 0, a reserved
// frequency index, a frequency of 0, a channel configuration above 7), and for channel
// configuration 0 with an object type whose configuration this reader does not know (so the
// program config element cannot be found).
std::optional<AudioSpecificConfig> ParseAudioSpecificConfig(std::span<const std::uint8_t> config);

// Why the ADTS header does not say exactly what the configuration says (bit set).
enum AdtsAdjustment : unsigned {
  kAdtsExact = 0,
  // An object type above 4 (ADTS has a 2-bit profile): the header says AAC LC.
  kAdtsObjectType = 1u << 0,
  // Explicit SBR/PS: the header describes the core (profile, core frequency); decoders find
  // SBR and PS in the frames themselves.
  kAdtsExplicitSbrPs = 1u << 1,
  // A frequency without an index: the header has the index whose decoder tables serve that
  // frequency (the standard's mapping of frequencies to tables).
  kAdtsExplicitFrequency = 1u << 2,
  // 960-sample frames: ADTS cannot say so.
  kAdtsFrameLength960 = 1u << 3,
};

struct AdtsParameters {
  int profile = 1;  // the object type minus 1: 0 Main, 1 LC, 2 SSR, 3 LTP
  int frequencyIndex = 4;
  int channelConfiguration = 2;
  unsigned adjustments = kAdtsExact;
  // Written once, before the first frame's raw data, when the channel configuration is 0.
  std::vector<std::uint8_t> programConfigElement;

  bool Adjusted() const { return adjustments != kAdtsExact; }
};

AdtsParameters AdtsParametersFor(const AudioSpecificConfig& config);

// The ADTS header (MPEG-4, no CRC, buffer fullness 0x7FF: variable rate) for a frame whose data
// after the header is `payloadLength` bytes. Nothing when header and data exceed the 13-bit
// frame length: no valid AAC frame is that long (6144 bits per channel, 8 channels at most), so
// such a frame is damaged, and writing it with a wrong length would lose the stream's framing.
std::optional<std::array<std::uint8_t, kAdtsHeaderSize>> AdtsHeader(const AdtsParameters& adts,
                                                                    std::size_t payloadLength);

// Puts raw frames into ADTS frames. The program config element (channel configuration 0) goes
// into the first written frame only, between its header and its raw data, as ffmpeg's ADTS
// muxer does; the frames themselves stay unchanged.
class AdtsFramer {
 public:
  explicit AdtsFramer(AdtsParameters adts) : adts_(std::move(adts)) {}

  // False for a frame that is not written: an empty one (a header without a raw data block is
  // not a frame) or one too long for the frame length (see AdtsHeader).
  bool Accepts(std::size_t rawLength) const;
  // The bytes that go before a raw frame that Accepts: the header, and in the first frame the
  // program config element. Valid until the next call.
  std::span<const std::uint8_t> Prefix(std::size_t rawLength);

  const AdtsParameters& parameters() const { return adts_; }

 private:
  std::size_t PendingElementSize() const {
    return elementWritten_ ? 0 : adts_.programConfigElement.size();
  }

  AdtsParameters adts_;
  bool elementWritten_ = false;
  std::vector<std::uint8_t> prefix_;
};

// The format caption: the sample rate in Hz with a dot between thousands, as the MP3 captions
// write it ("44.100 Hz"), then the channels (", Mono", ", Stereo", ", 6 Channels"). It
// describes what plays: with SBR the output frequency, with PS two channels. AAC has no sample
// size, so there is no Bit part.
std::string FormatCaption(const AudioSpecificConfig& config);

}  // namespace tunelift::aac

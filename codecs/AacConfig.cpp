/*
 * Reads an AudioSpecificConfig bit by bit and turns it into ADTS framing. ParseAudioSpecificConfig
 * reads the object type, the frequency and the channel configuration, follows hierarchical SBR/PS
 * signalling to the core type, reads the GASpecificConfig (copying any program config element into
 * ADTS form), then probes for a sync extension. AdtsParametersFor maps that result onto the few
 * fields an ADTS header holds, recording each mismatch as an adjustment bit. AdtsHeader packs
 * those fields, AdtsFramer places the element before the first frame only, and FormatCaption
 * describes the same configuration for display.
 */
#include "codecs/AacConfig.h"

#include <algorithm>
#include <utility>

#include "codecs/BitReader.h"
#include "codecs/BitWriter.h"

namespace tunelift::aac {
namespace {

using codec::BitReader;
using codec::BitWriter;

// Indexed by the 4-bit frequency index 0 to 12; ReadFrequency refuses any index at or above the
// table's size except 15.
constexpr std::array<std::uint32_t, 13> kFrequencies = {
    96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};

// The lowest frequency each index's decoder tables serve, for frequencies without an index.
constexpr std::array<std::uint32_t, 11> kTableLowerBounds = {
    92017, 75132, 55426, 46009, 37566, 27713, 23004, 18783, 13856, 11502, 9391};
constexpr int kLowestTableIndex = 11;  // 8000 Hz serves everything below 9391 Hz

// The 11-bit markers that ReadSyncExtension compares against.
constexpr std::uint32_t kSyncExtensionSbr = 0x2B7;
constexpr std::uint32_t kSyncExtensionPs = 0x548;
constexpr std::uint32_t kProgramConfigElementId = 5;
constexpr int kObjectTypeEscape = 31;
constexpr int kObjectTypeScalable = 6;
constexpr int kObjectTypeErScalable = 20;
constexpr int kObjectTypeErBsac = 22;

// Object types whose configuration is a GASpecificConfig (the AAC family and TwinVQ).
bool HasGeneralAudioConfig(int objectType) {
  switch (objectType) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 6:
    case 7:
    case 17:
    case 19:
    case 20:
    case 21:
    case 22:
    case 23:
      return true;
    default:
      return false;
  }
}

// The error-resilient types, whose configuration ends with the 2-bit epConfig.
bool IsErrorResilient(int objectType) {
  // Covers types 17 to 27 inclusive; each of these that has a GASpecificConfig gets its epConfig
  // skipped.
  return objectType >= 17 && objectType <= 27;
}

int ReadObjectType(BitReader& bits) {
  const auto type = static_cast<int>(bits.Bits(5));
  // The escape value 31 takes six more bits: 31 followed by 000011 gives 35.
  return type == kObjectTypeEscape ? 32 + static_cast<int>(bits.Bits(6)) : type;
}

// A frequency index and, for index 15, the 24-bit frequency; nothing for an index that is
// reserved or a frequency of 0.
std::optional<std::pair<int, std::uint32_t>> ReadFrequency(BitReader& bits) {
  const auto index = static_cast<int>(bits.Bits(4));
  // Index 15 reads 24 more bits, so an explicit 48000 comes back as index 15 with 48000, not as
  // index 3.
  if (index == kExplicitFrequencyIndex) {
    const std::uint32_t frequency = bits.Bits(24);
    if (frequency == 0) {
      return std::nullopt;
    }
    return std::pair{index, frequency};
  }
  if (index >= static_cast<int>(kFrequencies.size())) {
    return std::nullopt;
  }
  return std::pair{index, kFrequencies[static_cast<std::size_t>(index)]};
}

// Writes the bits unchanged, so the copied element stays bit-identical to the source, and returns
// their value for counting.
std::uint32_t Copy(BitReader& in, BitWriter& out, int count) {
  const std::uint32_t value = in.Bits(count);
  out.Put(value, count);
  return value;
}

// Reads a program config element and writes it as a raw data block element of ADTS: its 3-bit
// id, the element with its byte alignment counted from the start of the element, its comment.
// Also counts the channels it declares.
std::vector<std::uint8_t> CopyProgramConfigElement(BitReader& in, int& channels) {
  BitWriter out;
  // The configuration's element begins at its instance tag, so only the output gets the id in
  // front of it.
  out.Put(kProgramConfigElementId, 3);
  Copy(in, out, 4);  // element_instance_tag
  Copy(in, out, 2);  // object_type
  Copy(in, out, 4);  // sampling_frequency_index
  const std::uint32_t front = Copy(in, out, 4);
  const std::uint32_t side = Copy(in, out, 4);
  const std::uint32_t back = Copy(in, out, 4);
  const std::uint32_t lfe = Copy(in, out, 2);
  const std::uint32_t assocData = Copy(in, out, 3);
  const std::uint32_t validCc = Copy(in, out, 4);
  if (Copy(in, out, 1) != 0) {  // mono_mixdown_present
    Copy(in, out, 4);
  }
  if (Copy(in, out, 1) != 0) {  // stereo_mixdown_present
    Copy(in, out, 4);
  }
  if (Copy(in, out, 1) != 0) {  // matrix_mixdown_idx_present
    Copy(in, out, 3);           // matrix_mixdown_idx, pseudo_surround_enable
  }
  // Each front, side or back element adds two channels when its pair bit is set and one otherwise,
  // and each LFE adds one: two front elements, one of them a pair, plus one LFE give 4.
  channels = 0;
  for (std::uint32_t i = 0; i < front + side + back; ++i) {
    const std::uint32_t isPair = Copy(in, out, 1);
    Copy(in, out, 4);  // element tag
    channels += isPair != 0 ? 2 : 1;
  }
  for (std::uint32_t i = 0; i < lfe; ++i) {
    Copy(in, out, 4);
    ++channels;
  }
  for (std::uint32_t i = 0; i < assocData; ++i) {
    Copy(in, out, 4);
  }
  for (std::uint32_t i = 0; i < validCc; ++i) {
    Copy(in, out, 5);  // cc_element_is_ind_sw, valid_cc_element_tag_select
  }
  // The writer's alignment counts from the element's id and the reader's from the start of the
  // configuration, so the two paddings can differ in length.
  in.AlignToByte();
  out.AlignToByte();
  // The comment is a length byte followed by that many bytes.
  const std::uint32_t commentBytes = Copy(in, out, 8);
  for (std::uint32_t i = 0; i < commentBytes; ++i) {
    Copy(in, out, 8);
  }
  return out.Take();
}

// The GASpecificConfig of `config.coreObjectType`. False when it is cut short.
bool ReadGeneralAudioConfig(BitReader& bits, AudioSpecificConfig& config) {
  config.frameLength960 = bits.Bit() != 0;
  if (bits.Bit() != 0) {  // dependsOnCoreCoder
    bits.Skip(14);        // coreCoderDelay
  }
  const bool extensionFlag = bits.Bit() != 0;
  // With channel configuration 0 the element holds the layout and also sets programChannels, which
  // ChannelCount uses.
  if (config.channelConfiguration == 0) {
    config.programConfigElement = CopyProgramConfigElement(bits, config.programChannels);
  }
  const int type = config.coreObjectType;
  if (type == kObjectTypeScalable || type == kObjectTypeErScalable) {
    bits.Skip(3);  // layerNr
  }
  if (extensionFlag) {
    if (type == kObjectTypeErBsac) {
      bits.Skip(5 + 11);  // numOfSubFrame, layer_length
    }
    if (type == 17 || type == 19 || type == 20 || type == 23) {
      bits.Skip(3);  // the three resilience flags
    }
    bits.Skip(1);  // extensionFlag3
  }
  if (IsErrorResilient(type)) {
    bits.Skip(2);  // epConfig
  }
  // One check here covers every read above, including the copied element.
  return bits.Ok();
}

// The backward-compatible signalling of SBR and PS after the core's configuration. It is
// optional, so an extension that is cut short or unknown is ignored, not an error.
void ReadSyncExtension(BitReader bits, AudioSpecificConfig& config) {
  // The reader is taken by value, so these probing reads leave the caller's position alone; 16
  // bits are needed for the sync and the object type.
  if (bits.BitsLeft() < 16 || bits.Bits(11) != kSyncExtensionSbr) {
    return;
  }
  // Only object type 5 with sbrPresentFlag set counts; a flag of 0 leaves sbr and ps false.
  if (ReadObjectType(bits) != kObjectTypeSbr || bits.Bit() == 0) {  // sbrPresentFlag
    return;
  }
  const auto extension = ReadFrequency(bits);
  if (!bits.Ok() || !extension) {
    return;
  }
  config.sbr = true;
  config.extensionFrequency = extension->second;
  // PS follows SBR: another 11-bit sync and a psPresentFlag, 12 bits in all.
  if (bits.BitsLeft() >= 12 && bits.Bits(11) == kSyncExtensionPs && bits.Bit() != 0) {
    config.ps = true;
  }
}

int IndexForFrequency(std::uint32_t frequency) {
  // A listed frequency keeps its own index; any other takes the first index whose bound it
  // reaches, so 50000 gets index 3 (48000).
  const auto exact = std::find(kFrequencies.begin(), kFrequencies.end(), frequency);
  if (exact != kFrequencies.end()) {
    return static_cast<int>(exact - kFrequencies.begin());
  }
  for (std::size_t i = 0; i < kTableLowerBounds.size(); ++i) {
    if (frequency >= kTableLowerBounds[i]) {
      return static_cast<int>(i);
    }
  }
  // Below 9391 Hz, 6000 for instance, no bound matches and index 11 is used.
  return kLowestTableIndex;
}

int ChannelCount(const AudioSpecificConfig& config) {
  // PS output is taken as two channels whatever the channel configuration says.
  if (config.ps) {
    return 2;
  }
  switch (config.channelConfiguration) {
    case 0:
      return config.programChannels;
    // Configuration 7 means eight channels; 1 to 6 give their own number.
    case 7:
      return 8;  // 7.1
    default:
      return config.channelConfiguration;
  }
}

// 44100 -> "44.100"
std::string GroupThousands(std::uint32_t value) {
  std::string digits = std::to_string(value);
  // Dots go in from the right every three digits: 44100 gets one at position 2, and 1000000
  // becomes 1.000.000.
  for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3) {
    digits.insert(static_cast<std::size_t>(at), 1, '.');
  }
  return digits;
}

}  // namespace

std::optional<AudioSpecificConfig> ParseAudioSpecificConfig(std::span<const std::uint8_t> bytes) {
  BitReader bits(bytes);
  AudioSpecificConfig config;
  config.objectType = ReadObjectType(bits);
  // Without SBR/PS the core type is the signalled type; the hierarchical branch below replaces it.
  config.coreObjectType = config.objectType;
  auto frequency = ReadFrequency(bits);
  config.channelConfiguration = static_cast<int>(bits.Bits(4));
  if (!bits.Ok() || config.objectType == 0 || !frequency || config.channelConfiguration > 7) {
    return std::nullopt;
  }
  if (config.objectType == kObjectTypeSbr || config.objectType == kObjectTypePs) {
    // Hierarchical signalling: the output frequency of SBR, then the core's object type.
    const auto extension = ReadFrequency(bits);
    config.coreObjectType = ReadObjectType(bits);
    if (!bits.Ok() || !extension || config.coreObjectType == 0) {
      return std::nullopt;
    }
    config.sbr = true;
    config.ps = config.objectType == kObjectTypePs;
    config.extensionFrequency = extension->second;
  }
  // The frequency kept here is the core's; with SBR the output frequency is in extensionFrequency.
  config.frequencyIndex = frequency->first;
  config.frequency = frequency->second;

  if (HasGeneralAudioConfig(config.coreObjectType)) {
    if (!ReadGeneralAudioConfig(bits, config)) {
      return std::nullopt;
    }
    // A hierarchical config has already set sbr, so only configs signalled by the core type look
    // for a sync extension.
    if (!config.sbr) {
      ReadSyncExtension(bits, config);
    }
  } else if (config.channelConfiguration == 0) {
    // Other types are accepted on their first fields alone, but with configuration 0 the element
    // cannot be found.
    return std::nullopt;
  }
  return config;
}

AdtsParameters AdtsParametersFor(const AudioSpecificConfig& config) {
  AdtsParameters adts;
  // Types 1 to 4 map to profiles 0 to 3; any other type, 42 for instance, is written as LC
  // (profile 1) and flagged.
  if (config.coreObjectType >= kObjectTypeMain &&
      config.coreObjectType <= kObjectTypeLongTermPrediction) {
    adts.profile = config.coreObjectType - 1;
  } else {
    adts.profile = kObjectTypeLowComplexity - 1;
    adts.adjustments |= kAdtsObjectType;
  }
  if (config.sbr || config.ps) {
    adts.adjustments |= kAdtsExplicitSbrPs;
  }
  // Every frequency goes through IndexForFrequency: an explicit 44100 gets index 4 with no flag,
  // while an explicit 50000 gets 3 plus kAdtsExplicitFrequency.
  adts.frequencyIndex = IndexForFrequency(config.frequency);
  if (config.frequencyIndex == kExplicitFrequencyIndex &&
      kFrequencies[static_cast<std::size_t>(adts.frequencyIndex)] != config.frequency) {
    adts.adjustments |= kAdtsExplicitFrequency;
  }
  if (config.frameLength960) {
    adts.adjustments |= kAdtsFrameLength960;
  }
  adts.channelConfiguration = config.channelConfiguration;
  adts.programConfigElement = config.programConfigElement;
  return adts;
}

std::optional<std::array<std::uint8_t, kAdtsHeaderSize>> AdtsHeader(const AdtsParameters& adts,
                                                                    std::size_t payloadLength) {
  // The 13-bit length holds the header and the payload together, so at most 8184 payload bytes
  // pass.
  if (payloadLength > kMaxAdtsFrameLength - kAdtsHeaderSize) {
    return std::nullopt;
  }
  const auto length = static_cast<std::uint32_t>(kAdtsHeaderSize + payloadLength);
  // Each field is masked to its width, so its value cannot reach its neighbours' bits.
  const auto profile = static_cast<std::uint32_t>(adts.profile & 0x3);
  const auto index = static_cast<std::uint32_t>(adts.frequencyIndex & 0xF);
  const auto channels = static_cast<std::uint32_t>(adts.channelConfiguration & 0x7);
  constexpr std::uint32_t kBufferFullnessVariable = 0x7FF;
  // For LC, index 4, stereo and a 100-byte payload (length 107), the bytes after FF F1 are 50 80
  // 0D 7F FC.
  return std::array<std::uint8_t, kAdtsHeaderSize>{
      0xFF,  // syncword (12 bits)
      0xF1,  // syncword, ID 0 (MPEG-4), layer 0, protection_absent 1
      static_cast<std::uint8_t>(profile << 6 | index << 2 | channels >> 2),  // private bit 0
      // channels, original/copy 0, home 0, copyright bits 0, frame length bits 12-11
      static_cast<std::uint8_t>((channels & 0x3) << 6 | length >> 11),
      static_cast<std::uint8_t>(length >> 3 & 0xFF),
      static_cast<std::uint8_t>((length & 0x7) << 5 | kBufferFullnessVariable >> 6),
      // buffer fullness, number_of_raw_data_blocks_in_frame 0 (one block)
      static_cast<std::uint8_t>((kBufferFullnessVariable & 0x3F) << 2),
  };
}

bool AdtsFramer::Accepts(std::size_t rawLength) const {
  // Until the element is written its size shrinks the room: a 20-byte element leaves 8164 bytes
  // for the first frame and 8184 for the rest.
  return rawLength > 0 && rawLength <= kMaxAdtsFrameLength - kAdtsHeaderSize - PendingElementSize();
}

std::span<const std::uint8_t> AdtsFramer::Prefix(std::size_t rawLength) {
  const std::size_t elementSize = PendingElementSize();
  // The header's length counts the element as well, since it sits inside the same ADTS frame.
  const auto header = AdtsHeader(adts_, elementSize + rawLength);
  if (!header || rawLength == 0) {
    return {};
  }
  prefix_.assign(header->begin(), header->end());
  if (elementSize > 0) {
    prefix_.insert(prefix_.end(), adts_.programConfigElement.begin(),
                   adts_.programConfigElement.end());
    // From here on, PendingElementSize is 0 for Accepts and for later headers.
    elementWritten_ = true;
  }
  return prefix_;
}

std::string FormatCaption(const AudioSpecificConfig& config) {
  // With SBR the caption shows the output frequency: a 22050 Hz core with 44100 Hz SBR reads
  // "44.100 Hz".
  const std::uint32_t frequency = config.sbr ? config.extensionFrequency : config.frequency;
  const int channels = ChannelCount(config);
  std::string caption = GroupThousands(frequency) + " Hz";
  if (channels == 1) {
    caption += ", Mono";
  } else if (channels == 2) {
    caption += ", Stereo";
  } else {
    // Any count other than 1 or 2, including 0 from an element that declares no channels, is
    // written as a number.
    caption += ", " + std::to_string(channels) + " Channels";
  }
  return caption;
}

}  // namespace tunelift::aac

#include "codecs/Amf0.h"

#include <bit>
#include <optional>
#include <utility>

#include "core/ByteOrder.h"

namespace tunelift::amf0 {
namespace {

inline constexpr std::size_t kShortLengthSize = 2;  // strings, names, class names
inline constexpr std::size_t kLongLengthSize = 4;   // long strings, XML documents
inline constexpr std::size_t kCountSize = 4;        // ECMA and strict arrays
inline constexpr std::size_t kNumberSize = 8;
inline constexpr std::size_t kTimeZoneSize = 2;
inline constexpr std::size_t kReferenceSize = 2;

class Decoder {
 public:
  Decoder(std::span<const std::uint8_t> bytes, const Limits& limits)
      : bytes_(bytes), limits_(limits) {}

  Decoded Run() && {
    while (at_ < bytes_.size()) {
      std::optional<Value> value;
      const bool whole = ReadValue(value, 0);
      if (value) {
        result_.values.push_back(std::move(*value));
      }
      if (!whole) {
        return std::move(result_);
      }
    }
    result_.stopOffset = at_;
    return std::move(result_);
  }

 private:
  std::size_t Left() const { return bytes_.size() - at_; }

  // Stops decoding at `offset`; false, for the callers to return.
  bool StopAt(Stop why, std::size_t offset) {
    result_.stop = why;
    result_.stopOffset = offset;
    return false;
  }

  // Counts a value that starts; false when it is past the limit and is not to be kept.
  bool TakeValue() {
    if (kept_ < limits_.maxValues) {
      ++kept_;
      return true;
    }
    ++result_.skippedValues;
    return false;
  }

  // The next `size` bytes (at most 4) as a big-endian number; false when they are not there.
  bool ReadUnsigned(std::size_t size, std::uint32_t& out) {
    if (Left() < size) {
      return false;
    }
    out = LoadBigEndian(bytes_.data() + at_, size);
    at_ += size;
    return true;
  }

  bool ReadDouble(double& out) {
    std::uint32_t high = 0;
    std::uint32_t low = 0;
    if (Left() < kNumberSize) {
      return false;
    }
    ReadUnsigned(4, high);
    ReadUnsigned(4, low);
    out = std::bit_cast<double>(std::uint64_t{high} << 32 | low);
    return true;
  }

  // A length of `lengthSize` bytes, then that many bytes; `out` (when given) receives them.
  // Nothing is allocated before the bytes are known to be there.
  bool ReadString(std::size_t lengthSize, std::string* out) {
    std::uint32_t length = 0;
    if (!ReadUnsigned(lengthSize, length) || Left() < length) {
      return false;
    }
    if (out != nullptr) {
      out->assign(reinterpret_cast<const char*>(bytes_.data() + at_), length);
    }
    at_ += length;
    return true;
  }

  // Decodes the value at the current position. False when decoding stops inside it (the reason
  // is set). `out` receives the value when it is kept: whole, or a container with what was
  // decoded of it before the stop.
  bool ReadValue(std::optional<Value>& out, int depth) {
    const std::size_t start = at_;
    if (Left() == 0) {
      return StopAt(Stop::kCut, start);
    }
    const std::uint8_t marker = bytes_[at_++];
    switch (marker) {
      case kMarkerObject:
      case kMarkerEcmaArray:
      case kMarkerTypedObject:
      case kMarkerStrictArray:
        if (depth >= limits_.maxDepth) {
          return StopAt(Stop::kTooDeep, start);
        }
        break;
      case kMarkerNumber:
      case kMarkerBoolean:
      case kMarkerString:
      case kMarkerNull:
      case kMarkerUndefined:
      case kMarkerReference:
      case kMarkerDate:
      case kMarkerLongString:
      case kMarkerUnsupported:
      case kMarkerXmlDocument:
        break;
      default:
        return StopAt(Stop::kUnknownMarker, start);
    }
    const bool keep = TakeValue();
    const auto cut = [&] { return StopAt(Stop::kCut, start); };
    const auto set = [&](auto value) {
      if (keep) {
        out = Value{std::move(value)};
      }
      return true;
    };
    switch (marker) {
      case kMarkerNumber: {
        double number = 0;
        return ReadDouble(number) ? set(number) : cut();
      }
      case kMarkerBoolean: {
        std::uint32_t byte = 0;
        return ReadUnsigned(1, byte) ? set(byte != 0) : cut();
      }
      case kMarkerString:
      case kMarkerLongString:
      case kMarkerXmlDocument: {
        std::string text;
        const std::size_t lengthSize = marker == kMarkerString ? kShortLengthSize : kLongLengthSize;
        return ReadString(lengthSize, keep ? &text : nullptr) ? set(std::move(text)) : cut();
      }
      case kMarkerNull:
        return set(Null{});
      case kMarkerUndefined:
        return set(Undefined{});
      case kMarkerUnsupported:
        return set(Unsupported{});
      case kMarkerReference: {
        std::uint32_t index = 0;
        return ReadUnsigned(kReferenceSize, index)
                   ? set(Reference{static_cast<std::uint16_t>(index)})
                   : cut();
      }
      case kMarkerDate: {
        Date date;
        std::uint32_t zone = 0;
        if (!ReadDouble(date.milliseconds) || !ReadUnsigned(kTimeZoneSize, zone)) {
          return cut();
        }
        date.timeZone = static_cast<std::int16_t>(zone);
        return set(date);
      }
      case kMarkerStrictArray:
        return ReadStrictArray(out, keep, depth, start);
      default:
        return ReadObject(out, keep, marker, depth, start);
    }
  }

  bool ReadStrictArray(std::optional<Value>& out, bool keep, int depth, std::size_t start) {
    std::uint32_t count = 0;
    if (!ReadUnsigned(kCountSize, count)) {
      return StopAt(Stop::kCut, start);
    }
    // Each item takes at least a byte, so a count past the bytes left ends in a cut, not in
    // work or memory of its size.
    StrictArray array;
    bool whole = true;
    for (std::uint32_t i = 0; i < count && whole; ++i) {
      std::optional<Value> item;
      whole = ReadValue(item, depth + 1);
      if (item && keep) {
        array.items.push_back(std::move(*item));
      }
    }
    if (keep) {
      out = Value{std::move(array)};
    }
    return whole;
  }

  bool ReadObject(std::optional<Value>& out, bool keep, std::uint8_t marker, int depth,
                  std::size_t start) {
    Object object;
    if (marker == kMarkerTypedObject) {
      object.kind = Object::Kind::kTypedObject;
      if (!ReadString(kShortLengthSize, keep ? &object.className : nullptr)) {
        return StopAt(Stop::kCut, start);
      }
    } else if (marker == kMarkerEcmaArray) {
      object.kind = Object::Kind::kEcmaArray;
      std::uint32_t countHint = 0;  // writers disagree on it; the end marker decides
      if (!ReadUnsigned(kCountSize, countHint)) {
        return StopAt(Stop::kCut, start);
      }
    }
    const bool whole = ReadProperties(keep ? &object : nullptr, depth + 1);
    if (keep) {
      out = Value{std::move(object)};
    }
    return whole;
  }

  // Named values up to the end marker (an empty name and kMarkerObjectEnd).
  bool ReadProperties(Object* object, int depth) {
    for (;;) {
      const std::size_t start = at_;
      if (Left() >= kShortLengthSize + 1 && bytes_[at_] == 0 && bytes_[at_ + 1] == 0 &&
          bytes_[at_ + 2] == kMarkerObjectEnd) {
        at_ += kShortLengthSize + 1;
        return true;
      }
      std::string name;
      if (!ReadString(kShortLengthSize, object != nullptr ? &name : nullptr)) {
        return StopAt(Stop::kCut, start);
      }
      std::optional<Value> value;
      const bool whole = ReadValue(value, depth);
      if (value && object != nullptr) {
        object->properties.push_back({std::move(name), std::move(*value)});
      }
      if (!whole) {
        return false;
      }
    }
  }

  std::span<const std::uint8_t> bytes_;
  Limits limits_;
  std::size_t at_ = 0;
  std::size_t kept_ = 0;
  Decoded result_;
};

}  // namespace

const Value* Object::Find(std::string_view name) const {
  for (auto it = properties.rbegin(); it != properties.rend(); ++it) {
    if (it->name == name) {
      return &it->value;
    }
  }
  return nullptr;
}

const std::string* Decoded::Name() const {
  return values.size() >= 2 ? values.front().As<std::string>() : nullptr;
}

const Value* Decoded::Argument() const {
  const std::size_t index = Name() != nullptr ? 1 : 0;
  return index < values.size() ? &values[index] : nullptr;
}

Decoded Decode(std::span<const std::uint8_t> bytes, const Limits& limits) {
  return Decoder(bytes, limits).Run();
}

}  // namespace tunelift::amf0

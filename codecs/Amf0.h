// AMF0, the encoding of an FLV file's script data tags (type 18). Such a tag usually holds a name,
// the string "onMetaData", and one value: an ECMA array (or an object) of named numbers,
// booleans, strings and nested arrays, such as the file's duration, picture size and a keyframe
// index.
//
// The reader works on the tag's bytes alone and is written for hostile input: every declared
// length and count is checked against the bytes that are there (and never decides an allocation
// by itself), containers nest at most `Limits::maxDepth` deep (the recursion is bounded by it),
// at most `Limits::maxValues` values are kept, and the work is linear in the number of bytes.
// Decoding never fails as a whole: it stops where the bytes stop making sense and keeps what it
// decoded up to there, with the reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tunelift::amf0 {

// Type markers: the byte in front of every value.
inline constexpr std::uint8_t kMarkerNumber = 0x00;     // big-endian IEEE 754 double
inline constexpr std::uint8_t kMarkerBoolean = 0x01;    // one byte, 0 is false
inline constexpr std::uint8_t kMarkerString = 0x02;     // 16-bit length, bytes
inline constexpr std::uint8_t kMarkerObject = 0x03;     // named values to the end marker
inline constexpr std::uint8_t kMarkerMovieClip = 0x04;  // reserved, never written
inline constexpr std::uint8_t kMarkerNull = 0x05;
inline constexpr std::uint8_t kMarkerUndefined = 0x06;
inline constexpr std::uint8_t kMarkerReference = 0x07;    // 16-bit index of an earlier object
inline constexpr std::uint8_t kMarkerEcmaArray = 0x08;    // 32-bit count (a hint), named values
inline constexpr std::uint8_t kMarkerObjectEnd = 0x09;    // after an empty name: the end
inline constexpr std::uint8_t kMarkerStrictArray = 0x0A;  // 32-bit count, values
inline constexpr std::uint8_t kMarkerDate = 0x0B;         // double milliseconds, 16-bit zone
inline constexpr std::uint8_t kMarkerLongString = 0x0C;   // 32-bit length, bytes
inline constexpr std::uint8_t kMarkerUnsupported = 0x0D;  // a value its writer could not encode
inline constexpr std::uint8_t kMarkerRecordSet = 0x0E;    // reserved, never written
inline constexpr std::uint8_t kMarkerXmlDocument = 0x0F;  // as a long string
inline constexpr std::uint8_t kMarkerTypedObject = 0x10;  // class name, then as an object
inline constexpr std::uint8_t kMarkerAvmPlus = 0x11;      // the rest is AMF3

// The "handler" name of the metadata tag.
inline constexpr std::string_view kOnMetaData = "onMetaData";

struct Value;
struct Property;

struct Null {
  bool operator==(const Null&) const = default;
};
struct Undefined {
  bool operator==(const Undefined&) const = default;
};
// The "unsupported" marker: its writer had a value it could not encode.
struct Unsupported {
  bool operator==(const Unsupported&) const = default;
};

// The index of an earlier object of the same body; it is kept, not resolved.
struct Reference {
  std::uint16_t index = 0;
  bool operator==(const Reference&) const = default;
};

struct Date {
  double milliseconds = 0;    // since 1970-01-01 00:00 UTC
  std::int16_t timeZone = 0;  // minutes, as written (the field is reserved and usually 0)
  bool operator==(const Date&) const = default;
};

// An anonymous object, an ECMA array or a typed object: named values in file order. Names are
// the file's bytes; a name that comes twice is kept twice.
struct Object {
  enum class Kind { kObject, kEcmaArray, kTypedObject };

  Kind kind = Kind::kObject;
  std::string className;  // of a typed object, the file's bytes
  std::vector<Property> properties;

  // The value of the last property with this name, or nothing.
  const Value* Find(std::string_view name) const;
  bool operator==(const Object&) const = default;
};

struct StrictArray {
  std::vector<Value> items;
  bool operator==(const StrictArray&) const = default;
};

// One decoded value. Strings (string, long string, XML document) hold the file's bytes as they
// are, which need not be UTF-8 (see ValidUtf8 in core/Utf8.h for output).
struct Value {
  std::variant<Null, Undefined, Unsupported, bool, double, std::string, Date, Reference, Object,
               StrictArray>
      data;

  template <typename T>
  const T* As() const {
    return std::get_if<T>(&data);
  }
  bool operator==(const Value&) const = default;
};

struct Property {
  std::string name;
  Value value;
  bool operator==(const Property&) const = default;
};

struct Limits {
  // Containers (objects, ECMA arrays, strict arrays) inside each other, the outermost counting 1.
  int maxDepth = 32;
  // Values kept, counted as they start: top-level values, properties, array items. Values past
  // this are still decoded, to find what follows them, but not kept.
  std::size_t maxValues = 100'000;
};

// Why decoding ended.
enum class Stop {
  kEnd,            // every byte was decoded
  kCut,            // the bytes end inside a value (or an object before its end marker)
  kTooDeep,        // a container at a depth past Limits::maxDepth
  kUnknownMarker,  // a marker that cannot be decoded there: a movie clip or record set, an AMF3
                   // switch, a value 0x12 or above, or an object end that ends no object
};

struct Decoded {
  // The values from the first byte on, in order. When decoding stopped inside a container, the
  // container is kept with what was decoded of it; a scalar that was cut is left out.
  std::vector<Value> values;
  Stop stop = Stop::kEnd;
  // Where decoding stopped: the byte count at the end; otherwise where the innermost piece that
  // could not be decoded starts (a value's marker, a property's name).
  std::size_t stopOffset = 0;
  std::size_t skippedValues = 0;  // decoded past Limits::maxValues, not kept

  bool Complete() const { return stop == Stop::kEnd && skippedValues == 0; }
  // The name of a script data tag ("onMetaData"): its first value when that is a string and
  // another value follows, else nothing.
  const std::string* Name() const;
  // The value that the name names: the second value after a name, else the first (or nothing).
  const Value* Argument() const;
};

// Decodes AMF0 values one after the other to the end of `bytes` (the body of a script data tag).
Decoded Decode(std::span<const std::uint8_t> bytes, const Limits& limits = {});

}  // namespace tunelift::amf0

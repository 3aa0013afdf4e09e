// AMF0 bytes and the values they decode to, built piece by piece for the reader's tests.
#pragma once

#include <bit>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codecs/Amf0.h"
#include "codecs/Amf0Report.h"
#include "core/ByteOrder.h"
#include "tests/support/FlvBuilder.h"

namespace tunelift::amf0 {

// Values in test failures, as the reports write them.
inline void PrintTo(const Value& value, std::ostream* out) {
  *out << "\n" << FormatText("value", value, 2, 1000);
}

}  // namespace tunelift::amf0

namespace tunelift::testing {

// AMF0 bytes: each call appends one piece (a marker with its value, a name, a raw field).
class Amf0Bytes {
 public:
  Amf0Bytes& Marker(std::uint8_t marker) {
    bytes_.push_back(marker);
    return *this;
  }
  Amf0Bytes& U16(std::uint32_t value) {
    AppendBigEndian(bytes_, value, 2);
    return *this;
  }
  Amf0Bytes& U32(std::uint32_t value) {
    AppendBigEndian(bytes_, value, 4);
    return *this;
  }
  Amf0Bytes& Double(double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    AppendBigEndian(bytes_, static_cast<std::uint32_t>(bits >> 32), 4);
    AppendBigEndian(bytes_, static_cast<std::uint32_t>(bits), 4);
    return *this;
  }
  Amf0Bytes& Raw(std::string_view text) {
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    return *this;
  }
  // A property's name, or a class name: 16-bit length and bytes.
  Amf0Bytes& Name(std::string_view name) {
    return U16(static_cast<std::uint32_t>(name.size())).Raw(name);
  }

  Amf0Bytes& Number(double value) { return Marker(amf0::kMarkerNumber).Double(value); }
  Amf0Bytes& Boolean(bool value) { return Marker(amf0::kMarkerBoolean).Marker(value ? 1 : 0); }
  Amf0Bytes& String(std::string_view text) { return Marker(amf0::kMarkerString).Name(text); }
  Amf0Bytes& LongString(std::string_view text, std::uint8_t marker = amf0::kMarkerLongString) {
    return Marker(marker).U32(static_cast<std::uint32_t>(text.size())).Raw(text);
  }
  Amf0Bytes& Date(double milliseconds, std::int16_t zone) {
    return Marker(amf0::kMarkerDate).Double(milliseconds).U16(static_cast<std::uint16_t>(zone));
  }
  Amf0Bytes& Object() { return Marker(amf0::kMarkerObject); }
  Amf0Bytes& EcmaArray(std::uint32_t countHint) {
    return Marker(amf0::kMarkerEcmaArray).U32(countHint);
  }
  Amf0Bytes& StrictArray(std::uint32_t count) {
    return Marker(amf0::kMarkerStrictArray).U32(count);
  }
  // The end marker of an object: an empty name and the object end marker.
  Amf0Bytes& End() { return U16(0).Marker(amf0::kMarkerObjectEnd); }

  const Bytes& bytes() const { return bytes_; }
  std::size_t size() const { return bytes_.size(); }

 private:
  Bytes bytes_;
};

// Values as the reader gives them.
inline amf0::Value Num(double value) {
  return {value};
}
inline amf0::Value Bool(bool value) {
  return {value};
}
inline amf0::Value Str(std::string text) {
  return {std::move(text)};
}
inline amf0::Value Obj(std::vector<amf0::Property> properties,
                       amf0::Object::Kind kind = amf0::Object::Kind::kObject,
                       std::string className = {}) {
  return {amf0::Object{kind, std::move(className), std::move(properties)}};
}
inline amf0::Value Ecma(std::vector<amf0::Property> properties) {
  return Obj(std::move(properties), amf0::Object::Kind::kEcmaArray);
}
inline amf0::Value Arr(std::vector<amf0::Value> items) {
  return {amf0::StrictArray{std::move(items)}};
}

}  // namespace tunelift::testing

namespace tunelift::testing {

struct Amf0Fixture {
  Bytes bytes;
  std::vector<amf0::Value> values;  // what the bytes decode to
};

// A script data body as encoders write it: "onMetaData" and an ECMA array with numbers, a
// boolean, strings, a date and a keyframe index whose times are a long strict array.
inline Amf0Fixture MetadataFixture() {
  Amf0Bytes bytes;
  bytes.String("onMetaData").EcmaArray(8);
  bytes.Name("duration").Number(12.5).Name("width").Number(640).Name("framerate").Number(29.97);
  bytes.Name("stereo").Boolean(true).Name("encoder").String("Lavf59.27.100");
  bytes.Name("creationdate").Date(1234567890123, 0).Name("title").String("");
  bytes.Name("keyframes").Object().Name("times").StrictArray(12);
  std::vector<amf0::Value> times;
  for (int i = 0; i < 12; ++i) {
    bytes.Number(0.5 * i);
    times.push_back(Num(0.5 * i));
  }
  bytes.Name("filepositions").StrictArray(3).Number(13).Number(4096).Number(8192).End().End();
  return {bytes.bytes(),
          {Str("onMetaData"),
           Ecma({{"duration", Num(12.5)},
                 {"width", Num(640)},
                 {"framerate", Num(29.97)},
                 {"stereo", Bool(true)},
                 {"encoder", Str("Lavf59.27.100")},
                 {"creationdate", {amf0::Date{1234567890123, 0}}},
                 {"title", Str("")},
                 {"keyframes", Obj({{"times", Arr(times)},
                                    {"filepositions", Arr({Num(13), Num(4096), Num(8192)})}})}})}};
}

// The other containers and scalars, nested: a typed object holding a strict array of objects, a
// long string, an XML document, a reference, a date with a time zone, null, undefined and the
// unsupported marker; then a second top-level value.
inline Amf0Fixture MixedFixture() {
  Amf0Bytes bytes;
  bytes.Marker(amf0::kMarkerTypedObject).Name("Clip");
  bytes.Name("parts").StrictArray(2);
  bytes.Object().Name("n").Number(1).End();
  bytes.Object().Name("n").Number(2).Name("ref").Marker(amf0::kMarkerReference).U16(1).End();
  bytes.Name("notes").LongString("long text");
  bytes.Name("xml").LongString("<a/>", amf0::kMarkerXmlDocument);
  bytes.Name("when").Date(-1, -60);
  bytes.Name("none").Marker(amf0::kMarkerNull).Name("unset").Marker(amf0::kMarkerUndefined);
  bytes.Name("odd").Marker(amf0::kMarkerUnsupported).End();
  bytes.Boolean(false);
  return {bytes.bytes(),
          {Obj({{"parts",
                 Arr({Obj({{"n", Num(1)}}), Obj({{"n", Num(2)}, {"ref", {amf0::Reference{1}}}})})},
                {"notes", Str("long text")},
                {"xml", Str("<a/>")},
                {"when", {amf0::Date{-1, -60}}},
                {"none", {amf0::Null{}}},
                {"unset", {amf0::Undefined{}}},
                {"odd", {amf0::Unsupported{}}}},
               amf0::Object::Kind::kTypedObject, "Clip"),
           Bool(false)}};
}

}  // namespace tunelift::testing

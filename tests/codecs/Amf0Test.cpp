// The AMF0 reader: every type, nesting and key order, and bytes that are cut, too deep, too many
// or lie about their sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "cli/Amf0Json.h"
#include "codecs/Amf0.h"
#include "codecs/Amf0Report.h"
#include "tests/codecs/Amf0Fixtures.h"

namespace tunelift::testing {
namespace {

using amf0::Decode;
using amf0::Decoded;
using amf0::Stop;
using amf0::Value;

TEST(Amf0Reader, DecodesEveryType) {
  struct Case {
    const char* what;
    Amf0Bytes bytes;
    Value expected;
  };
  const Case cases[] = {
      {"number", Amf0Bytes().Number(29.97), Num(29.97)},
      {"negative number", Amf0Bytes().Number(-0.5), Num(-0.5)},
      {"false", Amf0Bytes().Boolean(false), Bool(false)},
      {"true", Amf0Bytes().Boolean(true), Bool(true)},
      {"any byte but 0 is true", Amf0Bytes().Marker(amf0::kMarkerBoolean).Marker(0x80), Bool(true)},
      {"string", Amf0Bytes().String("abc"), Str("abc")},
      {"empty string", Amf0Bytes().String(""), Str("")},
      {"bytes that are no UTF-8 stay as they are",
       Amf0Bytes().String(std::string_view("\xFF\xFE\x00", 3)),
       Str(std::string("\xFF\xFE\x00", 3))},
      {"long string", Amf0Bytes().LongString("xyz"), Str("xyz")},
      {"XML document", Amf0Bytes().LongString("<a/>", amf0::kMarkerXmlDocument), Str("<a/>")},
      {"null", Amf0Bytes().Marker(amf0::kMarkerNull), {amf0::Null{}}},
      {"undefined", Amf0Bytes().Marker(amf0::kMarkerUndefined), {amf0::Undefined{}}},
      {"unsupported", Amf0Bytes().Marker(amf0::kMarkerUnsupported), {amf0::Unsupported{}}},
      {"reference",
       Amf0Bytes().Marker(amf0::kMarkerReference).U16(0x1234),
       {amf0::Reference{0x1234}}},
      {"date with its time zone field",
       Amf0Bytes().Date(1234567890123, -60),
       {amf0::Date{1234567890123, -60}}},
      {"object", Amf0Bytes().Object().Name("a").Number(1).Name("b").String("x").End(),
       Obj({{"a", Num(1)}, {"b", Str("x")}})},
      {"empty object", Amf0Bytes().Object().End(), Obj({})},
      {"an empty name before a value is a name", Amf0Bytes().Object().Name("").Number(1).End(),
       Obj({{"", Num(1)}})},
      {"ECMA array with a count too low", Amf0Bytes().EcmaArray(0).Name("a").Number(1).End(),
       Ecma({{"a", Num(1)}})},
      {"ECMA array with a count too high",
       Amf0Bytes().EcmaArray(0xFFFFFFFF).Name("a").Boolean(false).End(),
       Ecma({{"a", Bool(false)}})},
      {"strict array", Amf0Bytes().StrictArray(3).Number(1).String("two").Boolean(true),
       Arr({Num(1), Str("two"), Bool(true)})},
      {"empty strict array", Amf0Bytes().StrictArray(0), Arr({})},
      {"typed object",
       Amf0Bytes().Marker(amf0::kMarkerTypedObject).Name("Point").Name("x").Number(3).End(),
       Obj({{"x", Num(3)}}, amf0::Object::Kind::kTypedObject, "Point")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Decoded decoded = Decode(c.bytes.bytes());
    ASSERT_EQ(decoded.values.size(), 1u);
    EXPECT_EQ(decoded.values[0], c.expected);
    EXPECT_EQ(decoded.stop, Stop::kEnd);
    EXPECT_EQ(decoded.stopOffset, c.bytes.size());
    EXPECT_TRUE(decoded.Complete());
  }
}

TEST(Amf0Reader, ScriptTagNameOrderAndRepeatedNames) {
  const Amf0Fixture metadata = MetadataFixture();
  const Decoded decoded = Decode(metadata.bytes);
  EXPECT_TRUE(decoded.Complete());
  EXPECT_EQ(decoded.values, metadata.values);
  ASSERT_NE(decoded.Name(), nullptr);
  EXPECT_EQ(*decoded.Name(), amf0::kOnMetaData);
  ASSERT_NE(decoded.Argument(), nullptr);
  const amf0::Object* object = decoded.Argument()->As<amf0::Object>();
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->kind, amf0::Object::Kind::kEcmaArray);
  EXPECT_EQ(object->properties[2].name, "framerate");
  EXPECT_EQ(*object->Find("width"), Num(640));
  EXPECT_EQ(object->Find("height"), nullptr);

  // A name that comes twice is kept twice, in place; Find gives the last.
  const Decoded repeated = Decode(Amf0Bytes()
                                      .String("onCuePoint")
                                      .Object()
                                      .Name("t")
                                      .Number(1)
                                      .Name("u")
                                      .Number(2)
                                      .Name("t")
                                      .Number(3)
                                      .End()
                                      .bytes());
  EXPECT_EQ(repeated.values[1], Obj({{"t", Num(1)}, {"u", Num(2)}, {"t", Num(3)}}));
  EXPECT_EQ(*repeated.Argument()->As<amf0::Object>()->Find("t"), Num(3));

  // Without a name, the first value is the argument; a lone string names nothing.
  EXPECT_EQ(Decode(Amf0Bytes().Number(1).Number(2).bytes()).Name(), nullptr);
  EXPECT_EQ(*Decode(Amf0Bytes().Number(1).Number(2).bytes()).Argument(), Num(1));
  const Decoded lone = Decode(Amf0Bytes().String("onMetaData").bytes());
  EXPECT_EQ(lone.Name(), nullptr);
  EXPECT_EQ(*lone.Argument(), Str("onMetaData"));
  EXPECT_EQ(Decode({}).Argument(), nullptr);
  EXPECT_TRUE(Decode({}).Complete());
}

TEST(Amf0Reader, NestedContainersAndSeveralValues) {
  const Amf0Fixture mixed = MixedFixture();
  const Decoded decoded = Decode(mixed.bytes);
  EXPECT_TRUE(decoded.Complete());
  EXPECT_EQ(decoded.values, mixed.values);
}

// Bytes on which decoding stops early: where it stops, and what it keeps.
struct StopCase {
  const char* what;
  Amf0Bytes bytes;
  std::size_t stopOffset;
  std::vector<Value> kept;
};

void ExpectStops(std::span<const StopCase> cases, Stop why) {
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Decoded decoded = Decode(c.bytes.bytes());
    EXPECT_EQ(decoded.stop, why);
    EXPECT_EQ(decoded.stopOffset, c.stopOffset);
    EXPECT_EQ(decoded.values, c.kept);
    EXPECT_FALSE(decoded.Complete());
  }
}

TEST(Amf0Reader, StopsAtMarkersItCannotDecode) {
  const Amf0Bytes name = Amf0Bytes().String("onMetaData");  // 13 bytes
  const StopCase cases[] = {
      {"movie clip", Amf0Bytes(name).Marker(amf0::kMarkerMovieClip), 13, {Str("onMetaData")}},
      {"record set", Amf0Bytes(name).Marker(amf0::kMarkerRecordSet), 13, {Str("onMetaData")}},
      {"AMF3 switch",
       Amf0Bytes(name).Marker(amf0::kMarkerAvmPlus).Marker(0x04),
       13,
       {Str("onMetaData")}},
      {"0x12", Amf0Bytes().Marker(0x12), 0, {}},
      {"0xFF", Amf0Bytes().Marker(0xFF), 0, {}},
      {"object end outside an object",
       Amf0Bytes().Number(1).Marker(amf0::kMarkerObjectEnd),
       9,
       {Num(1)}},
      {"object end as an array item",
       Amf0Bytes().StrictArray(2).Number(1).Marker(amf0::kMarkerObjectEnd),
       14,
       {Arr({Num(1)})}},
      {"object end after a name",
       Amf0Bytes().Object().Name("a").Number(1).Name("b").Marker(amf0::kMarkerObjectEnd),
       16,
       {Obj({{"a", Num(1)}})}},
      {"inside nested containers",
       Amf0Bytes(name).EcmaArray(1).Name("k").Object().Name("x").Marker(0x20),
       25,
       {Str("onMetaData"), Ecma({{"k", Obj({})}})}},
  };
  ExpectStops(cases, Stop::kUnknownMarker);
}

// `depth` strict arrays, each holding the next as its one item; the innermost holds a number.
Bytes NestedArrays(std::size_t depth) {
  Amf0Bytes bytes;
  for (std::size_t i = 0; i < depth; ++i) {
    bytes.StrictArray(1);
  }
  return bytes.Number(7).bytes();
}

TEST(Amf0Reader, NestingDeeperThanTheLimitStops) {
  constexpr std::size_t kArrayHeader = 5;
  const Decoded deepest = Decode(NestedArrays(32));
  EXPECT_TRUE(deepest.Complete());

  const Decoded tooDeep = Decode(NestedArrays(33));
  EXPECT_EQ(tooDeep.stop, Stop::kTooDeep);
  EXPECT_EQ(tooDeep.stopOffset, 32 * kArrayHeader);
  // The 32 arrays around the one that is too deep are kept, empty at the bottom.
  ASSERT_EQ(tooDeep.values.size(), 1u);
  const Value* level = &tooDeep.values[0];
  for (int i = 1; i < 32; ++i) {
    ASSERT_EQ(level->As<amf0::StrictArray>()->items.size(), 1u) << i;
    level = &level->As<amf0::StrictArray>()->items[0];
  }
  EXPECT_EQ(*level, Arr({}));

  // Objects count as well, and the limit can be chosen.
  const Bytes objects = Amf0Bytes().Object().Name("a").EcmaArray(1).Name("b").Object().bytes();
  const Decoded limited = Decode(objects, {.maxDepth = 2});
  EXPECT_EQ(limited.stop, Stop::kTooDeep);
  EXPECT_EQ(limited.values, std::vector<Value>{Obj({{"a", Ecma({})}})});

  // A million levels of hostile input stop at the limit, on a stack of any size.
  const Decoded hostile = Decode(NestedArrays(1'000'000));
  EXPECT_EQ(hostile.stop, Stop::kTooDeep);
  EXPECT_EQ(hostile.stopOffset, 32 * kArrayHeader);
}

// Whether `partial` is what decoding could keep of `full` when it stops early: the same kind
// of value, with equal scalars, and containers holding a prefix of the items of `full`, all but
// the last whole.
bool IsPrefix(const Value& partial, const Value& full);

bool IsPrefix(const std::vector<Value>& partial, const std::vector<Value>& full) {
  if (partial.size() > full.size()) {
    return false;
  }
  for (std::size_t i = 0; i < partial.size(); ++i) {
    const bool last = i + 1 == partial.size();
    if (last ? !IsPrefix(partial[i], full[i]) : partial[i] != full[i]) {
      return false;
    }
  }
  return true;
}

bool IsPrefix(const Value& partial, const Value& full) {
  const auto* partialObject = partial.As<amf0::Object>();
  const auto* fullObject = full.As<amf0::Object>();
  if (partialObject != nullptr && fullObject != nullptr) {
    std::vector<Value> partialItems;
    std::vector<Value> fullItems;
    for (const auto& [properties, items] : {std::pair(&partialObject->properties, &partialItems),
                                            std::pair(&fullObject->properties, &fullItems)}) {
      for (const amf0::Property& property : *properties) {
        items->push_back(Arr({Str(property.name), property.value}));
      }
    }
    return partialObject->kind == fullObject->kind &&
           partialObject->className == fullObject->className && IsPrefix(partialItems, fullItems);
  }
  const auto* partialArray = partial.As<amf0::StrictArray>();
  const auto* fullArray = full.As<amf0::StrictArray>();
  if (partialArray != nullptr && fullArray != nullptr) {
    return IsPrefix(partialArray->items, fullArray->items);
  }
  return partial == full;
}

TEST(Amf0Reader, CutAtEveryByteKeepsWhatWasDecoded) {
  for (const Amf0Fixture& fixture : {MetadataFixture(), MixedFixture()}) {
    // Offsets where a top-level value ends: a body may end there.
    std::vector<std::size_t> boundaries = {0};
    for (std::size_t size = 1; size <= fixture.bytes.size(); ++size) {
      const Decoded whole = Decode(std::span(fixture.bytes).first(size));
      if (whole.stop == Stop::kEnd) {
        boundaries.push_back(size);
      }
    }
    EXPECT_EQ(boundaries.size(), fixture.values.size() + 1);

    for (std::size_t size = 0; size < fixture.bytes.size(); ++size) {
      SCOPED_TRACE(size);
      const Decoded cut = Decode(std::span(fixture.bytes).first(size));
      const bool boundary =
          std::find(boundaries.begin(), boundaries.end(), size) != boundaries.end();
      EXPECT_EQ(cut.stop, boundary ? Stop::kEnd : Stop::kCut);
      EXPECT_LE(cut.stopOffset, size);
      EXPECT_TRUE(IsPrefix(cut.values, fixture.values));
    }
    // One byte short of the end: everything but the last end marker came through.
    const Decoded almost = Decode(std::span(fixture.bytes).first(fixture.bytes.size() - 1));
    EXPECT_EQ(almost.stop, Stop::kCut);
  }
  // The metadata object survives a missing end marker whole.
  const Amf0Fixture metadata = MetadataFixture();
  const Decoded noEnd = Decode(std::span(metadata.bytes).first(metadata.bytes.size() - 3));
  EXPECT_EQ(noEnd.stop, Stop::kCut);
  EXPECT_EQ(noEnd.stopOffset, metadata.bytes.size() - 3);
  EXPECT_EQ(noEnd.values, metadata.values);
}

TEST(Amf0Reader, DeclaredSizesPastTheEndAreNotBelieved) {
  const StopCase cases[] = {
      {"string",
       Amf0Bytes().Number(1).Marker(amf0::kMarkerString).U16(0xFFFF).Raw("ab"),
       9,
       {Num(1)}},
      {"long string",
       Amf0Bytes().Marker(amf0::kMarkerLongString).U32(0xFFFFFFFF).Raw("abc"),
       0,
       {}},
      {"XML document", Amf0Bytes().Marker(amf0::kMarkerXmlDocument).U32(0x80000000), 0, {}},
      {"name",
       Amf0Bytes().Object().Name("a").Number(1).U16(0xFFFF).Raw("b"),
       13,
       {Obj({{"a", Num(1)}})}},
      {"class name", Amf0Bytes().Marker(amf0::kMarkerTypedObject).U16(40000).Raw("Cls"), 0, {}},
      {"strict array count",
       Amf0Bytes().StrictArray(0xFFFFFFFF).Number(1).Number(2),
       23,
       {Arr({Num(1), Num(2)})}},
      {"strict array count field", Amf0Bytes().Marker(amf0::kMarkerStrictArray).U16(1), 0, {}},
      {"ECMA count field", Amf0Bytes().Marker(amf0::kMarkerEcmaArray).U16(0), 0, {}},
      {"number", Amf0Bytes().Marker(amf0::kMarkerNumber).U32(0), 0, {}},
      {"date's time zone", Amf0Bytes().Marker(amf0::kMarkerDate).Double(0).Marker(0), 0, {}},
      {"reference", Amf0Bytes().Marker(amf0::kMarkerReference).Marker(0), 0, {}},
      {"boolean", Amf0Bytes().String("x").Marker(amf0::kMarkerBoolean), 4, {Str("x")}},
  };
  ExpectStops(cases, Stop::kCut);
}

TEST(Amf0Reader, KeepsAtMostTheLimitAndCountsTheRest) {
  // The array counts as one value, its items one each; values past the limit are decoded to
  // find what follows, but not kept.
  Amf0Bytes bytes;
  bytes.StrictArray(10);
  for (int i = 0; i < 10; ++i) {
    bytes.Object().Name("i").Number(i).End();
  }
  bytes.String("after");
  const Decoded decoded = Decode(bytes.bytes(), {.maxValues = 6});
  EXPECT_EQ(decoded.stop, Stop::kEnd);
  EXPECT_EQ(decoded.stopOffset, bytes.size());
  EXPECT_FALSE(decoded.Complete());
  EXPECT_EQ(decoded.values,
            std::vector<Value>{Arr({Obj({{"i", Num(0)}}), Obj({{"i", Num(1)}}), Obj({})})});
  EXPECT_EQ(decoded.skippedValues, 7u + 8u + 1u);  // 7 objects, 8 of their numbers, "after"
  EXPECT_NE(FormatText(decoded).find("(16 more values not kept)"), std::string::npos);

  // The default limit: 100,000 values.
  Bytes nulls(150'000, amf0::kMarkerNull);
  const Decoded many = Decode(nulls);
  EXPECT_EQ(many.values.size(), 100'000u);
  EXPECT_EQ(many.skippedValues, 50'000u);
  EXPECT_EQ(many.stop, Stop::kEnd);
}

// A body of as many names as the limit keeps, every one different, or every one the same: the
// reader, the text and the JSON take time in proportion (an ordered JSON object looks names up
// one by one, which would take minutes here).
TEST(Amf0Reader, ManyNamesTakeLinearTime) {
  for (const bool same : {false, true}) {
    Amf0Bytes bytes;
    bytes.String("onMetaData").EcmaArray(0);
    for (int i = 0; i < 100'000; ++i) {
      bytes.Name(same ? std::string("k") : std::string("k").append(std::to_string(i)))
          .Marker(amf0::kMarkerNull);
    }
    bytes.End();
    const auto start = std::chrono::steady_clock::now();
    const Decoded decoded = Decode(bytes.bytes());
    const std::string text = FormatText(decoded);
    const auto json = cli::Amf0Json(decoded);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took.count(), 20.0);
    EXPECT_EQ(decoded.skippedValues, 2u);  // the name and the array take two of the 100,000
    EXPECT_EQ(json["value"].size(), same ? 1u : 99'998u);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 99'998 + 2);
  }
}

}  // namespace
}  // namespace tunelift::testing

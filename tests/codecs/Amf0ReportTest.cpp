// Decoded AMF0 values in reports: numbers, dates and the file's bytes as text, long arrays
// summarised, the compact text and the JSON.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "cli/Amf0Json.h"
#include "codecs/Amf0Report.h"
#include "tests/codecs/Amf0Fixtures.h"

namespace tunelift::testing {
namespace {

using amf0::Decode;
using amf0::FormatText;

// The expected texts show whole doubles with no fraction, fractions with the fewest digits that
// still give back the same double, exponent form only at very large or small magnitudes, the sign
// of negative zero kept, and NaN and the infinities as words.
TEST(Amf0Report, NumbersWithoutUselessDecimals) {
  const double infinity = std::numeric_limits<double>::infinity();
  const std::pair<double, const char*> cases[] = {
      {25, "25"},
      {29.97, "29.97"},
      {23.976023976023978, "23.976023976023978"},
      {0.1, "0.1"},
      {-0.5, "-0.5"},
      {-0.0, "-0"},
      {44100, "44100"},
      {1234567890123, "1234567890123"},
      {1e21, "1e+21"},
      {1.5e-7, "1.5e-07"},
      {std::nan(""), "NaN"},
      {infinity, "Infinity"},
      {-infinity, "-Infinity"},
  };
  for (const auto& [number, text] : cases) {
    EXPECT_EQ(amf0::FormatNumber(number), text);
  }
}

// Milliseconds since 1970 UTC, rounded down: -1 lands on .999 of the previous second. A zero
// fraction is left out. Years outside 0000 to 9999 take a sign and six digits.
TEST(Amf0Report, DatesInIso8601Utc) {
  const std::pair<amf0::Date, const char*> cases[] = {
      {{0, 0}, "1970-01-01T00:00:00Z"},
      {{1234567890123, 0}, "2009-02-13T23:31:30.123Z"},
      {{1234567890123, -60}, "2009-02-13T23:31:30.123Z"},  // the time zone field changes nothing
      {{0.9, 0}, "1970-01-01T00:00:00Z"},                  // whole milliseconds
      {{-1, 0}, "1969-12-31T23:59:59.999Z"},
      {{951782400000, 0}, "2000-02-29T00:00:00Z"},
      {{-62167219200000, 0}, "0000-01-01T00:00:00Z"},
      {{-62167219200001, 0}, "-000001-12-31T23:59:59.999Z"},
      {{253402300800000, 0}, "+010000-01-01T00:00:00Z"},
      {{8.64e15, 0}, "+275760-09-13T00:00:00Z"},
      {{-8.64e15, 0}, "-271821-04-20T00:00:00Z"},
  };
  for (const auto& [date, text] : cases) {
    EXPECT_EQ(amf0::FormatDate(date), text) << date.milliseconds;
  }
  // The limit is ±8.64e15 ms, which is 100,000,000 days either side of 1970. One millisecond past
  // it, NaN and the infinities all give no text.
  for (const double none :
       {8.64e15 + 1, -8.64e15 - 1, 1e300, std::nan(""), std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(amf0::FormatDate({none, 0}), std::nullopt) << none;
  }
  // Where no date text exists, the inline form falls back to the raw milliseconds, formatted as a
  // number.
  EXPECT_EQ(amf0::InlineText({amf0::Date{1e300, 0}}), "invalid date (1e+300 ms)");
}

// Valid UTF-8 passes through. C0 controls and DEL become lowercase \x escapes. Each byte that
// cannot start or continue a valid sequence becomes one U+FFFD, so the cut three-byte sequence
// gives two.
TEST(Amf0Report, FileBytesAsPrintableText) {
  const std::pair<std::string_view, const char*> cases[] = {
      {"Lavf59.27.100", "Lavf59.27.100"},
      {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
      {"two\nlines\r\tend", "two\\nlines\\r\\tend"},
      {"\x1B[2J\x07", "\\x1b[2J\\x07"},
      {"del\x7F", "del\\x7f"},
      {"\xC2\x9B"
       "31m \xC2\x85",
       "\\u009b31m \\u0085"},    // C1 controls
      {"\xC2\xA0", "\xC2\xA0"},  // no control
      {"\xFF", "\xEF\xBF\xBD"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {"\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // cut
      {std::string_view("a\0b", 3), "a\\x00b"},
      // Characters that would reorder or break the line, as their bytes.
      {"txt.\xE2\x80\xAE"
       "exe",
       "txt.\\xE2\\x80\\xAEexe"},
      {"\xE2\x81\xA6\xE2\x81\xA9\xE2\x80\xA8\xE2\x80\xA9",
       "\\xE2\\x81\\xA6\\xE2\\x81\\xA9\\xE2\\x80\\xA8\\xE2\\x80\\xA9"},
  };
  // The bidirectional and line-separator characters are valid UTF-8 but come out as uppercase \x
  // escapes of their bytes, unlike the lowercase control escapes.
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(amf0::PrintableText(bytes), text);
  }
}

// Eleven items, i times 0.4: the first is 0 and the last is 10 times 0.4, which is 4. Under the
// default bound only arrays longer than ten are summarised.
TEST(Amf0Report, LongArraysSummarisedByCountFirstAndLast) {
  std::vector<amf0::Value> items;
  for (int i = 0; i < 11; ++i) {
    items.push_back(Num(i * 0.4));
  }
  const amf0::Value array = Arr(items);
  const auto summary = amf0::Summarise(array);
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(summary->count, 11u);
  EXPECT_EQ(*summary->first, Num(0));
  EXPECT_EQ(*summary->last, Num(4));

  // Dropping the last item leaves exactly ten, which is within the default bound.
  items.pop_back();
  const amf0::Value ten = Arr(items);
  const amf0::Value none = Arr({});
  const amf0::Value object = Ecma({{"a", Num(1)}});
  EXPECT_FALSE(amf0::Summarise(ten).has_value());        // ten are shown
  EXPECT_TRUE(amf0::Summarise(ten, 9).has_value());      // the bound is a choice
  EXPECT_FALSE(amf0::Summarise(object, 0).has_value());  // only strict arrays
  // An empty strict array is never summarised, even with a bound of 0.
  EXPECT_FALSE(amf0::Summarise(none, 0).has_value());
}

// Each nesting level indents two more spaces. Arrays within the bound print inline, longer ones as
// a count with first and last. The empty string is quoted so it stays visible.
TEST(Amf0Report, TextOfAScriptTag) {
  EXPECT_EQ(FormatText(Decode(MetadataFixture().bytes)),
            "onMetaData:\n"
            "  duration: 12.5\n"
            "  width: 640\n"
            "  framerate: 29.97\n"
            "  stereo: true\n"
            "  encoder: Lavf59.27.100\n"
            "  creationdate: 2009-02-13T23:31:30.123Z\n"
            "  title: \"\"\n"
            "  keyframes:\n"
            "    times: 12 items, first 0, last 5.5\n"
            "    filepositions: [13, 4096, 8192]\n");

  // Without a name, values go by their index; the indent is the caller's.
  EXPECT_EQ(FormatText(Decode(MixedFixture().bytes), 4),
            "    [0]: (Clip)\n"
            "      parts:\n"
            "        [0]:\n"
            "          n: 1\n"
            "        [1]:\n"
            "          n: 2\n"
            "          ref: reference #1\n"
            "      notes: long text\n"
            "      xml: <a/>\n"
            "      when: 1969-12-31T23:59:59.999Z\n"
            "      none: null\n"
            "      unset: undefined\n"
            "      odd: unsupported\n"
            "    [1]: false\n");

  // Containers inside a summary or a short array go by their size; names are made printable.
  std::vector<amf0::Value> rows(11, Obj({{"a", Num(1)}, {"b", Num(2)}}));
  // Making the last row empty lets one line show both forms: an object by its count of names, and
  // an empty one as {}.
  rows.back() = Obj({});
  EXPECT_EQ(FormatText("rows\x1B", Arr(rows)), "rows\\x1b: 11 items, first {2 names}, last {}\n");
  EXPECT_EQ(FormatText("t", Obj({{"e", Obj({})}, {"a", Arr({})}, {"s", Arr({Str("x\ny")})}})),
            "t:\n  e: {}\n  a: []\n  s: [x\\ny]\n");
}

// The offset in each message is where the last complete value ended. It is not where the bad or
// missing byte sits.
TEST(Amf0Report, TextSaysWhereDecodingStopped) {
  const Bytes metadata = MetadataFixture().bytes;
  const std::pair<Bytes, const char*> cases[] = {
      {Bytes(metadata.begin(), metadata.begin() + 40),
       "onMetaData:\n  duration: 12.5\n(cut short: decoded up to byte 37)\n"},
      {Amf0Bytes().String("onMetaData").Object().Name("a").Marker(0x11).bytes(),
       "onMetaData: {}\n(a type marker that cannot be decoded: decoded up to byte 17)\n"},
      {Amf0Bytes().Number(1).StrictArray(1).StrictArray(1).bytes(),
       "[0]: 1\n[1]: []\n(nested too deep: decoded up to byte 14)\n"},
  };
  // The 40-byte cut falls inside the property after duration, so decoding stops at byte 37, just
  // after duration's number.
  EXPECT_EQ(FormatText(Decode(cases[0].first)), cases[0].second);
  // The name string takes 13 bytes, the object marker 1 and the name "a" 3 (two length bytes, one
  // character), which puts the bad marker at 17.
  EXPECT_EQ(FormatText(Decode(cases[1].first)), cases[1].second);
  // With a depth limit of 1, the outer array is kept empty. The number takes 9 bytes and the array
  // header 5, so the inner array's marker is at 14.
  EXPECT_EQ(FormatText(Decode(cases[2].first, {.maxDepth = 1})), cases[2].second);
}

// The JSON holds the name, the argument as value, the values after it in more, and the stop reason
// with its offset and the count of skipped values.
TEST(Amf0Report, JsonOfAScriptTag) {
  const Amf0Fixture metadata = MetadataFixture();
  EXPECT_EQ(cli::Amf0Json(Decode(metadata.bytes)).dump(),
            R"({"name":"onMetaData","value":{"duration":12.5,"width":640,"framerate":29.97,)"
            R"("stereo":true,"encoder":"Lavf59.27.100","creationdate":"2009-02-13T23:31:30.123Z",)"
            R"("title":"","keyframes":{"times":{"count":12,"first":0,"last":5.5},)"
            R"("filepositions":[13,4096,8192]}},"more":[],"stop":"end","stopOffset":)" +
                std::to_string(metadata.bytes.size()) + R"(,"skippedValues":0})");

  // The first value is an object, so there is no name and it becomes the value. The class name is
  // dropped, a reference becomes a $reference object, and null, undefined and unsupported all
  // become null.
  EXPECT_EQ(cli::Amf0Json(Decode(MixedFixture().bytes)).dump(),
            R"({"name":null,"value":{"parts":[{"n":1},{"n":2,"ref":{"$reference":1}}],)"
            R"("notes":"long text","xml":"<a/>","when":"1969-12-31T23:59:59.999Z","none":null,)"
            R"("unset":null,"odd":null},"more":[false],"stop":"end","stopOffset":137,)"
            R"("skippedValues":0})");

  const Bytes metadataCut(metadata.bytes.begin(), metadata.bytes.begin() + 40);
  EXPECT_EQ(cli::Amf0Json(Decode(metadataCut)).dump(),
            R"({"name":"onMetaData","value":{"duration":12.5},"more":[],"stop":"cut",)"
            R"("stopOffset":37,"skippedValues":0})");
  // Empty input stops at "end" at offset 0, with null name and value.
  EXPECT_EQ(cli::Amf0Json(Decode({})).dump(),
            R"({"name":null,"value":null,"more":[],"stop":"end","stopOffset":0,)"
            R"("skippedValues":0})");
}

TEST(Amf0Report, JsonValues) {
  const double infinity = std::numeric_limits<double>::infinity();
  const std::pair<amf0::Value, const char*> cases[] = {
      {Num(9007199254740992.0), "9007199254740992"},  // 2^53: still whole
      {Num(9007199254740994.0), "9.007199254740994e+15"},
      {Num(-3), "-3"},
      {Num(0.1), "0.1"},
      {Num(std::nan("")), "null"},
      {Num(-infinity), "null"},
      {{amf0::Date{std::nan(""), 0}}, "null"},
      {Str("\xFF"
           "a\x01"),
       "\"\xEF\xBF\xBD"
       "a\\u0001\""},
      // A name that comes twice keeps its first place and its last value; names that are the
      // same once made valid UTF-8 are the same name.
      {Obj({{"t", Num(1)}, {"u", Num(2)}, {"t", Num(3)}, {"\xFF", Num(4)}, {"\xFE", Num(5)}}),
       "{\"t\":3,\"u\":2,\"\xEF\xBF\xBD\":5}"},
      {Obj({}, amf0::Object::Kind::kTypedObject, "Cls"), "{}"},
      {Arr({Arr({})}), "[[]]"},
  };
  for (const auto& [value, json] : cases) {
    EXPECT_EQ(cli::Amf0Json(value).dump(), json);
  }
  // With a bound of 2, three items are over it, so the array becomes a count with first and last.
  // The object in the middle does not appear.
  EXPECT_EQ(cli::Amf0Json(Arr({Num(1), Obj({}), Num(3)}), 2).dump(),
            R"({"count":3,"first":1,"last":3})");
}

}  // namespace
}  // namespace tunelift::testing

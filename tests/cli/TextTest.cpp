// Text for the terminal and for JSON: escapes, cuts, and names that are not UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "cli/Json.h"
#include "cli/TerminalText.h"

namespace tunelift::cli {
namespace {

TEST(TerminalTextTest, ControlCharactersAndBrokenUtf8AreEscaped) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain name.flv", "plain name.flv"},
      {"a\nb", "a\\x0Ab"},
      {"a\rb\tc", "a\\x0Db\\x09c"},
      {"\x1B[2J", "\\x1B[2J"},
      {"del\x7F", "del\\x7F"},
      {"c1 \xC2\x9B"
       "31m",
       "c1 \\xC2\\x9B31m"},  // CSI as UTF-8 encodes it
      {"n\xC2\xA0"
       "bsp",
       "n\xC2\xA0"
       "bsp"},  // U+00A0 is no control character
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5"},
      {"bad \xFF \xC3", "bad \\xFF \\xC3"},
      {"\xE2\x82", "\\xE2\\x82"},           // a sequence cut short
      {"\xC0\xAF", "\\xC0\\xAF"},           // an overlong slash
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},  // a surrogate
      {"back\\slash", "back\\slash"},
      // Characters that would reorder or break the line: the bidirectional controls and the
      // line and paragraph separators; not the marks beside them.
      {"evil\xE2\x80\xAEvlf.exe", "evil\\xE2\\x80\\xAEvlf.exe"},
      {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD",
       "\\xE2\\x80\\xAA\\xE2\\x80\\xAB\\xE2\\x80\\xAC\\xE2\\x80\\xAD"},
      {"\xE2\x81\xA6i\xE2\x81\xA7j\xE2\x81\xA8k\xE2\x81\xA9",
       "\\xE2\\x81\\xA6i\\xE2\\x81\\xA7j\\xE2\\x81\\xA8k\\xE2\\x81\\xA9"},
      {"a\xE2\x80\xA8"
       "b\xE2\x80\xA9",
       "a\\xE2\\x80\\xA8b\\xE2\\x80\\xA9"},
      {"\xE2\x80\x8F\xE2\x80\xA7\xE2\x81\xA5\xE2\x81\xAA",
       "\xE2\x80\x8F\xE2\x80\xA7\xE2\x81\xA5\xE2\x81\xAA"},  // U+200F, U+2027, U+2065, U+206A
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(TerminalSafe(text), expected) << text;
  }
  EXPECT_EQ(TerminalSafe("two\nlines\r\n", true), "two\nlines\\x0D\n");
}

TEST(TerminalTextTest, LinesAreCutAtCharacters) {
  EXPECT_EQ(FitToColumns("12345", 3), "123");
  EXPECT_EQ(FitToColumns("12", 3), "12");
  EXPECT_EQ(FitToColumns("\xC3\xA9\xC3\xA9\xC3\xA9", 2), "\xC3\xA9\xC3\xA9");
  EXPECT_EQ(FitToColumns("ab", 0), "");
}

// Every name maps to a text of its own, and back.
TEST(JsonTextTest, NamesThatAreNotUtf8KeepEveryByte) {
  const std::pair<std::string, std::string> cases[] = {
      {"clip.flv", "clip.flv"},       {"caf\xC3\xA9.flv", "caf\xC3\xA9.flv"},
      {"a\xFF.flv", "a\\xFF.flv"},    {"a\xFE.flv", "a\\xFE.flv"},
      {"a\\xFF.flv", "a\\\\xFF.flv"}, {"new\nline", "new\nline"},  // JSON escapes it itself
  };
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(LosslessName(name), expected) << name;
  }
  EXPECT_EQ(ValidUtf8("a\xFF"), "a\xEF\xBF\xBD");
}

// Characters that would reorder or break a line stand in JSON as escapes: the same strings.
TEST(JsonTextTest, CharactersThatReorderALineAreEscaped) {
  const std::string text =
      "a\xE2\x80\xAE"
      "b\xE2\x81\xA6"
      "c\xE2\x80\xA8"
      "d\xE2\x82\xAC";
  std::string json;
  AppendJsonString(json, text);
  EXPECT_EQ(json, "\"a\\u202eb\\u2066c\\u2028d\xE2\x82\xAC\"");
  EXPECT_EQ(nlohmann::json::parse(json), text);
  std::string dumped = nlohmann::ordered_json({{"t", text}}).dump();
  EscapeLayoutControls(dumped);
  EXPECT_EQ(dumped, "{\"t\":" + json + "}");
}

// The hand-made JSON text is the library's, byte for byte, for every kind of value.
TEST(JsonTextTest, AppendedJsonIsTheLibrarysText) {
  using Json = nlohmann::ordered_json;
  const Json values[] = {
      Json::object(),
      Json::array(),
      nullptr,
      "plain",
      "",
      "quote \" backslash \\ slash /",
      "tab\tline\ncontrol\x01"
      "del\x7F",
      "caf\xC3\xA9 \xE2\x82\xAC",
      "broken \xFF\xC3 end",
      "\xFF"
      "key",
      true,
      false,
      0,
      -9223372036854775807LL - 1,
      18446744073709551615ULL,
      2.05,
      -0.5,
      Json{{"z", 1},
           {"a", Json::array({1, "x\xFE", Json{{"k", nullptr}}})},
           {"\xFF"
            "key",
            false}},
  };
  for (const Json& value : values) {
    std::string text = "prefix";
    AppendJson(text, value);
    EXPECT_EQ(text, "prefix" + value.dump(-1, ' ', false, Json::error_handler_t::replace))
        << value.dump(-1, ' ', true, Json::error_handler_t::replace);
  }
}

}  // namespace
}  // namespace tunelift::cli

// A look at the program's sources: every message box is named by its id in the catalogue,
// core/MessageCatalogue.cpp. No other source file holds a line of a catalogue text in a string
// literal (adjacent literals joined, escapes read, as the compiler does), and none spells a box's
// icon or buttons: only the catalogue makes boxes, and only those that show them read them.
//
// Not looked at: the tests, the fuzz targets and the benchmarks, which write the texts out to
// check them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/MessageCatalogue.h"

namespace tunelift {
namespace {

namespace fs = std::filesystem;

// The folders of the program.
constexpr std::string_view kFolders[] = {"core",   "platform", "codecs", "writers",
                                         "engine", "ui",       "cli"};
constexpr std::string_view kCatalogue = "core/MessageCatalogue.cpp";
// Lines shorter than this are words that any text may hold ("&No", "Warning").
constexpr std::size_t kShortestLine = 16;

// A line of a catalogue text that another file holds on purpose.
struct Exception {
  std::string_view file;
  std::string_view line;
};
// The usage line of --help is the last line of the window program's usage box.
constexpr Exception kExceptions[] = {{"ui/ProgramArguments.cpp", "Usage: tunelift [FILE]"}};

// The files that read a box's icon or buttons: the box itself, its catalogue, and those that
// show boxes.
const std::set<std::string> kReadersOfBoxes = {
    "core/Message.h",
    "core/MessageCatalogue.cpp",
    "platform/qt/MessageBoxes.cpp",
    "cli/ConsoleView.cpp",
};

struct Source {
  std::string code;                   // without comments and literals
  std::vector<std::string> literals;  // adjacent ones joined, escapes read
};

bool IsIdentifierChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

void AppendUtf8(std::string& out, unsigned long code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | code >> 6);
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | code >> 12);
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | code >> 18);
    out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Reads the escape sequence at text[at] (after the backslash) into `out`; returns the position
// after it.
std::size_t ReadEscape(std::string_view text, std::size_t at, std::string& out) {
  if (at >= text.size()) {
    return at;
  }
  const char c = text[at];
  const auto digits = [&](std::size_t from, std::size_t most, int base) {
    std::size_t end = from;
    while (end < text.size() && end - from < most &&
           std::isxdigit(static_cast<unsigned char>(text[end])) != 0 &&
           (base == 16 || (text[end] >= '0' && text[end] <= '7'))) {
      ++end;
    }
    return end;
  };
  switch (c) {
    case 'n':
      out += '\n';
      return at + 1;
    case 'r':
      out += '\r';
      return at + 1;
    case 't':
      out += '\t';
      return at + 1;
    case 'a':
      out += '\a';
      return at + 1;
    case 'b':
      out += '\b';
      return at + 1;
    case 'f':
      out += '\f';
      return at + 1;
    case 'v':
      out += '\v';
      return at + 1;
    case 'x': {
      const std::size_t end = digits(at + 1, std::string_view::npos, 16);
      out += static_cast<char>(
          std::stoul(std::string(text.substr(at + 1, end - at - 1)), nullptr, 16));
      return end;
    }
    case 'u':
    case 'U': {
      const std::size_t end = digits(at + 1, c == 'u' ? 4 : 8, 16);
      AppendUtf8(out, std::stoul(std::string(text.substr(at + 1, end - at - 1)), nullptr, 16));
      return end;
    }
    default:
      if (c >= '0' && c <= '7') {
        const std::size_t end = digits(at, 3, 8);
        out += static_cast<char>(std::stoul(std::string(text.substr(at, end - at)), nullptr, 8));
        return end;
      }
      out += c;  // \" \' \\ \?
      return at + 1;
  }
}

// Splits a C++ source into its code and its string literals.
Source Lex(std::string_view text) {
  Source source;
  std::string* joining = nullptr;  // the literal that an adjacent one continues
  std::size_t at = 0;
  while (at < text.size()) {
    const char c = text[at];
    if (text.substr(at, 2) == "//") {
      at = std::min(text.find('\n', at), text.size());
      continue;
    }
    if (text.substr(at, 2) == "/*") {
      const std::size_t end = text.find("*/", at + 2);
      at = end == std::string_view::npos ? text.size() : end + 2;
      continue;
    }
    if (c == '"') {
      if (joining == nullptr) {
        source.literals.emplace_back();
        joining = &source.literals.back();
      }
      const bool raw = at > 0 && text[at - 1] == 'R' &&
                       (at < 2 || !IsIdentifierChar(text[at - 2]) ||
                        std::string_view("8uUL").find(text[at - 2]) != std::string_view::npos);
      if (raw) {
        const std::size_t open = text.find('(', at);
        std::string close(1, ')');
        close.append(text.substr(at + 1, open - at - 1));
        close += '"';
        const std::size_t end = text.find(close, open);
        joining->append(text.substr(open + 1, end - open - 1));
        at = end + close.size();
        continue;
      }
      for (++at; at < text.size() && text[at] != '"';) {
        if (text[at] == '\\') {
          at = ReadEscape(text, at + 1, *joining);
        } else {
          *joining += text[at++];
        }
      }
      ++at;
      continue;
    }
    if (c == '\'') {
      // A digit separator (1'000) or a character literal.
      std::size_t start = at;
      while (start > 0 && IsIdentifierChar(text[start - 1])) {
        --start;
      }
      if (start < at && text[start] >= '0' && text[start] <= '9') {
        source.code += c;
        ++at;
        continue;
      }
      for (++at; at < text.size() && text[at] != '\''; ++at) {
        if (text[at] == '\\') {
          ++at;
        }
      }
      ++at;
      source.code += "' '";
      joining = nullptr;
      continue;
    }
    if (std::isspace(static_cast<unsigned char>(c)) == 0 && !(joining && c == 'R')) {
      joining = nullptr;  // anything but space between two literals ends the first
    }
    source.code += c;
    ++at;
  }
  return source;
}

// The lines of a catalogue text between its placeholders and line breaks.
std::vector<std::string> LinesOf(std::string_view text) {
  std::string plain;
  for (std::size_t at = 0; at < text.size();) {
    bool placeholder = false;
    for (std::size_t p = 0; p < kPlaceholderCount && !placeholder; ++p) {
      const std::string_view name = PlaceholderName(static_cast<Placeholder>(p));
      if (text.substr(at).starts_with(name)) {
        plain += '\n';
        at += name.size();
        placeholder = true;
      }
    }
    if (!placeholder) {
      plain += text[at] == '\r' ? '\n' : text[at];
      ++at;
    }
  }
  std::vector<std::string> lines;
  std::istringstream in(plain);
  for (std::string line; std::getline(in, line);) {
    const std::size_t first = line.find_first_not_of(' ');
    const std::size_t last = line.find_last_not_of(' ');
    if (first != std::string::npos && last - first + 1 >= kShortestLine) {
      lines.push_back(line.substr(first, last - first + 1));
    }
  }
  return lines;
}

std::vector<std::string> ProgramSources() {
  const fs::path root(TUNELIFT_SOURCE_DIR);
  std::vector<std::string> files;
  for (const std::string_view folder : kFolders) {
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root / folder)) {
      const std::string extension = entry.path().extension().string();
      if (entry.is_regular_file() && (extension == ".h" || extension == ".cpp")) {
        files.push_back(entry.path().lexically_relative(root).generic_string());
      }
    }
  }
  std::ranges::sort(files);
  return files;
}

Source LexFile(const std::string& file) {
  std::ifstream in(fs::path(TUNELIFT_SOURCE_DIR) / file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return Lex(text.str());
}

TEST(MessageTexts, TheLexerJoinsLiteralsAndReadsEscapes) {
  const Source source =
      Lex("int a = 1'000; // \"not this\"\n"
          "f(\"one \" /* gap */ \"two\\r\\n\\xC2\\xBF \\\"q\\\"\", 'x', '\"');\n"
          "auto r = R\"x(raw \"text\")x\";\n");
  ASSERT_EQ(source.literals.size(), 2u);
  EXPECT_EQ(source.literals[0], "one two\r\n\xC2\xBF \"q\"");
  EXPECT_EQ(source.literals[1], "raw \"text\"");
  EXPECT_NE(source.code.find("int a = 1'000;"), std::string::npos);
  EXPECT_EQ(source.code.find("not this"), std::string::npos);
}

TEST(MessageTexts, OnlyTheCatalogueHoldsThem) {
  std::vector<std::pair<std::string, std::string>> lines;  // a catalogue line and its box
  for (std::size_t i = 0; i < kMessageIdCount; ++i) {
    for (std::string& line : LinesOf(TemplateOf(static_cast<MessageId>(i)).text)) {
      lines.emplace_back(std::move(line), std::to_string(i));
    }
  }
  ASSERT_GT(lines.size(), kMessageIdCount / 2);

  std::string offenders;
  std::set<std::pair<std::string_view, std::string_view>> exceptionsSeen;
  const std::vector<std::string> files = ProgramSources();
  ASSERT_FALSE(files.empty());
  for (const std::string& file : files) {
    if (file == kCatalogue) {
      continue;
    }
    const Source source = LexFile(file);
    for (const std::string& literal : source.literals) {
      for (const auto& [line, id] : lines) {
        if (literal.find(line) == std::string::npos) {
          continue;
        }
        const auto exception = std::ranges::find_if(
            kExceptions, [&](const Exception& e) { return e.file == file && e.line == line; });
        if (exception != std::end(kExceptions)) {
          exceptionsSeen.emplace(exception->file, exception->line);
          continue;
        }
        offenders += "  " + file + ": \"" + line + "\" (of message " + id + ")\n";
      }
    }
    if (!kReadersOfBoxes.contains(file)) {
      for (const std::string_view spelling : {"MessageIcon::", "MessageButtons::"}) {
        if (source.code.find(spelling) != std::string::npos) {
          offenders += "  " + file + ": spells a box's " + std::string(spelling) + "\n";
        }
      }
    }
  }
  EXPECT_EQ(offenders, "") << "Message boxes belong in core/MessageCatalogue.cpp; call sites name "
                              "them by MessageId and give the values of their placeholders.";
  for (const Exception& exception : kExceptions) {
    EXPECT_TRUE(exceptionsSeen.contains({exception.file, exception.line}))
        << exception.file << " no longer holds \"" << exception.line
        << "\": remove it from kExceptions";
  }
}

}  // namespace
}  // namespace tunelift

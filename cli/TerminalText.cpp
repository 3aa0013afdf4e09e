/*
 * Prepares text for a terminal. TerminalSafe walks the text one UTF-8 sequence at a time, copying
 * printable sequences and writing control characters, layout controls and malformed bytes as \xHH
 * escapes. FitToColumns cuts text after a number of sequences, and TerminalColumns asks the
 * platform for the width of a standard stream. Both walkers treat a byte with sequence length 0 as
 * a one-byte unit, so they always move forward.
 */
#include "cli/TerminalText.h"

#include "cli/Json.h"
#include "platform/Console.h"

namespace tunelift::cli {
namespace {

constexpr std::size_t kDefaultColumns = 80;

void AppendEscaped(std::string& out, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    out += "\\x";
    // The high nibble comes first, then the low one: byte 0x1B becomes \x1B and byte 0xE9 becomes
    // \xE9.
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
  }
}

// A well-formed sequence that stands for a control character: C0, DEL, C1 (U+0080 to U+009F,
// encoded as C2 80 to C2 9F), or one that reorders or breaks the line (StartsWithLayoutControl).
bool IsControl(std::string_view sequence) {
  // Callers pass a non-empty sequence; a one-byte sequence is ASCII, so only C0 and DEL can apply
  // to it.
  const auto lead = static_cast<unsigned char>(sequence[0]);
  if (sequence.size() == 1) {
    return lead < 0x20 || lead == 0x7F;
  }
  // A two-byte sequence led by C2 with a second byte below A0 is U+0080 to U+009F: C2 85 is
  // escaped, while C2 A0 is copied.
  return (sequence.size() == 2 && lead == 0xC2 && static_cast<unsigned char>(sequence[1]) < 0xA0) ||
         StartsWithLayoutControl(sequence);
}

}  // namespace

std::string TerminalSafe(std::string_view text, bool keepNewlines) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    // A run of printable ASCII is copied at once.
    std::size_t plain = 0;
    while (plain < text.size() && text[plain] >= 0x20 && text[plain] < 0x7F) {
      ++plain;
    }
    out.append(text.substr(0, plain));
    text.remove_prefix(plain);
    if (text.empty()) {
      break;
    }
    const std::size_t length = Utf8SequenceLength(text);
    const std::size_t take = length == 0 ? 1 : length;
    const std::string_view sequence = text.substr(0, take);
    // A line feed is copied only with keepNewlines; every other control and every malformed byte
    // is escaped, one \xHH per byte of the sequence.
    if (length == 0 || (IsControl(sequence) && !(keepNewlines && sequence == "\n"))) {
      AppendEscaped(out, sequence);
    } else {
      out.append(sequence);
    }
    text.remove_prefix(take);
  }
  return out;
}

std::string FitToColumns(std::string_view text, std::size_t columns) {
  std::size_t end = 0;
  // Each pass takes one sequence as one column, so three columns of "aéb c" keep "aéb", which is
  // four bytes.
  for (std::size_t used = 0; end < text.size() && used < columns; ++used) {
    const std::size_t length = Utf8SequenceLength(text.substr(end));
    end += length == 0 ? 1 : length;
  }
  return std::string(text.substr(0, end));
}

std::size_t TerminalColumns(std::FILE* stream) {
  if (stream != stdout && stream != stderr && stream != stdin) {
    return kDefaultColumns;
  }
  const platform::StandardStream standard = stream == stdout   ? platform::StandardStream::kOutput
                                            : stream == stderr ? platform::StandardStream::kError
                                                               : platform::StandardStream::kInput;
  const std::size_t columns = platform::TerminalColumns(standard);
  // A reported width of 0 falls back to 80, as does any stream other than the three standard ones.
  return columns > 0 ? columns : kDefaultColumns;
}

}  // namespace tunelift::cli

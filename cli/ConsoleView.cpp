/*
 * A console form of the extractor's display: it keeps check values and captions, prints messages
 * and notes to the error stream or through a prefixing print callback, and answers yes/no
 * questions from the overwrite option or a prompt on standard input. A one-line progress display
 * is redrawn from PumpEvents at most every 100 ms, and each message or note first erases it so the
 * two never mix. Every message and note is also recorded, so that Json can report the whole
 * display afterwards.
 */
#include "cli/ConsoleView.h"

#include <cstring>
#include <iostream>

#include "cli/Json.h"
#include "cli/TerminalText.h"

namespace tunelift::cli {
namespace {

// Minimum time between two progress redraws; PumpEvents calls that come sooner draw nothing.
constexpr std::chrono::milliseconds kProgressRedraw{100};

std::size_t Index(CheckBox box) {
  return static_cast<std::size_t>(box);
}

// The search resumes after the inserted text, so a `to` that contains `from` is not replaced
// again: "a" to "aa" in "aa" gives "aaaa" and stops. Callers pass a non-empty `from`.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// Drops the CR of each CR LF pair and keeps the LF, so "ab\r\n" becomes "ab\n"; a lone CR stays
// for TerminalSafe to deal with.
std::string WithNewlines(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      continue;
    }
    out += text[i];
  }
  return out;
}

}  // namespace

// Progress shows only when the caller allows it and quiet is off; the audio, video and time stamp
// options seed their check boxes as 1 or 0.
ConsoleView::ConsoleView(const Options& options, std::string input, std::string folder,
                         std::FILE* errors, bool canAsk, bool showProgress)
    : input_(std::move(input)),
      folder_(std::move(folder)),
      overwrite_(options.overwrite),
      errors_(errors),
      canAsk_(canAsk),
      showProgress_(showProgress && !options.quiet) {
  checks_[Index(CheckBox::kAudio)] = options.audio ? 1 : 0;
  checks_[Index(CheckBox::kVideo)] = options.video ? 1 : 0;
  checks_[Index(CheckBox::kTimeStamps)] = options.timeStamps ? 1 : 0;
}

int ConsoleView::CheckValue(CheckBox box) const {
  return checks_[Index(box)];
}

void ConsoleView::SetCheckValue(CheckBox box, int value) {
  checks_[Index(box)] = value;
}

void ConsoleView::SetCaption(Label label, const std::string& caption) {
  captions_[static_cast<std::size_t>(label)] = caption;
}

void ConsoleView::ClearProgressLine() {
  if (progressShown_) {
    std::fputs("\r\033[K", errors_);
    progressShown_ = false;
  }
}

// An overwrite option of yes or no decides first; with neither and no way to ask, the answer is
// no. Unrecognised replies repeat the prompt, while an empty line or the end of standard input
// means no.
MessageAnswer ConsoleView::Ask() {
  if (overwrite_ == OverwriteAnswer::kYes) {
    return MessageAnswer::kYes;
  }
  if (overwrite_ == OverwriteAnswer::kNo || !canAsk_) {
    return MessageAnswer::kNo;
  }
  for (;;) {
    std::fputs("Overwrite? [y/N] ", errors_);
    std::fflush(errors_);
    std::string line;
    if (!std::getline(std::cin, line)) {
      return MessageAnswer::kNo;
    }
    if (line == "y" || line == "Y" || line == "yes" || line == "Yes") {
      return MessageAnswer::kYes;
    }
    if (line.empty() || line == "n" || line == "N" || line == "no" || line == "No") {
      return MessageAnswer::kNo;
    }
  }
}

// From here on Print hands every text to `print`, with `prefix` before each of its lines, instead
// of writing to the error stream.
void ConsoleView::SendMessagesTo(std::function<void(const std::string&)> print,
                                 std::string prefix) {
  print_ = std::move(print);
  prefix_ = std::move(prefix);
}

// A last line without a line feed is prefixed too: "a\nb" with prefix "p: " becomes "p: a\np: b".
// An empty text still calls the callback, with an empty string.
void ConsoleView::Print(const std::string& text) {
  if (!print_) {
    std::fputs(text.c_str(), errors_);
    std::fflush(errors_);
    return;
  }
  std::string lines;
  for (std::size_t begin = 0; begin < text.size();) {
    const std::size_t end = text.find('\n', begin);
    const std::size_t next = end == std::string::npos ? text.size() : end + 1;
    lines += prefix_;
    lines.append(text, begin, next - begin);
    begin = next;
  }
  print_(lines);
}

std::string ConsoleView::TerminalText(const std::string& text) const {
  // The paths in a message are the input's and those in the folder; a line break or an escape
  // sequence in them must not reach the terminal as such. What is left of control characters
  // after the CR LF pairs are line feeds comes from nowhere else, and goes the same way.
  std::string safe = text;
  for (const std::string* path : {&input_, &folder_}) {
    const std::string escaped = TerminalSafe(*path);
    // Empty paths are skipped because ReplaceAll would insert at every position; unchanged ones
    // need no replacing.
    if (!path->empty() && escaped != *path) {
      ReplaceAll(safe, *path, escaped);
    }
  }
  return TerminalSafe(WithNewlines(safe), true);
}

// Messages without buttons answer kOk. For a yes/no question that will really prompt, the question
// is printed before the prompt and only the answer after; otherwise both go out together, and
// onQuestion_ returning false keeps them from being printed, though the message is still recorded.
MessageAnswer ConsoleView::ShowMessage(const Message& message) {
  ClearProgressLine();
  std::string text = TerminalSafe(message.title) + ": " + TerminalText(message.text) + "\n";
  MessageAnswer answer = MessageAnswer::kOk;
  bool shown = true;
  if (message.buttons == MessageButtons::kYesNo) {
    if (overwrite_ == OverwriteAnswer::kAsk && canAsk_) {
      Print(text);  // the question stands before the prompt
      text.clear();
    }
    answer = Ask();
    text += answer == MessageAnswer::kYes ? "yes\n" : "no\n";
    shown = !onQuestion_ || onQuestion_(answer);
  }
  if (shown) {
    Print(text);
  }
  messages_.push_back({message, answer});
  return answer;
}

void ConsoleView::AddNote(Note note) {
  ClearProgressLine();
  Print(NoteLine(note));
  notes_.push_back(std::move(note));
}

// A prefixing callback already names the path, so only the reason goes through it; otherwise the
// program name and path lead.
void ConsoleView::InputNotOpened(const std::string& path, int error) {
  ClearProgressLine();
  // In archive mode every line starts with the path already.
  const std::string reason = std::strerror(error);
  Print(print_ ? reason + "\n" : "tunelift-extract: " + TerminalSafe(path) + ": " + reason + "\n");
}

// onPump_ runs on every call, even when progress is hidden or the redraw is throttled.
void ConsoleView::PumpEvents() {
  if (onPump_) {
    onPump_();
  }
  if (!showProgress_) {
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  if (now - lastDraw_ < kProgressRedraw) {
    return;
  }
  lastDraw_ = now;
  DrawProgress("");
  // Marks the line as on screen so the next message or note erases it first.
  progressShown_ = true;
}

void ConsoleView::DrawProgress(const char* end) {
  // One column short of the width, so that the terminal never wraps the line.
  const std::string line = TerminalSafe(captions_[static_cast<std::size_t>(Label::kProgressText)]) +
                           "  " + std::to_string(progress_) + "%";
  const std::size_t columns = TerminalColumns(errors_);
  // "\r\033[K" returns to the start of the line and clears it; a width of one column or less is
  // fitted to 1.
  std::fprintf(errors_, "\r\033[K%s%s", FitToColumns(line, columns > 1 ? columns - 1 : 1).c_str(),
               end);
  std::fflush(errors_);
}

// The final state is drawn once with a line feed and stays on screen; progressShown_ remains
// false, so later output does not erase it.
void ConsoleView::FinishProgress() {
  if (showProgress_) {
    ClearProgressLine();
    DrawProgress("\n");
  }
}

// The flag check boxes count as true only at exactly 1, texts pass through ValidUtf8, and a
// message without yes/no buttons gets a null answer.
nlohmann::ordered_json ConsoleView::Json() const {
  const auto caption = [this](Label label) {
    return ValidUtf8(captions_[static_cast<std::size_t>(label)]);
  };
  nlohmann::ordered_json display;
  display["hasVideo"] = CheckValue(CheckBox::kFlagVideo) == 1;
  display["hasAudio"] = CheckValue(CheckBox::kFlagAudio) == 1;
  const std::pair<const char*, Label> keys[] = {
      {"tagTotal", Label::kTagTotal},       {"tagVideo", Label::kTagVideo},
      {"tagAudio", Label::kTagAudio},       {"tagScript", Label::kTagScript},
      {"audioCodec", Label::kAudioCodec},   {"audioFormat", Label::kAudioFormat},
      {"videoCodec", Label::kVideoCodec},   {"videoFormat", Label::kVideoFormat},
      {"videoFrames", Label::kVideoFrames}, {"progressText", Label::kProgressText},
  };
  for (const auto& [key, label] : keys) {
    display[key] = caption(label);
  }
  display["progress"] = progress_;
  nlohmann::ordered_json messages = nlohmann::ordered_json::array();
  for (const RecordedMessage& m : messages_) {
    nlohmann::ordered_json answer = nullptr;
    if (m.message.buttons == MessageButtons::kYesNo) {
      answer = m.answer == MessageAnswer::kYes ? "yes" : "no";
    }
    messages.push_back({{"title", ValidUtf8(m.message.title)},
                        {"text", ValidUtf8(m.message.text)},
                        {"answer", std::move(answer)}});
  }
  display["messages"] = std::move(messages);
  display["damage"] = DamageJson(walk_);
  nlohmann::ordered_json notes = nlohmann::ordered_json::array();
  for (const Note& note : notes_) {
    notes.push_back({{"id", note.id}, {"text", ValidUtf8(note.text)}});
  }
  display["notes"] = std::move(notes);
  return display;
}

}  // namespace tunelift::cli

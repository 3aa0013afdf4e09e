// The command line of the window program:
//
//   tunelift [FILE]     the start window; with FILE, the extractor window on top of it with FILE
//                       chosen as its Select command would choose it ("Open with" of a desktop)
//   tunelift --help     prints the usage and ends
//   tunelift --version  prints the version and ends
//
// The arguments are read before the window system is opened, so that --help, --version and usage
// errors need no display. Qt's own options (-platform NAME, -style NAME, -reverse, ...) are passed
// over here and taken by QApplication afterwards. File names are bytes: FILE is kept exactly as
// the system passed it, also when it is not valid UTF-8.
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

namespace tunelift::ui {

struct ProgramArguments {
  enum class Action { kOpen, kHelp, kVersion, kUsageError };
  Action action = Action::kOpen;
  QByteArray file;  // kOpen: the absolute path of FILE, or empty without FILE
  QString error;    // kUsageError: what is wrong, for standard error and the message box
};

// Exit status of a usage error.
inline constexpr int kUsageErrorStatus = 2;

// Reads `arguments` (without the program's name). --help and --version win over everything else,
// wherever they stand; then an unknown option, a second FILE, or a FILE that is not an existing
// file is a usage error. A relative FILE is taken from `current_folder`. "--" ends the options.
ProgramArguments ParseProgramArguments(const QByteArrayList& arguments,
                                       const QByteArray& current_folder);

// The arguments of main() without the program's name.
QByteArrayList ArgumentsOf(int argc, const char* const* argv);

// Whether a window system is there to show a message box: the platform named by -platform or
// QT_QPA_PLATFORM, unless it is one that draws nowhere (offscreen, minimal); without one named, an
// X or Wayland display.
bool DisplayAvailable(const QByteArrayList& arguments);

QString UsageText();
QString VersionText();
// The text of a usage error, for standard error.
QString UsageErrorText(const QString& error);

}  // namespace tunelift::ui

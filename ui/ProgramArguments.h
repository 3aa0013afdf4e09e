// The command line of the window program:
//
//   tunelift [FILE]     the start window; with FILE, the extractor window on top of it with FILE
//                       chosen as its Select command would choose it ("Open with" of a desktop)
//   tunelift --help     prints the usage and ends
//   tunelift --version  prints the version and ends
//
// Qt's own options (-platform, -style, ...) are taken out by QApplication before the rest is read.
#pragma once

#include <QString>
#include <QStringList>

namespace tunelift::ui {

struct ProgramArguments {
  enum class Action { kOpen, kHelp, kVersion, kUsageError };
  Action action = Action::kOpen;
  QString file;   // kOpen: the absolute path of FILE, or empty without FILE
  QString error;  // kUsageError: what is wrong, for standard error
};

// Exit status of a usage error.
inline constexpr int kUsageErrorStatus = 2;

// Reads `arguments` (without the program's name). --help and --version win over everything else,
// wherever they stand; then an unknown option, a second FILE, or a FILE that is not an existing
// file is a usage error. A relative FILE is taken from `current_folder`. "--" ends the options.
ProgramArguments ParseProgramArguments(const QStringList& arguments, const QString& current_folder);

// Whether `arguments` ask for --help or --version: these are answered before the window system is
// opened, so they work without a display.
bool AsksForHelpOrVersion(const QStringList& arguments);

QString UsageText();
QString VersionText();

}  // namespace tunelift::ui

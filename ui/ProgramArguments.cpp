#include "ui/ProgramArguments.h"

#include <QDir>
#include <QFileInfo>

namespace tunelift::ui {
namespace {

bool IsHelp(const QString& argument) {
  return argument == QLatin1String("-h") || argument == QLatin1String("--help");
}

bool IsVersion(const QString& argument) {
  return argument == QLatin1String("--version");
}

bool IsOption(const QString& argument) {
  return argument.size() > 1 && argument.startsWith(QLatin1Char('-'));
}

}  // namespace

bool AsksForHelpOrVersion(const QStringList& arguments) {
  for (const QString& argument : arguments) {
    if (argument == QLatin1String("--")) {
      return false;
    }
    if (IsHelp(argument) || IsVersion(argument)) {
      return true;
    }
  }
  return false;
}

ProgramArguments ParseProgramArguments(const QStringList& arguments,
                                       const QString& current_folder) {
  using Action = ProgramArguments::Action;
  ProgramArguments result;
  QStringList files;
  bool options_ended = false;
  for (const QString& argument : arguments) {
    if (!options_ended && argument == QLatin1String("--")) {
      options_ended = true;
    } else if (!options_ended && IsHelp(argument)) {
      return {Action::kHelp, {}, {}};
    } else if (!options_ended && IsVersion(argument)) {
      if (result.action != Action::kHelp) {
        result.action = Action::kVersion;
      }
    } else if (!options_ended && IsOption(argument)) {
      if (result.error.isEmpty()) {
        result.error = QStringLiteral("unknown option %1").arg(argument);
      }
    } else {
      files << argument;
    }
  }
  if (result.action == Action::kVersion) {
    return result;
  }
  if (result.error.isEmpty() && files.size() > 1) {
    result.error = QStringLiteral("only one FILE can be opened");
  }
  if (result.error.isEmpty() && files.size() == 1) {
    const QFileInfo file(QDir(current_folder), files.front());
    if (file.isFile()) {
      result.file = QDir::cleanPath(file.absoluteFilePath());
    } else {
      result.error = QStringLiteral("%1 is not an existing file").arg(files.front());
    }
  }
  if (!result.error.isEmpty()) {
    result.action = Action::kUsageError;
  }
  return result;
}

QString UsageText() {
  return QStringLiteral(
      "Usage: tunelift [FILE]\n"
      "Opens the Tunelift start window. With FILE, an FLV file, the extractor window opens on\n"
      "top of it with FILE chosen and its folder as the destination.\n"
      "\n"
      "  -h, --help  show this help\n"
      "  --version   show the version\n"
      "\n"
      "Without windows, tunelift-extract takes FLV files apart (tunelift-extract --help).\n"
      "Exit status: 0 when the start window is closed, 2 usage error.\n");
}

QString VersionText() {
  return QStringLiteral("tunelift %1\n").arg(QLatin1String(TUNELIFT_VERSION));
}

}  // namespace tunelift::ui

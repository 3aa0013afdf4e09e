/*
 * Reads the window program's command line as bytes before any window system is opened.
 * ParseProgramArguments walks the arguments once. Non-options and everything after "--" gather as
 * FILE candidates, and Qt's own options are stepped over, with their value where they take one.
 * --help ends the walk at once, while --version and the first unknown option are only noted. Only
 * after the walk is a single FILE made absolute and looked up on disk. DisplayAvailable reads the
 * same arguments and the environment on its own, and the three text functions give what is
 * printed.
 */
#include "ui/ProgramArguments.h"

#include <sys/stat.h>

#include <QDir>
#include <array>
#include <cstdlib>
#include <string_view>

namespace tunelift::ui {
namespace {

// Qt's own options (QApplication and QGuiApplication, the X11 ones of the xcb platform), each
// also with two dashes. Those of the first list take the next argument as their value; an option
// of the form "-name=value" passes over as one argument.
constexpr std::array<std::string_view, 15> kQtOptionsWithValue = {"-platform",
                                                                  "-platformpluginpath",
                                                                  "-platformtheme",
                                                                  "-plugin",
                                                                  "-qwindowgeometry",
                                                                  "-qwindowicon",
                                                                  "-qwindowtitle",
                                                                  "-session",
                                                                  "-display",
                                                                  "-geometry",
                                                                  "-title",
                                                                  "-icon",
                                                                  "-name",
                                                                  "-style",
                                                                  "-stylesheet"};
// Matched whole after SingleDash, so "--sync" counts as "-sync".
constexpr std::array<std::string_view, 6> kQtFlags = {"-reverse", "-widgetcount", "-nograb",
                                                      "-dograb",  "-sync",        "-testability"};
// Matched as prefixes: "-style=fusion" and "--stylesheet=a.qss" each pass over as one argument,
// and no value is taken from the next one.
constexpr std::array<std::string_view, 5> kQtOptionsWithEquals = {
    "-style=", "-stylesheet=", "-qmljsdebugger=", "-dialogs=", "-fontengine="};

// The option with one leading dash ("--platform" is "-platform").
std::string_view SingleDash(const QByteArray& argument) {
  // Only one dash is removed. "---platform" becomes "--platform", matches no list and ends as an
  // unknown option.
  std::string_view option(argument.constData(), static_cast<std::size_t>(argument.size()));
  if (option.starts_with("--")) {
    option.remove_prefix(1);
  }
  return option;
}

template <std::size_t N>
bool Among(std::string_view option, const std::array<std::string_view, N>& list) {
  for (const std::string_view known : list) {
    if (option == known) {
      return true;
    }
  }
  return false;
}

bool IsQtOptionWithEquals(std::string_view option) {
  for (const std::string_view known : kQtOptionsWithEquals) {
    if (option.starts_with(known)) {
      return true;
    }
  }
  return false;
}

bool IsHelp(const QByteArray& argument) {
  return argument == "-h" || argument == "--help";
}

bool IsVersion(const QByteArray& argument) {
  return argument == "--version";
}

// A lone "-" is one byte long, so it counts as a FILE and not as an option.
bool IsOption(const QByteArray& argument) {
  return argument.size() > 1 && argument.startsWith('-');
}

// stat follows symbolic links, so a link to a regular file passes. A folder, a device or a missing
// path fails.
bool IsExistingFile(const QByteArray& path) {
  struct stat status {};
  return ::stat(path.constData(), &status) == 0 && S_ISREG(status.st_mode);
}

// The path made absolute and without "." and ".." steps or doubled separators. The bytes of a
// name are left as they are (Latin-1 maps every byte to one character and back).
QByteArray AbsolutePath(const QByteArray& path, const QByteArray& current_folder) {
  // With current_folder "/home/u" and path "a/../b.flv", whole is "/home/u/a/../b.flv" and
  // cleanPath gives "/home/u/b.flv".
  const QByteArray whole = path.startsWith('/') ? path : current_folder + '/' + path;
  return QDir::cleanPath(QString::fromLatin1(whole)).toLatin1();
}

// The platform named by the arguments or the environment; empty when none is.
QByteArray NamedPlatform(const QByteArrayList& arguments) {
  // The environment gives the starting value. Each "-platform NAME" before "--" overrides it, so
  // the last one wins. The bound i + 1 < size ignores a trailing "-platform" that has no value.
  QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  for (qsizetype i = 0; i + 1 < arguments.size(); ++i) {
    if (arguments[i] == "--") {
      break;
    }
    if (SingleDash(arguments[i]) == "-platform") {
      platform = arguments[i + 1];
    }
  }
  return platform;
}

}  // namespace

QByteArrayList ArgumentsOf(int argc, const char* const* argv) {
  QByteArrayList arguments;
  for (int i = 1; i < argc; ++i) {
    // argv[0] is skipped, and each argument is copied up to its terminating NUL.
    arguments << QByteArray(argv[i]);
  }
  return arguments;
}

ProgramArguments ParseProgramArguments(const QByteArrayList& arguments,
                                       const QByteArray& current_folder) {
  using Action = ProgramArguments::Action;
  ProgramArguments result;
  QByteArrayList files;
  bool options_ended = false;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QByteArray& argument = arguments[i];
    const std::string_view option = SingleDash(argument);
    // Checked first, so once options have ended, a later "--" or "-x" is a FILE candidate too.
    if (options_ended || !IsOption(argument)) {
      files << argument;
    } else if (argument == "--") {
      options_ended = true;
    } else if (IsHelp(argument)) {
      // Returns before anything else counts, so "--bogus --help" and "a b --help" both give the
      // help with no error.
      return {Action::kHelp, {}, {}};
    } else if (IsVersion(argument)) {
      // No return here: the walk goes on, so a later --help still wins over --version.
      result.action = Action::kVersion;
    } else if (Among(option, kQtOptionsWithValue)) {
      // The value is skipped whatever it is. In "-style --help" the --help is taken as Qt's style
      // name. On the last argument the ++i just ends the loop.
      ++i;  // its value is Qt's too
    } else if (Among(option, kQtFlags) || IsQtOptionWithEquals(option)) {
      continue;
    } else if (result.error.isEmpty()) {
      result.error = QStringLiteral("unknown option %1").arg(QString::fromUtf8(argument));
    }
  }
  // --version wins over unknown options and extra FILEs. No FILE is looked up on this path.
  if (result.action == Action::kVersion) {
    return result;
  }
  // Two FILEs are an error even when both exist, and neither is looked up.
  if (result.error.isEmpty() && files.size() > 1) {
    result.error = QStringLiteral("only one FILE can be opened");
  }
  if (result.error.isEmpty() && files.size() == 1) {
    const QByteArray path = AbsolutePath(files.front(), current_folder);
    if (IsExistingFile(path)) {
      result.file = path;
    } else {
      // The message shows FILE as typed, not the absolute path. Bytes that are not valid UTF-8
      // become replacement characters.
      result.error =
          QStringLiteral("%1 is not an existing file").arg(QString::fromUtf8(files.front()));
    }
  }
  // result.file is still empty here, since it is set only when no error was found.
  if (!result.error.isEmpty()) {
    result.action = Action::kUsageError;
  }
  return result;
}

bool DisplayAvailable(const QByteArrayList& arguments) {
  const QByteArray platform = NamedPlatform(arguments);
  if (!platform.isEmpty()) {
    // For "offscreen:fontengine=freetype" the name is "offscreen" and the answer is false. Any
    // other named platform, such as "xcb", counts as a display without DISPLAY being checked.
    const QByteArray name = platform.split(':').front();  // without the platform's options
    return name != "offscreen" && name != "minimal";
  }
  return !qgetenv("DISPLAY").isEmpty() || !qgetenv("WAYLAND_DISPLAY").isEmpty();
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

QString UsageErrorText(const QString& error) {
  return QStringLiteral("tunelift: %1\nTry 'tunelift --help'.\n").arg(error);
}

}  // namespace tunelift::ui

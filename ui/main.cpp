// The window program: the start window; the program ends when it is closed. See
// ui/ProgramArguments.h for its command line.
#include <QApplication>
#include <QDir>
#include <QTimer>
#include <csignal>
#include <cstdio>

#include "assets/Artwork.h"
#include "platform/Interruption.h"
#include "ui/ProgramArguments.h"
#include "ui/frmindex.h"

namespace {

QStringList Arguments(int argc, char** argv) {
  QStringList arguments;
  for (int i = 1; i < argc; ++i) {
    arguments << QString::fromLocal8Bit(argv[i]);
  }
  return arguments;
}

}  // namespace

int main(int argc, char** argv) {
  using tunelift::ui::ProgramArguments;
  // Files the program opens never take the place of a closed standard stream.
  tunelift::platform::OpenClosedStandardStreams();
  // A file size limit (ulimit -f) makes a refused write fail and be reported like a full
  // device, instead of ending the program.
  std::signal(SIGXFSZ, SIG_IGN);
  // --help and --version need no display.
  if (tunelift::ui::AsksForHelpOrVersion(Arguments(argc, argv))) {
    const ProgramArguments asked = tunelift::ui::ParseProgramArguments(Arguments(argc, argv), {});
    const QString text = asked.action == ProgramArguments::Action::kHelp
                             ? tunelift::ui::UsageText()
                             : tunelift::ui::VersionText();
    std::fputs(qPrintable(text), stdout);
    return 0;
  }
  QApplication app(argc, argv);  // takes Qt's own options out of argv
  const ProgramArguments arguments =
      tunelift::ui::ParseProgramArguments(Arguments(argc, argv), QDir::currentPath());
  if (arguments.action == ProgramArguments::Action::kUsageError) {
    std::fprintf(stderr, "tunelift: %s\nTry 'tunelift --help'.\n", qPrintable(arguments.error));
    return tunelift::ui::kUsageErrorStatus;
  }
  QApplication::setApplicationName(QStringLiteral("Tunelift"));
  QApplication::setWindowIcon(tunelift::assets::WindowIcon());
  tunelift::ui::frmindex window;
  window.show();
  if (!arguments.file.isEmpty()) {
    QTimer::singleShot(
        0, &window, [&window, &arguments] { window.OpenExtractorWindowWithFile(arguments.file); });
  }
  return QApplication::exec();
}

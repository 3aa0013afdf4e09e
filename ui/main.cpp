// The window program: the start window; the program ends when it is closed. See
// ui/ProgramArguments.h for its command line.
#include <unistd.h>

#include <QApplication>
#include <QLocale>
#include <QScreen>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "assets/Artwork.h"
#include "core/MessageCatalogue.h"
#include "platform/Interruption.h"
#include "platform/qt/Fonts.h"
#include "platform/qt/MessageBoxes.h"
#include "platform/qt/Translations.h"
#include "ui/BrowserEngine.h"
#include "ui/ProgramArguments.h"
#include "ui/frmindex.h"

namespace {

using tunelift::ui::ProgramArguments;

// The folder the program was started in, as bytes.
QByteArray CurrentFolder() {
  std::error_code error;
  return QByteArray::fromStdString(std::filesystem::current_path(error).native());
}

// A usage error told on the desktop too, where nobody sees standard error: a program started
// from a file manager or a menu.
void ShowUsageError(int& argc, char** argv, const QString& error) {
  QApplication app(argc, argv);
  tunelift::platform::qt::InstallQtTranslations(QLocale::system());
  const std::string text = error.toStdString();
  tunelift::platform::qt::ShowMessageBox(
      nullptr, tunelift::MakeMessage(tunelift::MessageId::kUsageError,
                                     {{tunelift::Placeholder::kError, text}}));
}

}  // namespace

int main(int argc, char** argv) {
  // Files the program opens never take the place of a closed standard stream.
  tunelift::platform::OpenClosedStandardStreams();
  // A file size limit (ulimit -f) makes a refused write fail and be reported like a full
  // device, instead of ending the program.
  std::signal(SIGXFSZ, SIG_IGN);

  // The arguments are read before the window system is opened: --help, --version and usage
  // errors need no display.
  const QByteArrayList raw = tunelift::ui::ArgumentsOf(argc, argv);
  const ProgramArguments arguments = tunelift::ui::ParseProgramArguments(raw, CurrentFolder());
  switch (arguments.action) {
    case ProgramArguments::Action::kHelp:
      std::fputs(qPrintable(tunelift::ui::UsageText()), stdout);
      return 0;
    case ProgramArguments::Action::kVersion:
      std::fputs(qPrintable(tunelift::ui::VersionText()), stdout);
      return 0;
    case ProgramArguments::Action::kUsageError:
      std::fputs(qPrintable(tunelift::ui::UsageErrorText(arguments.error)), stderr);
      if (tunelift::ui::DisplayAvailable(raw) && ::isatty(STDERR_FILENO) == 0) {
        ShowUsageError(argc, argv, arguments.error);
      }
      return tunelift::ui::kUsageErrorStatus;
    case ProgramArguments::Action::kOpen:
      break;
  }

  // Screen readers read the download page too.
  tunelift::ui::EnableWebAccessibility();
  // The font configuration is read on the second processor while Qt connects to the display.
  tunelift::platform::qt::FontConfigurationLoad fonts;
  QApplication app(argc, argv);  // takes Qt's own options out of argv
  fonts.Wait();
  // The start window's pictures are drawn on the second processor while it is set up.
  const QScreen* screen = QGuiApplication::primaryScreen();
  const tunelift::assets::StartWindowPictures pictures(
      screen != nullptr ? screen->devicePixelRatio() : app.devicePixelRatio());
  tunelift::platform::qt::InstallQtTranslations(QLocale::system());
  QApplication::setApplicationName(QStringLiteral("Tunelift"));
  tunelift::ui::frmindex window;
  // The small sizes to come up with; the start window takes the whole icon once it is shown.
  QApplication::setWindowIcon(tunelift::assets::SmallWindowIcon());
  window.show();
  if (!arguments.file.isEmpty()) {
    QTimer::singleShot(
        0, &window, [&window, &arguments] { window.OpenExtractorWindowWithFile(arguments.file); });
  }
  return QApplication::exec();
}

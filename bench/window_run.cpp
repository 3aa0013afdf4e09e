// tunelift-window-run: the window side of the benchmark. Shows the extractor window (offscreen
// unless QT_QPA_PLATFORM says otherwise), puts INPUT and FOLDER into it, ticks the three
// sections, clicks Start, and ends when the run has finished: status 0 when the window shows
// the end of the run, 1 otherwise. bench/run.sh times it against tunelift-extract, as a whole
// and from the click on: the seconds from the click to the end of the run are printed on
// standard output ("run-seconds 0.412"), since starting Qt alone takes a tenth of a second.
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <cstdio>

#include "ui/frmMain.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: tunelift-window-run INPUT FOLDER\n", stderr);
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication app(argc, argv);
  auto* window = new tunelift::ui::frmMain;
  window->show();
  window->findChild<QLineEdit*>(QStringLiteral("txtInputFile"))
      ->setText(QFile::decodeName(argv[1]));
  QString folder = QFile::decodeName(argv[2]);
  if (!folder.endsWith(QLatin1Char('/'))) {
    folder += QLatin1Char('/');
  }
  window->findChild<QLineEdit*>(QStringLiteral("txtFolder"))->setText(folder);
  for (const char* name : {"chkAudio", "chkVideo", "chkTimeStamps"}) {
    window->findChild<QCheckBox*>(QString::fromLatin1(name))->setChecked(true);
  }

  bool finished = false;
  QTimer::singleShot(0, window, [&] {
    const auto start = std::chrono::steady_clock::now();
    window->cmdStart()->click();  // the whole run happens inside the click
    const std::chrono::duration<double> run = std::chrono::steady_clock::now() - start;
    std::printf("run-seconds %.6f\n", run.count());
    finished = window->findChild<QLabel*>(QStringLiteral("lblProgressText"))->text() ==
               QStringLiteral("Extraccion Finalizada");
    QApplication::quit();
  });
  const QPointer<tunelift::ui::frmMain> stillThere(window);  // it deletes itself when closed
  const int status = QApplication::exec();
  delete stillThere.data();
  return finished ? status : 1;
}

// Draws the start window in Spanish and in English into start-es.png and start-en.png in the
// folder given as the argument (for the documentation's screenshots). Not a test.
#include <QApplication>
#include <QDir>
#include <QUrl>
#include <cstdio>

#include "ui/frmindex.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: start_window_snapshot FOLDER\n");
    return 2;
  }
  const QDir folder(QString::fromLocal8Bit(argv[1]));
  tunelift::ui::frmindex window;
  window.setDownloadPage(QUrl(QStringLiteral("about:blank")));  // no network
  window.show();
  bool saved = window.grab().save(folder.filePath(QStringLiteral("start-es.png")));
  window.SwitchCaptions(tunelift::assets::Language::English);
  saved = window.grab().save(folder.filePath(QStringLiteral("start-en.png"))) && saved;
  return saved ? 0 : 1;
}

// The window program: the start window; the program ends when it is closed.
#include <QApplication>
#include <csignal>

#include "assets/Artwork.h"
#include "ui/frmindex.h"

int main(int argc, char** argv) {
  // A file size limit (ulimit -f) makes a refused write fail and be reported like a full
  // device, instead of ending the program.
  std::signal(SIGXFSZ, SIG_IGN);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tunelift"));
  QApplication::setWindowIcon(tunelift::assets::WindowIcon());
  tunelift::ui::frmindex window;
  window.show();
  return QApplication::exec();
}

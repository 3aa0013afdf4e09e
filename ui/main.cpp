// The window program.
#include <QApplication>

#include "assets/Artwork.h"
#include "ui/frmMain.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tunelift"));
  QApplication::setWindowIcon(tunelift::assets::WindowIcon());
  auto* window = new tunelift::ui::frmMain;  // deletes itself when closed
  window->show();
  return QApplication::exec();
}

// tunelift-minimal-window: the yardstick of the start-up figure. A minimal Qt Widgets program:
// one empty window of the start window's size, shown at once.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("Minimal"));
  window.setFixedSize(573, 321);
  window.show();
  return QApplication::exec();
}

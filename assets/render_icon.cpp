// Build helper: renders an SVG icon into PNG files for the icon theme.
//
//   tunelift_render_icon INPUT.svg OUTPUT_DIR NAME SIZE...
//
// writes OUTPUT_DIR/SIZExSIZE/NAME.png for every SIZE.  Runs without a display
// (the offscreen platform is chosen unless QT_QPA_PLATFORM says otherwise).
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QTextStream>

#include "assets/Artwork.h"

int main(int argc, char* argv[]) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QGuiApplication app(argc, argv);
  QTextStream err(stderr);
  const QStringList args = QGuiApplication::arguments();
  if (args.size() < 5) {
    err << "usage: tunelift_render_icon INPUT.svg OUTPUT_DIR NAME SIZE...\n";
    return 2;
  }
  const QString& input = args.at(1);
  const QDir output(args.at(2));
  const QString& name = args.at(3);
  for (qsizetype i = 4; i < args.size(); ++i) {
    bool ok = false;
    const int size = args.at(i).toInt(&ok);
    if (!ok || size <= 0) {
      err << "not a size: " << args.at(i) << '\n';
      return 2;
    }
    const QPixmap pixmap = tunelift::assets::RenderSvg(input, QSize(size, size), 1.0);
    if (pixmap.isNull()) {
      err << "cannot read " << input << '\n';
      return 1;
    }
    const QString folder = QStringLiteral("%1x%1").arg(size);
    const QString file = output.filePath(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    if (!output.mkpath(folder) || !pixmap.toImage().save(file, "PNG")) {
      err << "cannot write " << file << '\n';
      return 1;
    }
  }
  return 0;
}

// The window program's start-up reads the font configuration and registers the Wine fonts with
// fontconfig on a thread of its own (FontConfigurationLoad) while Qt connects to the display.
// This program starts as the window program does and checks that the fonts then resolve as they
// do without it, without being read a second time.
//
// Exit status: 0 when that held; 1 when not; 77 when the Wine fonts are not installed.
#include <QApplication>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <cstdio>

#include "platform/qt/Fonts.h"

namespace {

constexpr int kSkipped = 77;
int failures = 0;

void Check(bool condition, const char* what) {
  std::fprintf(stderr, "%s: %s\n", condition ? "ok" : "FAILED", what);
  failures += condition ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  namespace qt = tunelift::platform::qt;
  if (!QFileInfo::exists(QString::fromLatin1(qt::kWineFontFolder) + "/tahoma.ttf")) {
    std::fprintf(stderr, "the Wine fonts are not installed: skipped\n");
    return kSkipped;
  }
  qt::FontConfigurationLoad fonts;
  QApplication app(argc, argv);
  fonts.Wait();
  Check(qt::InstallFonts() == 0, "the fonts were not read a second time");
  Check(QFontDatabase::hasFamily(QString::fromLatin1(qt::kTahoma)), "Qt knows Tahoma");
  Check(QFontInfo(qt::MakeFont(qt::kTahoma)).family() == QLatin1String(qt::kTahoma),
        "Tahoma resolves");
  Check(QFontInfo(qt::DefaultWindowFont()).family() == QLatin1String(qt::kMsSansSerif),
        "MS Sans Serif resolves");
  Check(QFontInfo(qt::MakeFont(qt::kTahoma, 8.25, true)).bold(), "Tahoma has its bold face");
  // The bitmap MS Sans Serif is still taken as such: only its one size at 1x.
  Check(qt::ScreenFontFor(qt::DefaultWindowFont(), 1.0).font.family() ==
            QLatin1String(qt::kMsSansSerif),
        "MS Sans Serif 8.25 at 1x is drawn with itself");
  Check(qt::ScreenFontFor(qt::DefaultWindowFont(), 2.0).font.family() ==
            QLatin1String(qt::kMsSansSerifStandIn),
        "at 2x Tahoma stands in");
  return failures == 0 ? 0 : 1;
}

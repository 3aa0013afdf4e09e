#include "platform/qt/Fonts.h"

#include <fontconfig/fontconfig.h>

#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QSet>
#include <cmath>

namespace tunelift::platform::qt {
namespace {

constexpr const char* kFontFiles[] = {"tahoma.ttf", "tahomabd.ttf", "ms_sans_serif.ttf"};

// The one size of the bitmap MS Sans Serif that Qt offers (13-pixel cells at 96 dpi).
constexpr double kBitmapPoints = 8.25;
// Tahoma stands in at 12/11 of the asked size and 91 % of its width: then its capitals are as
// high as MS Sans Serif's (9 of the 13 pixels at 1x) and its text as wide, within a pixel.
constexpr double kStandInSizeFactor = 12.0 / 11.0;
constexpr int kStandInStretch = 91;
constexpr double kPointsPerInch = 72;
constexpr double kPixelsPerInch = 96;
constexpr double kSameSize = 0.01;

double PointsOf(const QFont& font) {
  if (font.pointSizeF() > 0) {
    return font.pointSizeF();
  }
  return font.pixelSize() * kPointsPerInch / kPixelsPerInch;
}

// Whether MS Sans Serif is installed as a bitmap face (Wine's), which Qt cannot scale.
bool MsSansSerifIsBitmap() {
  const QString family = QString::fromLatin1(kMsSansSerif);
  return QFontDatabase::hasFamily(family) && !QFontDatabase::isSmoothlyScalable(family);
}

}  // namespace

FontConfigurationLoad::FontConfigurationLoad() : thread_([] { FcInit(); }) {}

void FontConfigurationLoad::Wait() {
  if (thread_.joinable()) {
    thread_.join();
  }
}

int InstallFonts(const QString& folder) {
  static QSet<QString> registered;
  static bool substituted = false;
  if (!substituted) {
    QFont::insertSubstitution(QString::fromLatin1(kVerdana), QString::fromLatin1(kVerdanaStandIn));
    substituted = true;
  }
  int loaded = 0;
  for (const char* name : kFontFiles) {
    const QString path = QFileInfo(QDir(folder), QString::fromLatin1(name)).absoluteFilePath();
    if (registered.contains(path) || !QFileInfo::exists(path)) {
      continue;
    }
    if (QFontDatabase::addApplicationFont(path) != -1) {
      registered.insert(path);
      ++loaded;
    }
  }
  return loaded;
}

QFont MakeFont(const char* family, double points, bool bold) {
  InstallFonts();
  QFont font(QString::fromLatin1(family));
  font.setPointSizeF(points);
  font.setBold(bold);
  return font;
}

QFont DefaultWindowFont() {
  return MakeFont(kMsSansSerif);
}

ScreenFont ScreenFontFor(const QFont& requested, qreal device_pixel_ratio) {
  if (requested.family() != QLatin1String(kMsSansSerif)) {
    return {requested, false};
  }
  InstallFonts();
  const bool installed = QFontDatabase::hasFamily(QString::fromLatin1(kMsSansSerif));
  if (installed && !MsSansSerifIsBitmap()) {
    return {requested, false};  // a scalable MS Sans Serif draws itself at every size
  }
  const double points = PointsOf(requested);
  const bool bitmap_has_size = installed && std::abs(points - kBitmapPoints) < kSameSize &&
                               qFuzzyCompare(device_pixel_ratio, qreal{1});
  ScreenFont chosen{requested, requested.bold()};
  if (!bitmap_has_size) {
    chosen.font = QFont(QString::fromLatin1(kMsSansSerifStandIn));
    chosen.font.setPointSizeF(points * kStandInSizeFactor);
    chosen.font.setStretch(kStandInStretch);
    chosen.font.setItalic(requested.italic());
    chosen.font.setUnderline(requested.underline());
  }
  // Neither face has a bold that looks bold (the bitmap has none, Wine's Tahoma Bold is as thin
  // as the regular): the regular glyphs are overstruck instead, each character a pixel wider.
  chosen.font.setBold(false);
  if (chosen.overstrike) {
    chosen.font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
  }
  return chosen;
}

}  // namespace tunelift::platform::qt

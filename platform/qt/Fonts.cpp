#include "platform/qt/Fonts.h"

#include <fontconfig/fontconfig.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QSet>
#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace tunelift::platform::qt {
namespace {

// The font files taken from the Wine font folder, and the family each one holds.
struct FontFile {
  const char* name;
  const char* family;
};
constexpr FontFile kFontFiles[] = {
    {"tahoma.ttf", kTahoma}, {"tahomabd.ttf", kTahoma}, {"ms_sans_serif.ttf", kMsSansSerif}};

// The font files that a FontConfigurationLoad registered with fontconfig itself. Written by its
// thread, read once it has ended.
std::set<std::string>& RegisteredWithFontconfig() {
  static std::set<std::string> files;
  return files;
}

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

// The font files' paths in `folder`, as bytes.
std::vector<std::string> FontFilePaths(const QString& folder) {
  std::vector<std::string> paths;
  for (const FontFile& file : kFontFiles) {
    paths.push_back(
        QFile::encodeName(QDir(folder).filePath(QString::fromLatin1(file.name))).toStdString());
  }
  return paths;
}

}  // namespace

FontConfigurationLoad::FontConfigurationLoad(const QString& folder)
    : thread_([paths = FontFilePaths(folder)] {
        FcInit();
        // Registered with fontconfig before Qt reads its font lists, the files are among them.
        for (const std::string& path : paths) {
          const auto* name = reinterpret_cast<const FcChar8*>(path.c_str());
          if (::access(path.c_str(), R_OK) == 0 &&
              FcConfigAppFontAddFile(nullptr, name) == FcTrue) {
            RegisteredWithFontconfig().insert(path);
          }
        }
      }) {}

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
  for (const FontFile& file : kFontFiles) {
    const QString path = QFileInfo(QDir(folder), QString::fromLatin1(file.name)).absoluteFilePath();
    if (registered.contains(path) || !QFileInfo::exists(path)) {
      continue;
    }
    // Registered with fontconfig at start-up, before Qt read its lists: Qt knows the family.
    if (RegisteredWithFontconfig().count(QFile::encodeName(path).toStdString()) != 0 &&
        QFontDatabase::hasFamily(QString::fromLatin1(file.family))) {
      registered.insert(path);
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

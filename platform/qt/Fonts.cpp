#include "platform/qt/Fonts.h"

#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QSet>

namespace tunelift::platform::qt {
namespace {

constexpr const char* kFontFiles[] = {"tahoma.ttf", "tahomabd.ttf", "ms_sans_serif.ttf"};

}  // namespace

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

}  // namespace tunelift::platform::qt

#include "platform/qt/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace tunelift::platform::qt {

QTranslator* InstallQtTranslations(const QLocale& locale, const QString& folder) {
  const QString from =
      folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
  // The application keeps the catalog; "qt" names Qt's catalog of all its modules.
  auto* catalog = new QTranslator(QCoreApplication::instance());
  if (!catalog->load(locale, QStringLiteral("qt"), QStringLiteral("_"), from)) {
    delete catalog;
    return nullptr;
  }
  QCoreApplication::installTranslator(catalog);
  return catalog;
}

}  // namespace tunelift::platform::qt

// Qt's own texts (the standard buttons of message boxes, the file dialogs) in the language of the
// user's locale, as the platform's own dialogs would show them. The program's captions and
// messages are not touched: they keep their fixed texts.
#pragma once

#include <QLocale>
#include <QString>

class QTranslator;

namespace tunelift::platform::qt {

// Loads Qt's catalog for `locale` from `folder` (Qt's translations folder when empty; on Debian
// the package qt6-translations-l10n fills it) and installs it in the application, which must
// exist and owns it (deleting it takes it out again). Returns it, or null when there is none for
// the locale: Qt's texts then stay English.
QTranslator* InstallQtTranslations(const QLocale& locale, const QString& folder = {});

}  // namespace tunelift::platform::qt

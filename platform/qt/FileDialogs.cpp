#include "platform/qt/FileDialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>

#include "core/Paths.h"

namespace tunelift::platform::qt {
namespace {

FileDialogs* current = nullptr;

constexpr char kSettingsOwner[] = "Tunelift";
constexpr char kLastFileFolderKey[] = "FileDialog/LastFolder";

QSettings UserSettings() {
  return QSettings(QString::fromLatin1(kSettingsOwner), QString::fromLatin1(kSettingsOwner));
}

}  // namespace

QString QtFileDialogs::ChooseFile(QWidget* owner, const QString& start_folder) {
  return QFileDialog::getOpenFileName(owner, QString::fromLatin1(kOpenFileTitle), start_folder,
                                      QString::fromLatin1(kOpenFileFilter));
}

QString QtFileDialogs::ChooseFolder(QWidget* owner) {
  return QFileDialog::getExistingDirectory(owner, QString::fromLatin1(kFolderTitle), QString(),
                                           QFileDialog::ShowDirsOnly);
}

FileDialogs& CurrentFileDialogs() {
  static QtFileDialogs real;
  return current != nullptr ? *current : real;
}

ScopedFileDialogs::ScopedFileDialogs(FileDialogs& replacement) : previous_(current) {
  current = &replacement;
}

ScopedFileDialogs::~ScopedFileDialogs() {
  current = previous_;
}

QString ShowOpenFileDialog(QWidget* owner) {
  const QString path = CurrentFileDialogs().ChooseFile(owner, LastFileFolder());
  if (!path.isEmpty()) {
    QSettings settings = UserSettings();
    settings.setValue(QString::fromLatin1(kLastFileFolderKey), QFileInfo(path).absolutePath());
    settings.sync();
  }
  return path;
}

QString LastFileFolder() {
  return UserSettings().value(QString::fromLatin1(kLastFileFolderKey)).toString();
}

QString ShowFolderDialog(QWidget* owner) {
  QString folder = CurrentFileDialogs().ChooseFolder(owner);
  if (!folder.isEmpty() && !folder.endsWith(QLatin1Char(kPathSeparator))) {
    folder += QLatin1Char(kPathSeparator);
  }
  return folder;
}

}  // namespace tunelift::platform::qt

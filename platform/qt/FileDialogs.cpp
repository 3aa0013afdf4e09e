/*
 * Real Qt file and folder dialogs sit behind a replaceable service: a file-level pointer that
 * ScopedFileDialogs swaps in and restores. ShowOpenFileDialog opens in the folder kept in
 * QSettings and stores the chosen file's folder there, while ShowFolderDialog turns the given
 * bytes into a start folder and ends the answer with a separator.
 */
#include "platform/qt/FileDialogs.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>

#include "core/Paths.h"

namespace tunelift::platform::qt {
namespace {

// Null means the real dialogs are in use.
FileDialogs* current = nullptr;

constexpr char kSettingsOwner[] = "Tunelift";
constexpr char kLastFileFolderKey[] = "FileDialog/LastFolder";

QSettings UserSettings() {
  // Organization and application name are both "Tunelift".
  return QSettings(QString::fromLatin1(kSettingsOwner), QString::fromLatin1(kSettingsOwner));
}

}  // namespace

QString QtFileDialogs::ChooseFile(QWidget* owner, const QString& start_folder) {
  return QFileDialog::getOpenFileName(owner, QString::fromLatin1(kOpenFileTitle), start_folder,
                                      QString::fromLatin1(kOpenFileFilter));
}

QString QtFileDialogs::ChooseFolder(QWidget* owner, const QString& start_folder) {
  return QFileDialog::getExistingDirectory(owner, QString::fromLatin1(kFolderTitle), start_folder,
                                           QFileDialog::ShowDirsOnly);
}

FileDialogs& CurrentFileDialogs() {
  static QtFileDialogs real;
  // The real dialogs are made on the first call and kept for the program's life.
  return current != nullptr ? *current : real;
}

// The previous service is kept, so nested replacements restore in reverse order.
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
    // Written out at once rather than when the settings object is later flushed.
    settings.sync();
  }
  return path;
}

QString LastFileFolder() {
  return UserSettings().value(QString::fromLatin1(kLastFileFolderKey)).toString();
}

QString ShowFolderDialog(QWidget* owner, const QByteArray& current_folder) {
  // A folder whose name is not valid UTF-8 cannot be shown by the dialog: it opens in its default
  // folder then.
  QString start = QFile::decodeName(current_folder);
  // Bytes that do not survive decoding and encoding back unchanged cannot be named to the dialog,
  // so it gets no start folder.
  if (QFile::encodeName(start) != current_folder) {
    start.clear();
  }
  QString folder = CurrentFileDialogs().ChooseFolder(owner, start);
  // A folder that already ends in a separator, such as "/", gets none added.
  if (!folder.isEmpty() && !folder.endsWith(QLatin1Char(kPathSeparator))) {
    folder += QLatin1Char(kPathSeparator);
  }
  return folder;
}

}  // namespace tunelift::platform::qt

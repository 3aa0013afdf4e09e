#include "platform/qt/FileDialogs.h"

#include <QFileDialog>

#include "core/Paths.h"

namespace tunelift::platform::qt {
namespace {

FileDialogs* current = nullptr;

}  // namespace

QString QtFileDialogs::ChooseFile(QWidget* owner) {
  return QFileDialog::getOpenFileName(owner, QString::fromLatin1(kOpenFileTitle), QString(),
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
  return CurrentFileDialogs().ChooseFile(owner);
}

QString ShowFolderDialog(QWidget* owner) {
  QString folder = CurrentFileDialogs().ChooseFolder(owner);
  if (!folder.isEmpty() && !folder.endsWith(QLatin1Char(kPathSeparator))) {
    folder += QLatin1Char(kPathSeparator);
  }
  return folder;
}

}  // namespace tunelift::platform::qt

// The file-open dialog and the folder dialog, behind one replaceable service so that tests
// answer them from a script.
#pragma once

#include <QString>

class QWidget;

namespace tunelift::platform::qt {

inline constexpr char kOpenFileTitle[] = "Select file";
inline constexpr char kOpenFileFilter[] = "All Files (*.*)";
inline constexpr char kFolderTitle[] = "Please select a folder:";

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  // The path of an existing file that the user chose, or empty when cancelled.
  virtual QString ChooseFile(QWidget* owner) = 0;
  // A folder that the user chose, or empty when cancelled.
  virtual QString ChooseFolder(QWidget* owner) = 0;
};

// The real dialogs (QFileDialog), opening in their default folder.
class QtFileDialogs final : public FileDialogs {
 public:
  QString ChooseFile(QWidget* owner) override;
  QString ChooseFolder(QWidget* owner) override;
};

// The service in use: QtFileDialogs unless a ScopedFileDialogs replaces it.
FileDialogs& CurrentFileDialogs();

// Puts `replacement` in place for the lifetime of the object.
class ScopedFileDialogs {
 public:
  explicit ScopedFileDialogs(FileDialogs& replacement);
  ~ScopedFileDialogs();
  ScopedFileDialogs(const ScopedFileDialogs&) = delete;
  ScopedFileDialogs& operator=(const ScopedFileDialogs&) = delete;

 private:
  FileDialogs* previous_;
};

// The chosen file's path, or empty text.
QString ShowOpenFileDialog(QWidget* owner);

// The chosen folder with one separator at its end ("/" stays "/"), or empty text.
QString ShowFolderDialog(QWidget* owner);

}  // namespace tunelift::platform::qt

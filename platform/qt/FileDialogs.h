// The file-open dialog and the folder dialog, behind one replaceable service so that tests
// answer them from a script. The file-open dialog opens in the folder of the file last chosen in
// it, also after the program was started again (as the platform's own dialog remembers it): that
// folder is kept in the user's settings, ~/.config/Tunelift/Tunelift.conf.
#pragma once

#include <QByteArray>
#include <QString>

class QWidget;

namespace tunelift::platform::qt {

inline constexpr char kOpenFileTitle[] = "Select file";
inline constexpr char kOpenFileFilter[] = "All Files (*.*)";
inline constexpr char kFolderTitle[] = "Please select a folder:";

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  // The path of an existing file that the user chose, or empty when cancelled. The dialog opens
  // in `start_folder` (its default folder when empty).
  virtual QString ChooseFile(QWidget* owner, const QString& start_folder) = 0;
  // A folder that the user chose, or empty when cancelled. The dialog opens at `start_folder`
  // (its default folder when empty).
  virtual QString ChooseFolder(QWidget* owner, const QString& start_folder) = 0;
};

// The real dialogs (QFileDialog). Like every Qt file dialog, they can neither show nor return a
// name that is not valid UTF-8.
class QtFileDialogs final : public FileDialogs {
 public:
  QString ChooseFile(QWidget* owner, const QString& start_folder) override;
  QString ChooseFolder(QWidget* owner, const QString& start_folder) override;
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

// The chosen file's path, or empty text. The dialog opens in LastFileFolder(); a chosen file's
// folder becomes the new LastFileFolder().
QString ShowOpenFileDialog(QWidget* owner);

// The folder of the file last chosen in the file-open dialog, from the user's settings; empty
// before the first choice.
QString LastFileFolder();

// The chosen folder with one separator at its end ("/" stays "/"), or empty text. The dialog opens
// at `current_folder` (a folder text, as bytes), the destination chosen so far, when the dialog
// can show it; else in its default folder.
QString ShowFolderDialog(QWidget* owner, const QByteArray& current_folder = {});

}  // namespace tunelift::platform::qt

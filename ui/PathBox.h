// The extractor window's two path boxes. File names are bytes: a box keeps the path exactly as it
// was chosen (from the dialogs, the program's FILE argument or a drop), also when it is not valid
// UTF-8, as old Latin-1 archives are, and shows it with replacement characters. It shows the end
// of the path, so that the file name stays in view, and the whole path in its tooltip.
#pragma once

#include <QByteArray>
#include <QLineEdit>

namespace tunelift::ui {

class PathBox : public QLineEdit {
  Q_OBJECT

 public:
  explicit PathBox(QWidget* parent = nullptr);

  // Shows `path` (bytes of a file name; empty text clears the box).
  void SetPath(const QByteArray& path);
  // The path as given to SetPath; a text put into the box by other means counts as it reads, in
  // the local 8-bit encoding of file names.
  QByteArray Path() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QByteArray path_;
  QString shown_;
};

// Bytes of a file name as text for the user: UTF-8, with a replacement character for every byte
// that is not part of a valid sequence.
QString PathText(const QByteArray& path);

}  // namespace tunelift::ui

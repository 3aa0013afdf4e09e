/*
 * Shows a byte path as UTF-8 text in a line edit and gives back the stored bytes while the text is
 * unedited, keeping the path's end in view.
 */
#include "ui/PathBox.h"

#include <QFile>
#include <QResizeEvent>

namespace tunelift::ui {

QString PathText(const QByteArray& path) {
  return QString::fromUtf8(path);
}

PathBox::PathBox(QWidget* parent) : QLineEdit(parent) {}

void PathBox::SetPath(const QByteArray& path) {
  path_ = path;
  shown_ = PathText(path);
  setText(shown_);
  setToolTip(shown_);
  setCursorPosition(static_cast<int>(shown_.size()));  // the end, with the file name, in view
}

QByteArray PathBox::Path() const {
  // Decoding invalid UTF-8 can lose bytes, so unedited text returns the original path instead of
  // re-encoding it.
  if (text() == shown_) {
    return path_;
  }
  return QFile::encodeName(text());
}

void PathBox::resizeEvent(QResizeEvent* event) {
  QLineEdit::resizeEvent(event);
  setCursorPosition(static_cast<int>(text().size()));
}

}  // namespace tunelift::ui

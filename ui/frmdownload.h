// The download window: one page of the maker's download service in an embedded browser, and a
// Close button. Created by the start window's download button, or earlier and hidden by a
// caption switch; creating it starts loading the page.
#pragma once

#include <QDialog>
#include <QUrl>

class QKeyEvent;
class QPushButton;

namespace tunelift::ui {

class frmdownload : public QDialog {
  Q_OBJECT

 public:
  // Creation runs the load step: pending events run, then `motor` starts loading `page`. The
  // window is not shown. The first form loads the download service's page. The first download
  // window of the program loads the browser (Qt WebEngine) from its plugin; when that cannot be
  // loaded, `motor` is an empty control and the window shows no page.
  explicit frmdownload(QWidget* parent = nullptr);
  frmdownload(const QUrl& page, QWidget* parent);

  QPushButton* closeButton() const { return close_; }
  // The browser control (a QWebEngineView).
  QWidget* motor() const { return motor_; }

  // Shown centred on the window that opened it, frame included.
  void setVisible(bool visible) override;

 protected:
  // Escape does not close the window: only the Close button and the close box do.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Load(const QUrl& page);

  QWidget* motor_ = nullptr;
  QPushButton* close_ = nullptr;
};

}  // namespace tunelift::ui

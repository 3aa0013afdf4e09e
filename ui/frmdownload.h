// The download window: one page of the maker's download service in an embedded browser, and a
// Close button. Created by the start window's download button, or earlier and hidden by a
// caption switch; showing it the first time makes its browser and starts loading the page.
#pragma once

#include <QDialog>
#include <QUrl>
#include <optional>

#include "platform/qt/BusyCursor.h"

class QHideEvent;
class QKeyEvent;
class QPushButton;
class QShowEvent;

namespace tunelift::ui {

class frmdownload : public QDialog {
  Q_OBJECT

 public:
  // Creation runs the load step: pending events run, and the window keeps `page` (the first form:
  // the download service's page). The window is not shown. The browser control `motor` is made
  // and starts loading the page when the window is first shown, so that a window made hidden (by
  // a caption switch of the start window) costs nothing until it is opened. The first browser of
  // the program loads the browser (Qt WebEngine, well over a hundred MiB) from its plugin; when
  // that cannot be loaded, `motor` is an empty control and the window shows no page. For the
  // administrator (root), unless the browser's sandbox was switched off, the browser is not
  // started at all (it would end the program): `motor` is a short local page that says why no
  // page is shown.
  explicit frmdownload(QWidget* parent = nullptr);
  frmdownload(const QUrl& page, QWidget* parent);

  QPushButton* closeButton() const { return close_; }
  // The page the window shows once it is shown.
  const QUrl& page() const { return page_; }
  // The browser control (a QWebEngineView), or the local page in its place; null until the
  // window is first shown.
  QWidget* motor() const { return motor_; }
  // Whether the browser is loading its page (the busy pointer shows meanwhile while the window
  // is shown).
  bool loading() const { return loading_; }

  // Shown centred on the window that opened it, frame included.
  void setVisible(bool visible) override;

 protected:
  // Escape does not close the window: only the Close button and the close box do.
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private slots:
  // Connected by name to the browser control's loadStarted() and loadFinished(bool).
  void BrowserLoadStarted() { SetLoading(true); }
  void BrowserLoadFinished() { SetLoading(false); }

 private:
  // Makes the browser control and starts loading the page in it.
  void MakeBrowser();
  void SetLoading(bool loading);
  void ShowBusyPointer();

  QUrl page_;
  QWidget* motor_ = nullptr;
  QPushButton* close_ = nullptr;
  bool loading_ = false;
  std::optional<platform::qt::ScopedBusyCursor> busy_;
};

// The text of the local page that stands in for the browser for root.
QString RootPageText();

}  // namespace tunelift::ui

// The start window: the program's first window. Two large buttons open the download window and
// the extractor window, the maker's logo and the "more tools" button open the maker's web site,
// and three flags switch the captions of all three windows between Spanish, English and
// Portuguese. Closing it closes the other windows too, so the program ends with it:
//
//   tunelift::ui::frmindex window;
//   window.show();
//   return QApplication::exec();
#pragma once

#include <QAccessible>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include "assets/Artwork.h"

class QCloseEvent;
class QFocusEvent;
class QKeyEvent;
class QMouseEvent;
class QPaintEvent;
class QPushButton;

namespace tunelift::ui {

class frmMain;
class frmdownload;

// A picture or an empty hot spot that reports a click: the left button pressed and released
// over it, or, when it takes the keyboard focus, Space or Enter. For assistive technology it is a
// button or a link (its role) with a press action that clicks it.
class ClickableLabel : public QLabel {
  Q_OBJECT

 public:
  explicit ClickableLabel(QAccessible::Role role, QWidget* parent = nullptr);

  QAccessible::Role accessibleRole() const { return role_; }
  // What a click does, for the press action of assistive technology.
  void click() { emit clicked(); }

 signals:
  void clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // The window draws the focus frame around the label.
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  QAccessible::Role role_;
  bool pressed_ = false;
};

class frmindex : public QWidget {
  Q_OBJECT

 public:
  // Creates the window with Spanish captions and runs its load step; the window is not shown.
  explicit frmindex(QWidget* parent = nullptr);
  ~frmindex() override;

  // The page that download windows created from now on load (the download service's page unless
  // changed).
  void setDownloadPage(const QUrl& page) { download_page_ = page; }

  // The commands of the window's controls.
  void OpenExtractorWindow();  // cmd_audio: shows the extractor window modally
  // The same with `file` chosen in it as the Select command would (the program's FILE argument).
  void OpenExtractorWindowWithFile(const QByteArray& file);
  void OpenDownloadWindow();                       // cmd_video: shows the download window modally
  void OpenMakerSite();                            // lbllink, flatbutton1
  void SwitchCaptions(assets::Language language);  // es, en, pt

  // The other two windows while they exist, else null.
  frmMain* extractorWindow() const;
  frmdownload* downloadWindow() const;

  QLabel* lbltitulo() const { return lbltitulo_; }
  QPushButton* cmd_video() const { return cmd_video_; }
  QPushButton* cmd_audio() const { return cmd_audio_; }
  QPushButton* flatbutton1() const { return flatbutton1_; }
  ClickableLabel* lbllink() const { return lbllink_; }
  ClickableLabel* flag(assets::Language language) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // The windows of the caption table.
  enum class Window { kStart, kDownload, kExtractor };

  void CreateControls();
  // The other windows, created hidden (their load step runs) when they do not exist.
  frmMain* ExtractorWindow();
  frmdownload* DownloadWindow();
  QWidget* CaptionWindow(Window window);
  void CloseOtherWindows();

  QPointer<frmMain> extractor_;
  QPointer<frmdownload> download_;
  QUrl download_page_;
  QPixmap background_;
  bool wholeIcon_ = false;  // the icon's large sizes have been asked for

  QPushButton* cmd_video_ = nullptr;
  QPushButton* cmd_audio_ = nullptr;
  QLabel* lbltitulo_ = nullptr;
  ClickableLabel* lbllink_ = nullptr;
  QPushButton* flatbutton1_ = nullptr;
  ClickableLabel* es_ = nullptr;
  ClickableLabel* en_ = nullptr;
  ClickableLabel* pt_ = nullptr;
};

}  // namespace tunelift::ui

#include "ui/frmdownload.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QTextBrowser>
#include <QTextDocument>

#include "assets/Artwork.h"
#include "platform/qt/ButtonControl.h"
#include "platform/qt/Fonts.h"
#include "platform/qt/ScreenFonts.h"
#include "platform/qt/Twips.h"
#include "platform/qt/WindowPlacement.h"
#include "ui/BrowserEngine.h"
#include "ui/SiteAddresses.h"

namespace tunelift::ui {
namespace {

using platform::qt::TwipsRect;

constexpr int kClientWidth = 8415;
constexpr int kClientHeight = 4935;

// The page shown in the browser's place when the browser is not started for root.
QWidget* MakeRootPage(QWidget* parent) {
  auto* page = new QTextBrowser(parent);
  page->setOpenLinks(false);
  // A scalable face, readable at every density (the window's bitmap face has one size).
  constexpr double kPagePoints = 9;
  platform::qt::SetRequestedFont(page, platform::qt::MakeFont(platform::qt::kVerdana, kPagePoints));
  page->document()->setDocumentMargin(12);
  page->setHtml(RootPageText());
  page->setAccessibleName(QStringLiteral("No page for root"));
  return page;
}

}  // namespace

QString RootPageText() {
  return QStringLiteral(
      "<h3>No page is shown to the administrator (root)</h3>"
      "<p>Tunelift is running as root. The web browser of this window keeps the pages it shows "
      "in a sandbox, and that sandbox cannot run for root, so this window shows no page.</p>"
      "<p>Start Tunelift as an ordinary user to see the page. To show it to root all the same, "
      "without the sandbox's protection, start Tunelift with QTWEBENGINE_DISABLE_SANDBOX=1 in "
      "its environment.</p>");
}

frmdownload::frmdownload(QWidget* parent) : frmdownload(DownloadPageAddress(), parent) {}

frmdownload::frmdownload(const QUrl& page, QWidget* parent) : QDialog(parent), page_(page) {
  setObjectName(QStringLiteral("frmdownload"));
  setWindowTitle(QStringLiteral("Reelgrab"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                 Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setAttribute(Qt::WA_DeleteOnClose);
  setFixedSize(platform::qt::TwipsSize(kClientWidth, kClientHeight));
  setWindowIcon(assets::DownloadWindowIcon());
  platform::qt::SetRequestedFont(this, platform::qt::DefaultWindowFont());
  platform::qt::KeepScreenFonts(this);

  close_ = new platform::qt::ButtonControl(QStringLiteral("Cerrar"), this);
  close_->setObjectName(QStringLiteral("close"));
  close_->setGeometry(TwipsRect(6480, 4320, 1815, 495));
  connect(close_, &QPushButton::clicked, this, &QWidget::close);

  // Load step: pending events run first. Input waits until the caller has finished with the new
  // window: a second click on a flag must not reach the start window while it is still creating
  // this one. The page is loaded when the window is first shown (MakeBrowser).
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void frmdownload::MakeBrowser() {
  BrowserEngine* engine = LoadBrowserEngine();
  if (engine != nullptr) {
    motor_ = engine->CreateBrowser(this);
    // The browser's own signals, by name: the window does not link Qt WebEngine.
    connect(motor_, SIGNAL(loadStarted()), this, SLOT(BrowserLoadStarted()));
    connect(motor_, SIGNAL(loadFinished(bool)), this, SLOT(BrowserLoadFinished()));
  } else if (BrowserRefusedToRoot()) {
    motor_ = MakeRootPage(this);
  } else {
    motor_ = new QWidget(this);
  }
  motor_->setObjectName(QStringLiteral("motor"));
  motor_->setGeometry(TwipsRect(0, 0, 8415, 4215));
  setTabOrder(motor_, close_);  // tab position 0, then the Close button
  if (engine != nullptr) {
    engine->Navigate(motor_, page_);
  }
}

void frmdownload::setVisible(bool visible) {
  if (visible && motor_ == nullptr) {
    MakeBrowser();  // before the window is on the screen: it comes up with its browser
  }
  // Placed before the window system makes the window, so that the position counts for the frame;
  // Qt's own placement would guess a frame of 10 and 40 pixels where the window system has none.
  if (visible && !isVisible()) {
    if (const QWidget* owner = parentWidget()) {
      platform::qt::CentreWindow(this, owner->frameGeometry(), owner);
    }
  }
  QDialog::setVisible(visible);
}

void frmdownload::SetLoading(bool loading) {
  loading_ = loading;
  ShowBusyPointer();
}

void frmdownload::ShowBusyPointer() {
  if (loading_ && isVisible()) {
    if (!busy_) {
      busy_.emplace(Qt::BusyCursor);
    }
  } else {
    busy_.reset();
  }
}

void frmdownload::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  ShowBusyPointer();
}

void frmdownload::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  ShowBusyPointer();
}

void frmdownload::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape || event->matches(QKeySequence::Cancel)) {
    event->accept();  // the window has no cancel button
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace tunelift::ui

#include "ui/frmdownload.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QWebEngineView>

#include "assets/Artwork.h"
#include "platform/qt/ButtonControl.h"
#include "platform/qt/Fonts.h"
#include "platform/qt/Twips.h"
#include "ui/SiteAddresses.h"

namespace tunelift::ui {
namespace {

using platform::qt::TwipsRect;

constexpr int kClientWidth = 8415;
constexpr int kClientHeight = 4935;

}  // namespace

frmdownload::frmdownload(QWidget* parent) : frmdownload(DownloadPageAddress(), parent) {}

frmdownload::frmdownload(const QUrl& page, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmdownload"));
  setWindowTitle(QStringLiteral("Reelgrab"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                 Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setAttribute(Qt::WA_DeleteOnClose);
  setFixedSize(platform::qt::TwipsSize(kClientWidth, kClientHeight));
  setWindowIcon(assets::DownloadWindowIcon());
  setFont(platform::qt::DefaultWindowFont());

  motor_ = new QWebEngineView(this);
  motor_->setObjectName(QStringLiteral("motor"));
  motor_->setGeometry(TwipsRect(0, 0, 8415, 4215));

  close_ = new platform::qt::ButtonControl(QStringLiteral("Cerrar"), this);
  close_->setObjectName(QStringLiteral("close"));
  close_->setGeometry(TwipsRect(6480, 4320, 1815, 495));
  connect(close_, &QPushButton::clicked, this, &QWidget::close);

  setTabOrder(motor_, close_);
  Load(page);
}

void frmdownload::Load(const QUrl& page) {
  // Pending events run first, so that the window that asked for this one is drawn before the
  // browser starts. Input waits until the caller has finished with the new window: a second
  // click on a flag must not reach the start window while it is still creating this one.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  motor_->load(page);
}

void frmdownload::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape || event->matches(QKeySequence::Cancel)) {
    event->accept();  // the window has no cancel button
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace tunelift::ui

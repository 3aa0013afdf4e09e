// Run as root without the browser's sandbox switched off, the window program must not start the
// browser (Chromium inside Qt WebEngine would end the whole program): a flag click and the
// download button make and show the download window with a short local page instead, and the
// program goes on. This program does both, as the start window's user would, in a process where
// the browser was never loaded.
//
// Exit status: 0 when the program went on and the local page was shown; 1 when not; 77 when not
// run as root or when the sandbox is switched off in the environment (the test is skipped).
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <cstdio>

#include "ui/BrowserEngine.h"
#include "ui/frmdownload.h"
#include "ui/frmindex.h"

namespace {

constexpr int kSkipped = 77;
int failures = 0;

void Check(bool condition, const char* what) {
  std::fprintf(stderr, "%s: %s\n", condition ? "ok" : "FAILED", what);
  failures += condition ? 0 : 1;
}

// Whether the download window shows the local page, and not a browser.
bool ShowsTheLocalPage(const tunelift::ui::frmdownload* window) {
  const auto* page = qobject_cast<const QTextBrowser*>(window->motor());
  return page != nullptr && page->toPlainText().contains(QStringLiteral("root")) &&
         page->geometry() == QRect(0, 0, 561, 281);
}

}  // namespace

int main(int argc, char** argv) {
  if (::geteuid() != 0) {
    std::fprintf(stderr, "not run as root: skipped\n");
    return kSkipped;
  }
  if (!tunelift::ui::BrowserRefusedToRoot()) {
    std::fprintf(stderr, "the browser's sandbox is switched off here: skipped\n");
    return kSkipped;
  }
  QApplication app(argc, argv);
  // The plugin would be found here; the program must not even open it.
  tunelift::ui::SetBrowserPluginFolder(QStringLiteral(TUNELIFT_BROWSER_PLUGIN_FOLDER));
  {
    tunelift::ui::frmindex start;
    start.setDownloadPage(QUrl(QStringLiteral("http://127.0.0.1:9/tunelift.php")));
    start.show();
    Check(QTest::qWaitForWindowExposed(&start), "the start window is shown");

    // A flag click makes the download window, hidden.
    QTest::mouseClick(start.flag(tunelift::assets::Language::English), Qt::LeftButton);
    QPointer<tunelift::ui::frmdownload> made = start.downloadWindow();
    Check(made != nullptr && made->isHidden(), "a flag click made the download window, hidden");
    Check(made != nullptr && made->motor() == nullptr, "it makes its page when it is shown");
    Check(made != nullptr && made->closeButton()->text() == QStringLiteral("Close"),
          "its button took the English caption");

    // The download button shows it; its Close button ends it, and the program goes on.
    bool shown = false;
    QTimer::singleShot(0, [&] {
      auto* window = qobject_cast<tunelift::ui::frmdownload*>(QApplication::activeModalWidget());
      shown = window != nullptr && window->isVisible() && ShowsTheLocalPage(window);
      const QString shot = qEnvironmentVariable("TUNELIFT_SCREENSHOT");
      if (window != nullptr && !shot.isEmpty()) {
        QTest::qWait(100);  // drawn as on the screen
        Check(window->grab().save(shot), "the screenshot saved");
      }
      if (window != nullptr) {
        window->closeButton()->click();
      }
    });
    start.cmd_video()->click();
    Check(shown, "the download button showed the local page");
    Check(start.isVisible(), "the start window is still there");
    Check(!tunelift::ui::BrowserEngineLoaded(), "the browser was never loaded");
  }
  return failures == 0 ? 0 : 1;
}

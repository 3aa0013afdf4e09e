// Runs the window program's main loop as the entry point does, switches the captions (so the
// extractor and download windows exist hidden), then closes the start window. The program must
// end by itself and take the hidden windows with it.
//
// Exit status: 0 when it did; 1 when a hidden window survived; 2 when the main loop did not end.
#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <cstdio>

#include "tests/windows/PageServer.h"
#include "ui/BrowserEngine.h"
#include "ui/frmMain.h"
#include "ui/frmdownload.h"
#include "ui/frmindex.h"

namespace {

constexpr int kGiveUpMs = 30000;
constexpr int kLoopDidNotEnd = 2;

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  tunelift::ui::SetBrowserPluginFolder(QStringLiteral(TUNELIFT_BROWSER_PLUGIN_FOLDER));
  tunelift::testing::PageServer server;
  QPointer<tunelift::ui::frmMain> extractor;
  QPointer<tunelift::ui::frmdownload> download;
  {
    tunelift::ui::frmindex window;
    window.setDownloadPage(server.PageAddress());
    window.show();

    QTimer::singleShot(0, &window, [&] {
      window.SwitchCaptions(tunelift::assets::Language::English);
      extractor = window.extractorWindow();
      download = window.downloadWindow();
      window.close();  // the close box of the title bar
    });
    QTimer::singleShot(kGiveUpMs, [] { QCoreApplication::exit(kLoopDidNotEnd); });

    const int status = QApplication::exec();
    if (status != 0) {
      std::fprintf(stderr, "the main loop did not end when the start window was closed\n");
      return status;
    }
    // The start window still exists here (it lives until the end of main, as in the entry
    // point); the hidden windows must already be gone.
    if (extractor || download) {
      std::fprintf(stderr, "a hidden window outlived the start window\n");
      return 1;
    }
  }
  return 0;
}

// The download window centred on the start window, and the start and extractor windows centred
// on the screen, frame included, on a real X server (Xvfb): with a window manager (openbox) when
// run as "window_placement_test --window-manager", without one otherwise. The program starts its
// own X server and window manager and ends them.
//
// Exit status: 0 when every window sat where it belongs; 1 when one did not; 77 when Xvfb or
// openbox is not installed (the test is skipped).
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <functional>

#include "platform/qt/WindowPlacement.h"
#include "ui/BrowserEngine.h"
#include "ui/frmMain.h"
#include "ui/frmdownload.h"
#include "ui/frmindex.h"

namespace {

constexpr int kSkipped = 77;
constexpr int kWaitMs = 10000;

int failures = 0;

void Check(bool condition, const char* what) {
  std::fprintf(stderr, "%s: %s\n", condition ? "ok" : "FAILED", what);
  failures += condition ? 0 : 1;
}

// Runs the event loop until `done` holds or the time is up; returns whether it holds.
bool WaitFor(const std::function<bool()>& done) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < kWaitMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return done();
}

// Whether `holds` still holds after the events of a quarter of a second.
bool Stays(const std::function<bool()>& holds) {
  QElapsedTimer timer;
  timer.start();
  while (holds() && timer.elapsed() < 250) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return holds();
}

// Whether the window is on the screen where it will stay: shown and, under a window manager,
// framed (the frame comes a moment after the window).
bool Settled(const QWidget* window, bool framed) {
  return window->isVisible() &&
         (!framed || !tunelift::platform::qt::FrameMarginsOf(window).isNull());
}

// Waits until the window manager frames new windows: a window mapped while it was still starting
// may stay unframed, so a fresh probe window is tried until one is framed.
bool WindowManagerReady() {
  constexpr int kProbes = 20;
  constexpr int kProbeMs = 500;
  for (int i = 0; i < kProbes; ++i) {
    QWidget probe;
    probe.resize(40, 30);
    probe.show();
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < kProbeMs) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      if (Settled(&probe, true)) {
        return true;
      }
    }
  }
  return false;
}

// Distance between the centres of two frames, in pixels (twice the centres, to stay exact).
int CentreDistance(QRect a, QRect b) {
  const QPoint twice_a(2 * a.left() + a.width(), 2 * a.top() + a.height());
  const QPoint twice_b(2 * b.left() + b.width(), 2 * b.top() + b.height());
  return (twice_a - twice_b).manhattanLength() / 2;
}

// Opens the modal window that `open` shows, checks it with `check` once it has settled, and
// closes it.
void WhileOpen(const std::function<void()>& open, bool framed,
               const std::function<void(QDialog*)>& check) {
  QTimer poll;
  poll.setInterval(20);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* shown = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (shown == nullptr || !Settled(shown, framed)) {
      return;
    }
    poll.stop();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);  // a last move of the frame
    check(shown);
    shown->close();
  });
  poll.start();
  QTimer::singleShot(kWaitMs, [] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      Check(false, "the window settled in time");
      modal->close();
    }
  });
  open();
}

}  // namespace

int main(int argc, char** argv) {
  const bool window_manager = argc > 1 && QByteArray(argv[1]) == "--window-manager";
  for (const char* tool : {"Xvfb", window_manager ? "openbox" : "Xvfb"}) {
    if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
      std::fprintf(stderr, "%s is not installed: skipped\n", tool);
      return kSkipped;
    }
  }

  // The X server tells the display it took through a pipe (-displayfd).
  QTemporaryDir runtime;
  QProcess xvfb;
  xvfb.setProcessChannelMode(QProcess::SeparateChannels);
  xvfb.start(QStringLiteral("sh"),
             {QStringLiteral("-c"), QStringLiteral("exec Xvfb -displayfd 1 -nolisten tcp "
                                                   "-screen 0 1280x1024x24 2>/dev/null")});
  if (!xvfb.waitForReadyRead(kWaitMs)) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  const QByteArray display = ":" + xvfb.readLine().trimmed();
  qputenv("DISPLAY", display);
  qputenv("QT_QPA_PLATFORM", "xcb");
  qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
  QProcess openbox;
  if (window_manager) {
    openbox.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
  }

  int status = 0;
  {
    QApplication app(argc, argv);
    // Where the windows go does not depend on the browser: it is not loaded here.
    tunelift::ui::SetBrowserPluginFolder(runtime.path());

    if (window_manager && !WindowManagerReady()) {
      std::fprintf(stderr, "FAILED: openbox did not come up\n");
      return 1;
    }
    tunelift::ui::frmindex start;
    start.setDownloadPage(QUrl(QStringLiteral("about:blank")));
    start.show();
    Check(WaitFor([&] { return Settled(&start, window_manager); }),
          window_manager ? "the window manager framed the start window" : "the start window shown");
    const QRect screen = start.screen()->availableGeometry();
    Check(CentreDistance(start.frameGeometry(), screen) <= 1,
          "the start window is centred on the screen");

    // Away from the screen's centre, so that the download window's place tells its owner.
    // Qt takes the new place at once, but a window manager that is behind may still report the
    // old one for a moment: the place counts once the server has held it for a while.
    start.move(60, 40);
    Check(WaitFor([&] {
            return Stays([&] { return start.frameGeometry().topLeft() == QPoint(60, 40); });
          }),
          "the start window moved");
    WhileOpen([&] { start.OpenDownloadWindow(); }, window_manager,
              [&](QDialog* shown) {
                Check(qobject_cast<tunelift::ui::frmdownload*>(shown) != nullptr,
                      "the download window");
                Check(window_manager == !tunelift::platform::qt::FrameMarginsOf(shown).isNull(),
                      "framed exactly when a window manager runs");
                Check(CentreDistance(shown->frameGeometry(), start.frameGeometry()) <= 1,
                      "the download window is centred on the start window");
              });
    WhileOpen([&] { start.OpenExtractorWindow(); }, window_manager,
              [&](QDialog* shown) {
                Check(qobject_cast<tunelift::ui::frmMain*>(shown) != nullptr,
                      "the extractor window");
                Check(CentreDistance(shown->frameGeometry(), screen) <= 1,
                      "the extractor window is centred on the screen");
              });
    status = failures == 0 ? 0 : 1;
  }
  openbox.terminate();
  openbox.waitForFinished();
  xvfb.terminate();
  xvfb.waitForFinished();
  return status;
}

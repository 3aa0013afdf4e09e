#include <QAccessible>
#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>
#include <cstdio>
#include <functional>
#include <vector>

#include "assets/Artwork.h"
#include "platform/qt/Launcher.h"
#include "platform/qt/ScreenFonts.h"
#include "tests/windows/PageServer.h"
#include "ui/BrowserEngine.h"
#include "ui/ProgramArguments.h"
#include "ui/SiteAddresses.h"
#include "ui/frmMain.h"
#include "ui/frmdownload.h"
#include "ui/frmindex.h"

using tunelift::assets::Language;
using tunelift::testing::PageServer;
using tunelift::ui::ClickableLabel;
using tunelift::ui::frmdownload;
using tunelift::ui::frmindex;
using tunelift::ui::frmMain;
using tunelift::ui::ProgramArguments;

Q_DECLARE_METATYPE(Language)
Q_DECLARE_METATYPE(ProgramArguments::Action)

namespace {

constexpr int kPageTimeoutMs = 20000;

// Runs `step` on the modal window that a button opens, once that window is up (the button's
// click returns only when the window has been closed; creating the window may let events run
// before it is shown). Whatever modal window is still up after a timeout is closed, so that a
// failing test ends instead of waiting for ever.
class WhileModal {
 public:
  explicit WhileModal(std::function<void(QDialog*)> step) : step_(std::move(step)) {
    poll_.setInterval(kPollMs);
    QObject::connect(&poll_, &QTimer::timeout, [this] {
      auto* shown = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (shown != nullptr && shown->isVisible()) {
        poll_.stop();
        step_(shown);
      }
    });
    poll_.start();
    watchdog_.setSingleShot(true);
    QObject::connect(&watchdog_, &QTimer::timeout, [] {
      if (QWidget* modal = QApplication::activeModalWidget()) {
        modal->close();
      }
    });
    watchdog_.start(kPageTimeoutMs + 10000);
  }

 private:
  static constexpr int kPollMs = 5;
  std::function<void(QDialog*)> step_;
  QTimer poll_;
  QTimer watchdog_;
};

// The captions of all three windows, in the order of the caption table.
struct Captions {
  QString title, video, audio, tools;                    // start window
  QString downloadClose;                                 // download window
  QString close, label1, label4, select, browse, start;  // extractor window
};

}  // namespace

Q_DECLARE_METATYPE(Captions)

namespace {

Captions Read(const frmindex& w) {
  Captions c;
  c.title = w.lbltitulo()->text();
  c.video = w.cmd_video()->text();
  c.audio = w.cmd_audio()->text();
  c.tools = w.flatbutton1()->text();
  if (frmdownload* d = w.downloadWindow()) {
    c.downloadClose = d->closeButton()->text();
  }
  if (frmMain* m = w.extractorWindow()) {
    c.close = m->closeButton()->text();
    c.label1 = m->Label1()->text();
    c.label4 = m->Label4()->text();
    c.select = m->cmdSelect()->text();
    c.browse = m->cmdBrowse()->text();
    c.start = m->cmdStart()->text();
  }
  return c;
}

void CompareCaptions(const Captions& actual, const Captions& expected) {
  QCOMPARE(actual.title, expected.title);
  QCOMPARE(actual.video, expected.video);
  QCOMPARE(actual.audio, expected.audio);
  QCOMPARE(actual.tools, expected.tools);
  QCOMPARE(actual.downloadClose, expected.downloadClose);
  QCOMPARE(actual.close, expected.close);
  QCOMPARE(actual.label1, expected.label1);
  QCOMPARE(actual.label4, expected.label4);
  QCOMPARE(actual.select, expected.select);
  QCOMPARE(actual.browse, expected.browse);
  QCOMPARE(actual.start, expected.start);
}

// Every caption as its window has it when created.
const Captions kCreation = {QString::fromUtf8("¿ Que Desea Hacer ?"),
                            "Descargar Video",
                            "Extraer Audio",
                            "MAS UTILIDADES",
                            "Cerrar",
                            "Cerrar",
                            "1.- Archivo de video FLV:",
                            "2.- Guardar Audio En:",
                            "Seleccione Video FLV ...",
                            "Guardar Audio En ...",
                            "Extraer Audio"};

const Captions kEnglish = {"What Do You Want?",
                           "Download an Video From YuoTube",
                           "Extract Audio MP3",
                           "More Tools Free",
                           "Close",
                           "Close",
                           "1.- File FLV:",
                           " 2.- Save Audio In:",
                           "Select File FLV",
                           "Select path",
                           "Extrac"};

void ClickFlag(frmindex& w, Language language) {
  QTest::mouseClick(w.flag(language), Qt::LeftButton);
}

// Clicks `button` of the start window and reads all captions while the window it opened is up;
// then closes that window with its close box.
Captions SeenWhileOpen(frmindex& w, QPushButton* button) {
  Captions seen;
  WhileModal modal([&](QDialog* shown) {
    seen = Read(w);
    if (shown != nullptr) {
      shown->close();
    }
  });
  button->click();
  return seen;
}

}  // namespace

class StartWindowTest : public QObject {
  Q_OBJECT

 public:
  static void initMain() {
    tunelift::ui::SetBrowserPluginFolder(QStringLiteral(TUNELIFT_BROWSER_PLUGIN_FOLDER));
  }

 private slots:
  void init() { server_ = std::make_unique<PageServer>(); }
  void cleanup() { server_.reset(); }

  void windowHasItsPlaceAndLook();
  void windowTakesItsWholeIconOnceShown();
  void flagsAndLogoCarryTheHandCursor();
  void flagsAndLogoAreButtonsAndALinkForAssistiveTechnology();
  void flagsAreReachedByTabAndPressedByKeys();
  void captionSwitchSetsEveryRowOfItsColumn_data();
  void captionSwitchSetsEveryRowOfItsColumn();
  void englishThenSpanishLeavesUnsetCaptions();
  void switchBeforeOpeningCreatesHiddenWindowsAndLoadsOnShow();
  void browserLoadsWhenTheDownloadWindowIsShown();
  void closedWindowsComeBackWithCreationCaptions();
  void eachOpeningOfTheDownloadWindowNavigatesOnce();
  void closingTheStartWindowClosesHiddenWindows();
  void linkCommandHandsTheSiteToTheLauncher();
  void downloadWindowLooksAndKeysAsItShould();
  void busyPointerWhileTheShownPageLoads();
  void fileArgumentOpensTheExtractorWindowWithTheFile();
  void programArguments_data();
  void programArguments();
  void helpAndVersionNeedNoDisplay();

 private:
  std::unique_ptr<frmindex> MakeStartWindow() {
    auto w = std::make_unique<frmindex>();
    w->setDownloadPage(server_->PageAddress());
    w->show();
    return w;
  }

  std::unique_ptr<PageServer> server_;
};

void StartWindowTest::windowHasItsPlaceAndLook() {
  frmindex w;
  QCOMPARE(w.windowTitle(), QStringLiteral("Tunelift"));
  QCOMPARE(w.size(), QSize(573, 321));
  QCOMPARE(w.minimumSize(), w.maximumSize());
  QVERIFY(w.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
  QVERIFY(!w.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
  const QPoint offCentre = w.frameGeometry().center() - w.screen()->availableGeometry().center();
  QVERIFY2(offCentre.manhattanLength() <= 2, "centred on the screen");
  QCOMPARE(w.lbltitulo()->geometry(), QRect(56, 80, 457, 25));
  QCOMPARE(w.cmd_video()->geometry(), QRect(64, 216, 169, 33));
  QCOMPARE(w.flag(Language::Portuguese)->geometry(), QRect(544, 296, 16, 11));
  QCOMPARE(w.lbltitulo()->palette().color(QPalette::WindowText), QColor(0x80, 0x80, 0x80));
  QVERIFY(tunelift::platform::qt::RequestedFont(w.lbltitulo()).bold());
  QCOMPARE(tunelift::platform::qt::RequestedFont(w.lbltitulo()).pointSizeF(), 12.0);

  // The picture covers the top 300 rows unscaled; the rows below it are white.
  const QImage shot = w.grab().toImage();
  const QImage picture = tunelift::assets::BackgroundPicture(1.0).toImage();
  QCOMPARE(shot.pixelColor(2, 2), picture.pixelColor(2, 2));
  QCOMPARE(shot.pixelColor(570, 150), picture.pixelColor(570, 150));
  QCOMPARE(shot.pixelColor(2, 310), QColor(Qt::white));
  QCOMPARE(shot.pixelColor(570, 318), QColor(Qt::white));
}

// The window comes up with the small sizes of its icon and takes the large ones (for task
// switchers) once it is on the screen.
void StartWindowTest::windowTakesItsWholeIconOnceShown() {
  frmindex w;
  QCOMPARE(w.windowIcon().availableSizes(), (QList<QSize>{{16, 16}, {32, 32}, {48, 48}}));
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  QTRY_VERIFY(w.windowIcon().availableSizes().contains(QSize(256, 256)));
  QVERIFY(QApplication::windowIcon().availableSizes().contains(QSize(256, 256)));
}

void StartWindowTest::flagsAndLogoCarryTheHandCursor() {
  frmindex w;
  const QCursor hand = tunelift::assets::HandCursor();
  QCOMPARE(w.lbllink()->cursor().shape(), Qt::BitmapCursor);
  QCOMPARE(w.lbllink()->cursor().hotSpot(), QPoint(13, 6));
  QVERIFY(w.lbllink()->text().isEmpty());
  for (const Language language : {Language::Spanish, Language::English, Language::Portuguese}) {
    const QCursor cursor = w.flag(language)->cursor();
    QCOMPARE(cursor.shape(), Qt::BitmapCursor);
    QCOMPARE(cursor.hotSpot(), hand.hotSpot());
    QCOMPARE(cursor.pixmap().toImage(), w.lbllink()->cursor().pixmap().toImage());
  }
  // The rest of the window keeps the ordinary pointer.
  QCOMPARE(w.cursor().shape(), Qt::ArrowCursor);
}

// A screen reader finds the flags as buttons named in their own languages and the logo as a
// link, and pressing them does what a click does.
void StartWindowTest::flagsAndLogoAreButtonsAndALinkForAssistiveTechnology() {
  std::vector<QUrl> opened;
  tunelift::platform::qt::ScopedLinkLauncher launcher([&](const QUrl& url) {
    opened.push_back(url);
    return true;
  });
  auto w = MakeStartWindow();
  const std::pair<Language, const char*> flags[] = {{Language::Spanish, "Español"},
                                                    {Language::English, "English"},
                                                    {Language::Portuguese, "Português"}};
  for (const auto& [language, name] : flags) {
    QAccessibleInterface* flag = QAccessible::queryAccessibleInterface(w->flag(language));
    QVERIFY(flag != nullptr);
    QCOMPARE(flag->role(), QAccessible::Button);
    QCOMPARE(flag->text(QAccessible::Name), QString::fromUtf8(name));
  }
  QAccessibleInterface* english = QAccessible::queryAccessibleInterface(w->flag(Language::English));
  QVERIFY(english->actionInterface() != nullptr);
  QCOMPARE(english->actionInterface()->actionNames(),
           QStringList{QAccessibleActionInterface::pressAction()});
  english->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  QCOMPARE(w->lbltitulo()->text(), kEnglish.title);

  QAccessibleInterface* link = QAccessible::queryAccessibleInterface(w->lbllink());
  QCOMPARE(link->role(), QAccessible::Link);
  QCOMPARE(link->text(QAccessible::Name), QStringLiteral("Reelgrab web site"));
  QCOMPARE(link->text(QAccessible::Description), tunelift::ui::MakerSiteAddress().toString());
  link->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  QCOMPARE(opened, std::vector<QUrl>{tunelift::ui::MakerSiteAddress()});
}

// The flags are reached by Tab after the buttons, with a focus frame around the focused one,
// and Space or Enter presses them.
void StartWindowTest::flagsAreReachedByTabAndPressedByKeys() {
  auto w = MakeStartWindow();
  QVERIFY(QTest::qWaitForWindowActive(w.get()));
  w->cmd_video()->setFocus();
  const QImage unfocused = w->grab().toImage();
  for (const char* name : {"cmd_audio", "flatbutton1", "es", "en", "pt", "cmd_video"}) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget()->objectName(), QString::fromLatin1(name));
  }
  for (const Language language : {Language::Spanish, Language::English, Language::Portuguese}) {
    QAccessibleInterface* flag = QAccessible::queryAccessibleInterface(w->flag(language));
    QVERIFY(flag->state().focusable);
  }

  ClickableLabel* english = w->flag(Language::English);
  english->setFocus();
  // The focus frame lies around the flag, outside it.
  const QImage focused = w->grab().toImage();
  const qreal ratio = focused.devicePixelRatio();
  const QRect around = english->geometry().adjusted(-2, -2, 2, 2);
  bool frameDrawn = false;
  for (int x = around.left(); x <= around.right(); ++x) {
    const QPoint top(qRound(x * ratio), qRound(around.top() * ratio));
    frameDrawn = frameDrawn || focused.pixel(top) != unfocused.pixel(top);
  }
  QVERIFY(frameDrawn);

  QTest::keyClick(english, Qt::Key_Space);
  QCOMPARE(w->lbltitulo()->text(), kEnglish.title);
  QTest::keyClick(w->flag(Language::Portuguese), Qt::Key_Return);
  QCOMPARE(w->lbltitulo()->text(), QString::fromUtf8("você quer?"));
  QTest::keyClick(w->flag(Language::Spanish), Qt::Key_Enter, Qt::KeypadModifier);
  QCOMPARE(w->lbltitulo()->text(), kCreation.title);
}

void StartWindowTest::captionSwitchSetsEveryRowOfItsColumn_data() {
  QTest::addColumn<Language>("language");
  QTest::addColumn<Captions>("expected");
  // Spanish leaves cmdBrowse alone, so the created window keeps its creation caption.
  QTest::newRow("es") << Language::Spanish
                      << Captions{QString::fromUtf8("¿ Que Desea Hacer ?"),
                                  "Descargar Video",
                                  "Extraer Audio",
                                  "MAS UTILIDADES",
                                  "Cerrar",
                                  "Cerrar",
                                  "1.- Archivo de video FLV:",
                                  " 2.- Guardar Audio En:",
                                  "Seleccione Video FLV ...",
                                  "Guardar Audio En ...",
                                  "Extraer"};
  QTest::newRow("en") << Language::English << kEnglish;
  QTest::newRow("pt") << Language::Portuguese
                      << Captions{QString::fromUtf8("você quer?"),
                                  "Download Video",
                                  "Extrair Audio",
                                  QString::fromUtf8("Mais útil"),
                                  "Fechar",
                                  "Fechar",
                                  QString::fromUtf8("1.- FLV arquivo de vídeo:"),
                                  "  2.- Save Audio In:",
                                  QString::fromUtf8("Selecione o vídeo FLV ..."),
                                  "Save Audio In",
                                  "Extrato"};
}
void StartWindowTest::captionSwitchSetsEveryRowOfItsColumn() {
  QFETCH(Language, language);
  QFETCH(Captions, expected);
  auto w = MakeStartWindow();
  ClickFlag(*w, language);
  CompareCaptions(Read(*w), expected);
  // The extractor window asks its own question in that language.
  QCOMPARE(w->extractorWindow()->CaptionLanguage(), language);
}

void StartWindowTest::englishThenSpanishLeavesUnsetCaptions() {
  auto w = MakeStartWindow();
  ClickFlag(*w, Language::English);
  ClickFlag(*w, Language::Spanish);
  frmMain* m = w->extractorWindow();
  QVERIFY(m != nullptr);
  QCOMPARE(m->cmdBrowse()->text(), QStringLiteral("Select path"));
  QCOMPARE(m->cmdStart()->text(), QStringLiteral("Extraer"));
  QCOMPARE(m->Label4()->text(), QStringLiteral(" 2.- Guardar Audio En:"));
  QCOMPARE(w->lbltitulo()->text(), QString::fromUtf8("¿ Que Desea Hacer ?"));
  // The second switch found both windows and made no new ones.
  QCOMPARE(w->findChildren<frmMain*>().size(), 1);
  QCOMPARE(w->findChildren<frmdownload*>().size(), 1);
}

void StartWindowTest::switchBeforeOpeningCreatesHiddenWindowsAndLoadsOnShow() {
  auto w = MakeStartWindow();
  ClickFlag(*w, Language::English);
  QPointer<frmMain> extractor = w->extractorWindow();
  QPointer<frmdownload> download = w->downloadWindow();
  QVERIFY(extractor && download);
  QVERIFY(!extractor->isVisible());
  QVERIFY(!download->isVisible());
  // The hidden download window keeps its page for when it is shown.
  QCOMPARE(download->page(), server_->PageAddress());
  QVERIFY(download->motor() == nullptr);
  QTest::qWait(100);
  QCOMPARE(server_->PageRequests(), 0);

  // The audio button shows the window the switch made, with the switched captions.
  QString shownClose;
  {
    WhileModal modal([&](QDialog* shown) {
      QVERIFY(shown == extractor.data());
      shownClose = extractor->closeButton()->text();
      extractor->closeButton()->click();
    });
    w->cmd_audio()->click();
  }
  QCOMPARE(shownClose, QStringLiteral("Close"));
  QVERIFY(extractor.isNull());  // closing destroyed it
  QVERIFY(w->extractorWindow() == nullptr);

  // The download button shows the hidden download window, which loads its page now, once.
  w->move(20, 40);  // away from the screen's centre, where the window would go without its owner
  bool browserShown = false;
  {
    WhileModal modal([&](QDialog* shown) {
      QVERIFY(shown == download.data());
      const QPoint offCentre = shown->frameGeometry().center() - w->frameGeometry().center();
      QVERIFY2(offCentre.manhattanLength() <= 2, "centred on the start window");
      browserShown = qobject_cast<QWebEngineView*>(download->motor()) != nullptr &&
                     download->motor()->isVisible();
      static_cast<void>(
          QTest::qWaitFor([&] { return server_->PageRequests() >= 1; }, kPageTimeoutMs));
      shownClose = download->closeButton()->text();
      download->closeButton()->click();
    });
    w->cmd_video()->click();
  }
  QVERIFY(browserShown);
  QCOMPARE(shownClose, QStringLiteral("Close"));
  QVERIFY(download.isNull());
  QCOMPARE(server_->PageRequests(), 1);
}

// The browser engine (Qt WebEngine, well over a hundred MiB) is loaded when a download window is
// first shown, not when a caption switch makes one hidden. The browser is loaded once per
// process: ctest runs this function in a process of its own.
void StartWindowTest::browserLoadsWhenTheDownloadWindowIsShown() {
  if (tunelift::ui::BrowserEngineLoaded()) {
    QSKIP("an earlier test loaded the browser; the test run of this function alone checks this");
  }
  auto w = MakeStartWindow();
  for (const Language language : {Language::English, Language::Portuguese, Language::Spanish}) {
    ClickFlag(*w, language);
  }
  QVERIFY(w->downloadWindow() != nullptr);
  QVERIFY(!tunelift::ui::BrowserEngineLoaded());
  bool loadedWhenShown = false;
  {
    WhileModal modal([&](QDialog* shown) {
      loadedWhenShown = tunelift::ui::BrowserEngineLoaded();
      static_cast<void>(
          QTest::qWaitFor([&] { return server_->PageRequests() >= 1; }, kPageTimeoutMs));
      shown->close();
    });
    w->cmd_video()->click();
  }
  QVERIFY(loadedWhenShown);
  QCOMPARE(server_->PageRequests(), 1);
}

void StartWindowTest::closedWindowsComeBackWithCreationCaptions() {
  auto w = MakeStartWindow();
  ClickFlag(*w, Language::English);

  // The first opening shows the window the switch made; closing destroys it, and the next
  // opening creates it afresh with its creation captions. The start window keeps English.
  QCOMPARE(SeenWhileOpen(*w, w->cmd_audio()).label1, kEnglish.label1);
  QVERIFY(w->extractorWindow() == nullptr);
  const Captions again = SeenWhileOpen(*w, w->cmd_audio());
  QCOMPARE(again.title, kEnglish.title);
  QCOMPARE(again.audio, kEnglish.audio);
  QCOMPARE(again.close, kCreation.close);
  QCOMPARE(again.label1, kCreation.label1);
  QCOMPARE(again.label4, kCreation.label4);
  QCOMPARE(again.select, kCreation.select);
  QCOMPARE(again.browse, kCreation.browse);
  QCOMPARE(again.start, kCreation.start);

  QCOMPARE(SeenWhileOpen(*w, w->cmd_video()).downloadClose, kEnglish.downloadClose);
  QVERIFY(w->downloadWindow() == nullptr);
  QCOMPARE(SeenWhileOpen(*w, w->cmd_video()).downloadClose, kCreation.downloadClose);
  QCOMPARE(w->lbltitulo()->text(), kEnglish.title);
}

void StartWindowTest::eachOpeningOfTheDownloadWindowNavigatesOnce() {
  auto w = MakeStartWindow();
  for (int opening = 1; opening <= 2; ++opening) {
    int requestsWhileShown = -1;
    {
      WhileModal modal([&](QDialog* shown) {
        // The page arrives while the window is up; the Close button then ends it.
        static_cast<void>(
            QTest::qWaitFor([&] { return server_->PageRequests() >= opening; }, kPageTimeoutMs));
        requestsWhileShown = server_->PageRequests();
        if (auto* download = qobject_cast<frmdownload*>(shown)) {
          download->closeButton()->click();
        }
      });
      w->cmd_video()->click();
    }
    QCOMPARE(requestsWhileShown, opening);
    QVERIFY(w->downloadWindow() == nullptr);
  }
}

void StartWindowTest::closingTheStartWindowClosesHiddenWindows() {
  auto w = MakeStartWindow();
  ClickFlag(*w, Language::Portuguese);
  QPointer<frmMain> extractor = w->extractorWindow();
  QPointer<frmdownload> download = w->downloadWindow();
  QVERIFY(extractor && download);
  QVERIFY(w->close());
  QVERIFY(extractor.isNull());
  QVERIFY(download.isNull());
}

void StartWindowTest::linkCommandHandsTheSiteToTheLauncher() {
  std::vector<QUrl> opened;
  tunelift::platform::qt::ScopedLinkLauncher launcher([&](const QUrl& url) {
    opened.push_back(url);
    return false;  // no browser: the window carries on
  });
  auto w = MakeStartWindow();
  QTest::mouseClick(w->lbllink(), Qt::LeftButton);
  w->flatbutton1()->click();
  const QUrl site(QStringLiteral("http://") + QLatin1String(tunelift::ui::kMakerSiteHost) +
                  QStringLiteral("/?ref=reelgrab"));
  QCOMPARE(opened, (std::vector<QUrl>{site, site}));
  QCOMPARE(site.toString(), QStringLiteral("http://www.reelgrab.example/?ref=reelgrab"));
  QVERIFY(w->isVisible());
  // A press that leaves the hot spot before the release is no click.
  QTest::mousePress(w->lbllink(), Qt::LeftButton);
  QTest::mouseRelease(w->lbllink(), Qt::LeftButton, {}, QPoint(-5, -5));
  QCOMPARE(opened.size(), std::size_t{2});
}

void StartWindowTest::downloadWindowLooksAndKeysAsItShould() {
  // Events waiting when the window is created run before the page is asked for.
  bool pendingRan = false;
  QMetaObject::invokeMethod(
      qApp, [&] { pendingRan = true; }, Qt::QueuedConnection);
  QPointer<frmdownload> d = new frmdownload(server_->PageAddress(), nullptr);
  const auto cleanup = qScopeGuard([&] { delete d.data(); });
  QVERIFY(pendingRan);
  QCOMPARE(d->windowTitle(), QStringLiteral("Reelgrab"));
  QCOMPARE(d->size(), QSize(561, 329));
  QCOMPARE(d->closeButton()->geometry(), QRect(432, 288, 121, 33));
  QCOMPARE(d->closeButton()->text(), QStringLiteral("Cerrar"));
  QCOMPARE(d->closeButton()->objectName(), QStringLiteral("close"));
  QVERIFY(!d->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
  QVERIFY(!d->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));

  d->show();
  QVERIFY(QTest::qWaitForWindowExposed(d));
  QCOMPARE(d->motor()->geometry(), QRect(0, 0, 561, 281));
  QCOMPARE(d->motor()->objectName(), QStringLiteral("motor"));
  QTRY_COMPARE_WITH_TIMEOUT(server_->PageRequests(), 1, kPageTimeoutMs);
  QTest::keyClick(d.data(), Qt::Key_Escape);
  QTest::keyClick(d.data(), Qt::Key_Return);
  QVERIFY(d && d->isVisible());
  d->closeButton()->click();
  QTRY_VERIFY(d.isNull());
  QCOMPARE(server_->PageRequests(), 1);
}

// The busy pointer shows while the page of a shown download window loads, and only then.
void StartWindowTest::busyPointerWhileTheShownPageLoads() {
  const auto busy = [] {
    return QGuiApplication::overrideCursor() != nullptr &&
           QGuiApplication::overrideCursor()->shape() == Qt::BusyCursor;
  };
  server_->Hold();
  QPointer<frmdownload> d = new frmdownload(server_->PageAddress(), nullptr);
  const auto cleanup = qScopeGuard([&] { delete d.data(); });
  QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
  d->show();
  QVERIFY(QTest::qWaitForWindowExposed(d));
  QTRY_VERIFY_WITH_TIMEOUT(d->loading(), kPageTimeoutMs);
  QVERIFY(busy());
  d->hide();
  QVERIFY(!busy());  // loading while hidden: nothing to show it on
  d->show();
  QVERIFY(busy());
  QTRY_COMPARE_WITH_TIMEOUT(server_->PageRequests(), 1, kPageTimeoutMs);
  server_->Release();
  QTRY_VERIFY_WITH_TIMEOUT(!d->loading(), kPageTimeoutMs);
  QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
}

// `tunelift FILE`: the extractor window comes up over the start window with FILE chosen.
void StartWindowTest::fileArgumentOpensTheExtractorWindowWithTheFile() {
  QTemporaryDir dir;
  const QString flv = dir.filePath(QStringLiteral("clip.flv"));
  QFile file(flv);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.close();
  auto w = MakeStartWindow();
  QString input, folder;
  bool startShown = false;
  WhileModal modal([&](QDialog* shown) {
    startShown = w->isVisible();
    input = shown->findChild<QLineEdit*>(QStringLiteral("txtInputFile"))->text();
    folder = shown->findChild<QLineEdit*>(QStringLiteral("txtFolder"))->text();
    QVERIFY(shown == w->extractorWindow());
    shown->close();
  });
  w->OpenExtractorWindowWithFile(QFile::encodeName(flv));
  QVERIFY(startShown);
  QCOMPARE(input, flv);
  QCOMPARE(folder, dir.path() + QLatin1Char('/'));
}

void StartWindowTest::programArguments_data() {
  QTest::addColumn<QByteArrayList>("arguments");
  QTest::addColumn<ProgramArguments::Action>("action");
  QTest::addColumn<QByteArray>("file");  // relative to the test's folder
  using Action = ProgramArguments::Action;
  QTest::newRow("none") << QByteArrayList{} << Action::kOpen << QByteArray();
  QTest::newRow("a file") << QByteArrayList{"clip.flv"} << Action::kOpen << QByteArray("clip.flv");
  QTest::newRow("a file named like an option")
      << QByteArrayList{"--", "-x.flv"} << Action::kOpen << QByteArray("-x.flv");
  QTest::newRow("a path with steps")
      << QByteArrayList{"./sub/../clip.flv"} << Action::kOpen << QByteArray("clip.flv");
  // Old archives: a Latin-1 name ("caf\xE9") is no UTF-8; its bytes are kept as they are.
  QTest::newRow("a Latin-1 name") << QByteArrayList{"caf\xE9.flv"} << Action::kOpen
                                  << QByteArray("caf\xE9.flv");
  QTest::newRow("Qt's own options")
      << QByteArrayList{"-platform", "offscreen", "--style=fusion", "-reverse", "clip.flv"}
      << Action::kOpen << QByteArray("clip.flv");
  QTest::newRow("help") << QByteArrayList{"-h"} << Action::kHelp << QByteArray();
  QTest::newRow("help wins") << QByteArrayList{"--bogus", "clip.flv", "--help"} << Action::kHelp
                             << QByteArray();
  QTest::newRow("version") << QByteArrayList{"--version"} << Action::kVersion << QByteArray();
  QTest::newRow("unknown option") << QByteArrayList{"--bogus"} << Action::kUsageError
                                  << QByteArray();
  QTest::newRow("two files") << QByteArrayList{"clip.flv", "clip.flv"} << Action::kUsageError
                             << QByteArray();
  QTest::newRow("missing file") << QByteArrayList{"gone.flv"} << Action::kUsageError
                                << QByteArray();
  QTest::newRow("a folder") << QByteArrayList{"."} << Action::kUsageError << QByteArray();
}

void StartWindowTest::programArguments() {
  QFETCH(QByteArrayList, arguments);
  QFETCH(ProgramArguments::Action, action);
  QFETCH(QByteArray, file);
  QTemporaryDir dir;
  const QByteArray folder = QFile::encodeName(dir.path());
  QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
  for (const QByteArray name : {"clip.flv", "-x.flv", "caf\xE9.flv"}) {
    const std::string path = (folder + '/' + name).toStdString();
    std::FILE* created = std::fopen(path.c_str(), "w");  // by bytes: QFile cannot name it
    QVERIFY(created != nullptr);
    std::fclose(created);
  }
  const ProgramArguments parsed = tunelift::ui::ParseProgramArguments(arguments, folder);
  QCOMPARE(parsed.action, action);
  QCOMPARE(parsed.file, file.isEmpty() ? QByteArray() : folder + '/' + file);
  QCOMPARE(parsed.error.isEmpty(), action != ProgramArguments::Action::kUsageError);
}

// --help, --version and usage errors print and end before any window system is opened; a usage
// error ends with status 2.
void StartWindowTest::helpAndVersionNeedNoDisplay() {
  const auto run = [](const QStringList& arguments, bool display, QByteArray* out) {
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
      environment.remove(QString::fromLatin1(name));
    }
    if (display) {
      environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(TUNELIFT_PROGRAM_PATH), arguments);
    if (!program.waitForFinished(20000)) {
      return -1;
    }
    *out = program.readAllStandardOutput() + program.readAllStandardError();
    return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
  };
  QByteArray out;
  QCOMPARE(run({"--help"}, false, &out), 0);
  QVERIFY2(out.startsWith("Usage: tunelift [FILE]\n"), out.constData());
  QCOMPARE(run({"--version"}, false, &out), 0);
  QCOMPARE(out, QByteArray("tunelift " TUNELIFT_VERSION "\n"));
  // Usage errors too, on standard error alone: there is no display to show a box on (none, or
  // one that draws nowhere).
  for (const bool display : {false, true}) {
    QCOMPARE(run({"/nonexistent/clip.flv"}, display, &out), 2);
    QVERIFY2(out.contains("/nonexistent/clip.flv is not an existing file"), out.constData());
    QCOMPARE(run({"--bogus"}, display, &out), 2);
    QCOMPARE(out, QByteArray("tunelift: unknown option --bogus\nTry 'tunelift --help'.\n"));
  }
}

QTEST_MAIN(StartWindowTest)
#include "StartWindowTest.moc"

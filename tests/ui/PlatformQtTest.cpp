// The Qt side of the platform layer: message boxes, the two dialogs' results and the folder the
// file dialog remembers, the button control, fonts for each screen density, twips and the
// centring of a framed window.
#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <memory>

#include "platform/qt/ButtonControl.h"
#include "platform/qt/Fonts.h"
#include "platform/qt/MessageBoxes.h"
#include "platform/qt/Translations.h"
#include "platform/qt/Twips.h"
#include "platform/qt/WindowPlacement.h"
#include "tests/ui/ScriptedPlatform.h"

using tunelift::Message;
using tunelift::MessageAnswer;
using tunelift::MessageButtons;
using tunelift::MessageIcon;
namespace qt = tunelift::platform::qt;

// These declarations let the data-driven tests below hold these enum and flag types in QTest
// columns and read them back with QFETCH.
Q_DECLARE_METATYPE(MessageIcon)
Q_DECLARE_METATYPE(MessageButtons)
Q_DECLARE_METATYPE(QMessageBox::Icon)
Q_DECLARE_METATYPE(QMessageBox::StandardButtons)

namespace {

// Presses `button` on the next modal box to come up, or closes it with Escape when `button` is
// NoButton.
void AnswerNextBox(QMessageBox::StandardButton button) {
  // The zero timer fires only once an event loop runs, which is the modal box's own loop, so the
  // caller must arm this before the call that shows the box and blocks.
  QTimer::singleShot(0, [button] {
    // The box just shown is the active modal widget; a failed QVERIFY here only leaves the lambda,
    // and the test is still marked failed.
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    QVERIFY(box != nullptr);
    if (button == QMessageBox::NoButton) {
      // Escape on a Yes/No box is expected to come back as No, as the "escape is no" row checks.
      QTest::keyClick(box, Qt::Key_Escape);
    } else {
      // The row's button must be one of the box's standard buttons for this lookup to find it.
      box->button(button)->click();
    }
  });
}

}  // namespace

// Every private slot runs against real Qt widgets, except where a scripted dialog or message box
// object, alive for its block, takes the calls instead.
class PlatformQtTest : public QObject {
  Q_OBJECT

 public:
  // The user's settings go to a folder of the test's own.
  static void initMain() {
    // The static temporary folder outlives every test and is removed at exit; QTEST_MAIN calls
    // initMain before the application exists, so the settings go there from the start.
    static QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
  }

 private slots:
  // Each row maps one of the program's icons and button sets to what the Qt box must show; the
  // exclamation icon becomes Qt's Warning, and Yes is the default of a Yes/No box.
  void messageBoxLooksAsAsked_data() {
    QTest::addColumn<MessageIcon>("icon");
    QTest::addColumn<MessageButtons>("buttons");
    QTest::addColumn<QMessageBox::Icon>("qtIcon");
    QTest::addColumn<QMessageBox::StandardButtons>("qtButtons");
    QTest::addColumn<QMessageBox::StandardButton>("defaultButton");
    QTest::newRow("error") << MessageIcon::kCritical << MessageButtons::kOk << QMessageBox::Critical
                           << QMessageBox::StandardButtons(QMessageBox::Ok) << QMessageBox::Ok;
    QTest::newRow("question") << MessageIcon::kExclamation << MessageButtons::kYesNo
                              << QMessageBox::Warning
                              << QMessageBox::StandardButtons(QMessageBox::Yes | QMessageBox::No)
                              << QMessageBox::Yes;
    QTest::newRow("information") << MessageIcon::kInformation << MessageButtons::kOk
                                 << QMessageBox::Information
                                 << QMessageBox::StandardButtons(QMessageBox::Ok)
                                 << QMessageBox::Ok;
  }

  void messageBoxLooksAsAsked() {
    QFETCH(MessageIcon, icon);
    QFETCH(MessageButtons, buttons);
    QFETCH(QMessageBox::Icon, qtIcon);
    QFETCH(QMessageBox::StandardButtons, qtButtons);
    QFETCH(QMessageBox::StandardButton, defaultButton);
    // A path with markup characters stays plain text; CR LF is one line break.
    const Message message{"The MP3 file /tmp/<b>a</b>/audio.mp3 exists.\r\nOverwrite?", "Warning",
                          icon, buttons};
    const auto box = qt::MakeMessageBox(nullptr, message);
    QCOMPARE(box->windowTitle(), QStringLiteral("Warning"));
    // The CR LF pair is expected to come out as a single newline, and the markup is kept as
    // written.
    QCOMPARE(box->text(),
             QStringLiteral("The MP3 file /tmp/<b>a</b>/audio.mp3 exists.\nOverwrite?"));
    QCOMPARE(box->textFormat(), Qt::PlainText);
    QCOMPARE(box->icon(), qtIcon);
    QCOMPARE(box->standardButtons(), qtButtons);
    // This compares button pointers: the default must be the very button object that the row
    // names.
    QCOMPARE(box->defaultButton(), box->button(defaultButton));
  }

  // A question can name its buttons itself (in the language of its text); otherwise they are
  // Qt's own.
  void questionButtonsTakeTheirCaptions() {
    Message question{"q", "Warning", MessageIcon::kExclamation, MessageButtons::kYesNo};
    const auto plain = qt::MakeMessageBox(nullptr, question);
    // With no captions given, Yes still shows some text, which is Qt's own.
    QVERIFY(!plain->button(QMessageBox::Yes)->text().isEmpty());
    question.yesCaption = "&Sí";
    question.noCaption = "&Não";
    const auto named = qt::MakeMessageBox(nullptr, question);
    QCOMPARE(named->button(QMessageBox::Yes)->text(), QString::fromUtf8("&Sí"));
    QCOMPARE(named->button(QMessageBox::No)->text(), QString::fromUtf8("&Não"));
    // Setting captions does not change which button is the default.
    QCOMPARE(named->defaultButton(), named->button(QMessageBox::Yes));
  }

  void messageBoxAnswers_data() {
    QTest::addColumn<MessageButtons>("buttons");
    QTest::addColumn<QMessageBox::StandardButton>("pressed");
    QTest::addColumn<MessageAnswer>("answer");
    QTest::newRow("ok") << MessageButtons::kOk << QMessageBox::Ok << MessageAnswer::kOk;
    QTest::newRow("yes") << MessageButtons::kYesNo << QMessageBox::Yes << MessageAnswer::kYes;
    QTest::newRow("no") << MessageButtons::kYesNo << QMessageBox::No << MessageAnswer::kNo;
    // NoButton makes AnswerNextBox press Escape instead of clicking a button.
    QTest::newRow("escape is no") << MessageButtons::kYesNo << QMessageBox::NoButton
                                  << MessageAnswer::kNo;
  }

  void messageBoxAnswers() {
    QFETCH(MessageButtons, buttons);
    QFETCH(QMessageBox::StandardButton, pressed);
    QFETCH(MessageAnswer, answer);
    AnswerNextBox(pressed);
    // Show blocks in a real Qt box until the answer armed just above arrives.
    qt::QtMessageBoxes real;
    QCOMPARE(real.Show(nullptr, {"text", "Error", MessageIcon::kCritical, buttons}), answer);
  }

  void messageBoxSeamIsReplaceable() {
    {
      // While scripted lives, ShowMessageBox reaches it and records the message instead of showing
      // a box; it answers the Yes/No question from its answers queue.
      tunelift::testing::ScriptedMessageBoxes scripted;
      scripted.answers = {MessageAnswer::kYes};
      QCOMPARE(qt::ShowMessageBox(
                   nullptr, {"q", "Warning", MessageIcon::kExclamation, MessageButtons::kYesNo}),
               MessageAnswer::kYes);
      QCOMPARE(scripted.messages.size(), std::size_t{1});
    }
    // Once the scripted object is gone, the current boxes are the Qt ones again.
    QVERIFY(dynamic_cast<qt::QtMessageBoxes*>(&qt::CurrentMessageBoxes()) != nullptr);
  }

  // A trailing separator is added only when one is missing, so the root stays "/", and a cancel
  // (empty text) stays empty.
  void folderDialogEndsWithOneSeparator_data() {
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("expected");
    QTest::newRow("folder") << "/home/ana/Music"
                            << "/home/ana/Music/";
    QTest::newRow("root") << "/"
                          << "/";
    QTest::newRow("already ends with one") << "/media/usb/"
                                           << "/media/usb/";
    QTest::newRow("cancelled") << ""
                               << "";
  }

  void folderDialogEndsWithOneSeparator() {
    QFETCH(QString, chosen);
    QFETCH(QString, expected);
    tunelift::testing::ScriptedFileDialogs dialogs;
    dialogs.folders = {chosen};
    QCOMPARE(qt::ShowFolderDialog(nullptr), expected);
    // Each call of ShowFolderDialog asks the dialog exactly once.
    QCOMPARE(dialogs.folderCalls, 1);
  }

  void openFileDialogPassesThePathOn() {
    tunelift::testing::ScriptedFileDialogs dialogs;
    // The second answer is an empty text, which stands for a cancel and is passed on unchanged.
    dialogs.files = {QStringLiteral("/v/clip one.flv"), QString()};
    QCOMPARE(qt::ShowOpenFileDialog(nullptr), QStringLiteral("/v/clip one.flv"));
    QCOMPARE(qt::ShowOpenFileDialog(nullptr), QString());
  }

  // The folder of the file last chosen is where the dialog opens next, also in a program started
  // later: it is in the settings file.
  void fileDialogOpensInTheFolderUsedLast() {
    // Four calls but three answers: the fourth finds the queue empty and gets an empty text, a
    // cancel. The start folders follow: call 1 opens where clip.flv was, call 2 opens there too
    // because the cancel kept it, and call 3 opens in /media/usb.
    tunelift::testing::ScriptedFileDialogs dialogs;
    dialogs.files = {QStringLiteral("/home/ana/Videos/clip.flv"), QString(),
                     QStringLiteral("/media/usb/old.flv")};
    QCOMPARE(qt::ShowOpenFileDialog(nullptr), QStringLiteral("/home/ana/Videos/clip.flv"));
    QCOMPARE(qt::ShowOpenFileDialog(nullptr), QString());  // cancelled: nothing changes
    qt::ShowOpenFileDialog(nullptr);
    qt::ShowOpenFileDialog(nullptr);
    // The first call opens wherever an earlier test left it.
    QCOMPARE(dialogs.startFolders.size(), std::size_t{4});
    QCOMPARE(dialogs.startFolders[1], QStringLiteral("/home/ana/Videos"));
    QCOMPARE(dialogs.startFolders[2], QStringLiteral("/home/ana/Videos"));
    QCOMPARE(dialogs.startFolders[3], QStringLiteral("/media/usb"));
    // The file lies under the folder that initMain set, so the last folder is really written to
    // disk.
    QFile settings(qEnvironmentVariable("XDG_CONFIG_HOME") +
                   QStringLiteral("/Tunelift/Tunelift.conf"));
    QVERIFY(settings.open(QIODevice::ReadOnly));
    QVERIFY(settings.readAll().contains("/media/usb"));
  }

  void twipsArePixelsTimesFifteen() {
    // Each value is divided by 15. For example 480/15 = 32, 3360/15 = 224, 8535/15 = 569 and
    // 255/15 = 17.
    QCOMPARE(qt::TwipsRect(480, 3360, 8535, 255), QRect(32, 224, 569, 17));
    QCOMPARE(qt::TwipsSize(9315, 4515), QSize(621, 301));
  }

  void buttonControlLook() {
    qt::ButtonControl button(QStringLiteral("Cerrar"));
    QCOMPARE(button.palette().color(QPalette::Button), QColor(0xE3, 0xE3, 0xE3));
    QCOMPARE(button.font().family(), QStringLiteral("Tahoma"));
    QCOMPARE(button.font().pointSizeF(), 8.25);
    // The button is neither auto-default nor default, so Enter reaches it only when it has the
    // focus, as the next test checks.
    QVERIFY(!button.autoDefault());
    QVERIFY(!button.isDefault());
  }

  // Enter on the focused button clicks it, in any window (not only a dialog's default button).
  void buttonControlTakesEnterWhenFocused() {
    QWidget window;
    qt::ButtonControl button(QStringLiteral("Cerrar"), &window);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    button.setFocus();
    int clicks = 0;
    connect(&button, &QPushButton::clicked, [&] { ++clicks; });
    QTest::keyClick(&button, Qt::Key_Return);
    QTest::keyClick(&button, Qt::Key_Enter, Qt::KeypadModifier);
    QTest::keyClick(&button, Qt::Key_Space);
    // Return, keypad Enter and Space each give one click.
    QCOMPARE(clicks, 3);
    QTest::keyClick(&button, Qt::Key_Return, Qt::ControlModifier);
    // Return with Control held is ignored.
    QCOMPARE(clicks, 3);
  }

  // Qt's standard buttons speak the user's language, as the platform's own would.
  void qtTextsFollowTheLocale_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("yes");
    QTest::newRow("Spanish") << "es_ES" << QString::fromUtf8("&Sí");
    QTest::newRow("Brazilian Portuguese") << "pt_BR"
                                          << "&Sim";
    QTest::newRow("English") << "en_GB"
                             << "&Yes";
  }
  void qtTextsFollowTheLocale() {
    QFETCH(QString, locale);
    QFETCH(QString, yes);
    // The row is skipped when Qt reports no translations folder or the folder lacks the Spanish
    // catalogue.
    if (QLibraryInfo::path(QLibraryInfo::TranslationsPath).isEmpty() ||
        !QFileInfo::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) +
                           QStringLiteral("/qtbase_es.qm"))) {
      QSKIP("Qt's translations are not installed (qt6-translations-l10n)");
    }
    // English may need no catalogue, so a null result is accepted only for an "en" locale; the
    // unique_ptr frees the catalogue when the row ends.
    std::unique_ptr<QTranslator> catalog(qt::InstallQtTranslations(QLocale(locale)));
    QVERIFY(catalog != nullptr || locale.startsWith(QLatin1String("en")));
    const auto box = qt::MakeMessageBox(
        nullptr, {"q", "Warning", MessageIcon::kExclamation, MessageButtons::kYesNo});
    QCOMPARE(box->button(QMessageBox::Yes)->text(), yes);
  }

  void fontsResolve() {
    // Verdana is always drawn with DejaVu Sans.
    QCOMPARE(QFontInfo(qt::MakeFont(qt::kVerdana)).family(), QStringLiteral("DejaVu Sans"));
    const QString wine = QString::fromLatin1(qt::kWineFontFolder);
    // The check on Verdana above runs even without the Wine fonts; only the Tahoma and MS Sans
    // Serif checks need them.
    if (!QFileInfo::exists(wine + QStringLiteral("/tahoma.ttf"))) {
      QSKIP("the Wine fonts are not installed");
    }
    QCOMPARE(QFontInfo(qt::MakeFont(qt::kTahoma)).family(), QStringLiteral("Tahoma"));
    QCOMPARE(QFontInfo(qt::DefaultWindowFont()).family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(qt::InstallFonts(), 0);  // already registered
  }

  // Which face draws a font on a screen: the bitmap MS Sans Serif only at its one size at 1x,
  // Tahoma in its place elsewhere; bold MS Sans Serif overstruck; other fonts as asked.
  void fontForTheScreen_data() {
    QTest::addColumn<QString>("family");
    QTest::addColumn<double>("points");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<double>("ratio");
    QTest::addColumn<QString>("face");
    QTest::addColumn<bool>("overstrike");
    const QString ms = QString::fromLatin1(qt::kMsSansSerif);
    const QString tahoma = QString::fromLatin1(qt::kTahoma);
    QTest::newRow("MS Sans Serif 8.25 at 1x") << ms << 8.25 << false << 1.0 << ms << false;
    QTest::newRow("bold at 1x") << ms << 8.25 << true << 1.0 << ms << true;
    QTest::newRow("at 1.25x") << ms << 8.25 << false << 1.25 << tahoma << false;
    QTest::newRow("bold at 2x") << ms << 8.25 << true << 2.0 << tahoma << true;
    // Twelve points is not the bitmap's one size, so Tahoma draws it even at 1x, and bold is still
    // overstruck.
    QTest::newRow("12 points at 1x") << ms << 12.0 << true << 1.0 << tahoma << true;
    // Tahoma is never replaced, and without bold it is not overstruck.
    QTest::newRow("Tahoma at 2x") << tahoma << 8.25 << false << 2.0 << tahoma << false;
  }
  void fontForTheScreen() {
    QFETCH(QString, family);
    QFETCH(double, points);
    QFETCH(bool, bold);
    QFETCH(double, ratio);
    QFETCH(QString, face);
    QFETCH(bool, overstrike);
    // This row set needs the MS Sans Serif file itself, not just Tahoma.
    if (!QFileInfo::exists(QString::fromLatin1(qt::kWineFontFolder) + "/ms_sans_serif.ttf")) {
      QSKIP("the Wine fonts are not installed");
    }
    const qt::ScreenFont chosen =
        qt::ScreenFontFor(qt::MakeFont(qPrintable(family), points, bold), ratio);
    QCOMPARE(chosen.font.family(), face);
    QCOMPARE(chosen.overstrike, overstrike);
    QVERIFY(!chosen.font.bold());  // neither face has a bold that shows
  }

  // The frame's centre on the target's centre, for frames with and without borders.
  void centredFramePlacement_data() {
    QTest::addColumn<QRect>("target");
    QTest::addColumn<QSize>("client");
    QTest::addColumn<QMargins>("margins");
    QTest::addColumn<QPoint>("frameTopLeft");
    QTest::newRow("no window manager")
        << QRect(513, 339, 573, 321) << QSize(561, 329) << QMargins() << QPoint(519, 335);
    // The expected point follows from the target centre (799.5, 500) and a frame of 561+1+1 by
    // 329+20+1, that is 563 by 350: it gives (799.5 - 281.5, 500 - 175) = (518, 325).
    QTest::newRow("title bar and borders") << QRect(512, 329, 575, 342) << QSize(561, 329)
                                           << QMargins(1, 20, 1, 1) << QPoint(518, 325);
    // Here the centre is (640, 512) and the frame is 629 by 335, which gives 325.5 and 344.5; the
    // expected values take the lower pixel.
    QTest::newRow("screen") << QRect(0, 0, 1280, 1024) << QSize(621, 301) << QMargins(4, 30, 4, 4)
                            << QPoint(325, 344);
  }
  void centredFramePlacement() {
    QFETCH(QRect, target);
    QFETCH(QSize, client);
    QFETCH(QMargins, margins);
    QFETCH(QPoint, frameTopLeft);
    QCOMPARE(qt::CentredFrameTopLeft(target, client, margins), frameTopLeft);
  }

  void missingFontFolderIsSilent() {
    // A folder that does not exist registers nothing and reports no error.
    QCOMPARE(qt::InstallFonts(QStringLiteral("/nonexistent/fonts")), 0);
    QFont font = qt::MakeFont("No Such Face");
    // An unknown family still resolves to some installed face.
    QVERIFY(!QFontInfo(font).family().isEmpty());
  }
};

// QTEST_MAIN creates the application after initMain and runs each private slot, with every data
// row of a slot in turn.
QTEST_MAIN(PlatformQtTest)
#include "PlatformQtTest.moc"

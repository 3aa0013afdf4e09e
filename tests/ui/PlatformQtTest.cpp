// The Qt side of the platform layer: message boxes, the two dialogs' results, the button
// control, fonts and twips.
#include <QAbstractButton>
#include <QApplication>
#include <QFileInfo>
#include <QFontInfo>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include "platform/qt/ButtonControl.h"
#include "platform/qt/Fonts.h"
#include "platform/qt/MessageBoxes.h"
#include "platform/qt/Twips.h"
#include "tests/ui/ScriptedPlatform.h"

using tunelift::Message;
using tunelift::MessageAnswer;
using tunelift::MessageButtons;
using tunelift::MessageIcon;
namespace qt = tunelift::platform::qt;

Q_DECLARE_METATYPE(MessageIcon)
Q_DECLARE_METATYPE(MessageButtons)
Q_DECLARE_METATYPE(QMessageBox::Icon)
Q_DECLARE_METATYPE(QMessageBox::StandardButtons)

namespace {

// Presses `button` on the next modal box to come up, or closes it with Escape when `button` is
// NoButton.
void AnswerNextBox(QMessageBox::StandardButton button) {
  QTimer::singleShot(0, [button] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    QVERIFY(box != nullptr);
    if (button == QMessageBox::NoButton) {
      QTest::keyClick(box, Qt::Key_Escape);
    } else {
      box->button(button)->click();
    }
  });
}

}  // namespace

class PlatformQtTest : public QObject {
  Q_OBJECT

 private slots:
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
    QCOMPARE(box->text(),
             QStringLiteral("The MP3 file /tmp/<b>a</b>/audio.mp3 exists.\nOverwrite?"));
    QCOMPARE(box->textFormat(), Qt::PlainText);
    QCOMPARE(box->icon(), qtIcon);
    QCOMPARE(box->standardButtons(), qtButtons);
    QCOMPARE(box->defaultButton(), box->button(defaultButton));
  }

  void messageBoxAnswers_data() {
    QTest::addColumn<MessageButtons>("buttons");
    QTest::addColumn<QMessageBox::StandardButton>("pressed");
    QTest::addColumn<MessageAnswer>("answer");
    QTest::newRow("ok") << MessageButtons::kOk << QMessageBox::Ok << MessageAnswer::kOk;
    QTest::newRow("yes") << MessageButtons::kYesNo << QMessageBox::Yes << MessageAnswer::kYes;
    QTest::newRow("no") << MessageButtons::kYesNo << QMessageBox::No << MessageAnswer::kNo;
    QTest::newRow("escape is no") << MessageButtons::kYesNo << QMessageBox::NoButton
                                  << MessageAnswer::kNo;
  }

  void messageBoxAnswers() {
    QFETCH(MessageButtons, buttons);
    QFETCH(QMessageBox::StandardButton, pressed);
    QFETCH(MessageAnswer, answer);
    AnswerNextBox(pressed);
    qt::QtMessageBoxes real;
    QCOMPARE(real.Show(nullptr, {"text", "Error", MessageIcon::kCritical, buttons}), answer);
  }

  void messageBoxSeamIsReplaceable() {
    {
      tunelift::testing::ScriptedMessageBoxes scripted;
      scripted.answers = {MessageAnswer::kYes};
      QCOMPARE(qt::ShowMessageBox(
                   nullptr, {"q", "Warning", MessageIcon::kExclamation, MessageButtons::kYesNo}),
               MessageAnswer::kYes);
      QCOMPARE(scripted.messages.size(), std::size_t{1});
    }
    QVERIFY(dynamic_cast<qt::QtMessageBoxes*>(&qt::CurrentMessageBoxes()) != nullptr);
  }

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
    QCOMPARE(dialogs.folderCalls, 1);
  }

  void openFileDialogPassesThePathOn() {
    tunelift::testing::ScriptedFileDialogs dialogs;
    dialogs.files = {QStringLiteral("/v/clip one.flv"), QString()};
    QCOMPARE(qt::ShowOpenFileDialog(nullptr), QStringLiteral("/v/clip one.flv"));
    QCOMPARE(qt::ShowOpenFileDialog(nullptr), QString());
  }

  void twipsArePixelsTimesFifteen() {
    QCOMPARE(qt::TwipsRect(480, 3360, 8535, 255), QRect(32, 224, 569, 17));
    QCOMPARE(qt::TwipsSize(9315, 4515), QSize(621, 301));
  }

  void buttonControlLook() {
    qt::ButtonControl button(QStringLiteral("Cerrar"));
    QCOMPARE(button.palette().color(QPalette::Button), QColor(0xE3, 0xE3, 0xE3));
    QCOMPARE(button.font().family(), QStringLiteral("Tahoma"));
    QCOMPARE(button.font().pointSizeF(), 8.25);
    QVERIFY(!button.autoDefault());
    QVERIFY(!button.isDefault());
  }

  void fontsResolve() {
    // Verdana is always drawn with DejaVu Sans.
    QCOMPARE(QFontInfo(qt::MakeFont(qt::kVerdana)).family(), QStringLiteral("DejaVu Sans"));
    const QString wine = QString::fromLatin1(qt::kWineFontFolder);
    if (!QFileInfo::exists(wine + QStringLiteral("/tahoma.ttf"))) {
      QSKIP("the Wine fonts are not installed");
    }
    QCOMPARE(QFontInfo(qt::MakeFont(qt::kTahoma)).family(), QStringLiteral("Tahoma"));
    QCOMPARE(QFontInfo(qt::DefaultWindowFont()).family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(qt::InstallFonts(), 0);  // already registered
  }

  void missingFontFolderIsSilent() {
    QCOMPARE(qt::InstallFonts(QStringLiteral("/nonexistent/fonts")), 0);
    QFont font = qt::MakeFont("No Such Face");
    QVERIFY(!QFontInfo(font).family().isEmpty());
  }
};

QTEST_MAIN(PlatformQtTest)
#include "PlatformQtTest.moc"

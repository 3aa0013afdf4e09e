// The extractor window driven as a user would: clicks, keys, scripted dialogs and answers.
#include <sys/stat.h>

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QWindow>
#include <cmath>
#include <csignal>
#include <functional>
#include <memory>

#include "engine/RunContext.h"
#include "engine/StartCommand.h"
#include "platform/Interruption.h"
#include "platform/MemoryFileSystem.h"
#include "platform/qt/ScreenFonts.h"
#include "tests/support/FlvBuilder.h"
#include "tests/support/RecordingView.h"
#include "tests/support/Workspace.h"
#include "tests/ui/ScriptedPlatform.h"
#include "tests/video/VideoFiles.h"
#include "ui/controls/ProgressBar.h"
#include "ui/controls/PropertyBag.h"
#include "ui/frmMain.h"

using tunelift::Message;
using tunelift::MessageAnswer;
using tunelift::MessageButtons;
using tunelift::MessageIcon;
using tunelift::assets::Language;
using tunelift::testing::Bytes;
using tunelift::testing::Concat;
using tunelift::testing::Counting;
using tunelift::testing::FlvBuilder;
using tunelift::testing::ScriptedFileDialogs;
using tunelift::testing::ScriptedMessageBoxes;
using tunelift::ui::frmMain;
using tunelift::ui::ProgressBar;

Q_DECLARE_METATYPE(Language)

namespace {

constexpr char kInput[] = "/in/clip.flv";
constexpr char kFolder[] = "/out/";
constexpr std::uint8_t kMp3Stereo44k16 = 0x2F;

// `tags` MP3 audio tags of 100 payload bytes each; header flags 4 (audio only).
Bytes AudioFlv(int tags) {
  FlvBuilder flv(4);
  for (int i = 0; i < tags; ++i) {
    flv.Audio(i * 26, Concat({kMp3Stereo44k16}, Counting(100, static_cast<std::uint8_t>(i))));
  }
  return flv.bytes();
}

// The payloads that audio.mp3 must hold for AudioFlv(tags).
Bytes AudioPayloads(int tags) {
  Bytes all;
  for (int i = 0; i < tags; ++i) {
    const Bytes payload = Counting(100, static_cast<std::uint8_t>(i));
    all.insert(all.end(), payload.begin(), payload.end());
  }
  return all;
}

// `pairs` H.263 video tags (a key frame every tenth) each followed by an MP3 audio tag.
Bytes AvFlv(int pairs) {
  FlvBuilder flv;
  for (int i = 0; i < pairs; ++i) {
    using tunelift::testing::FrameByte;
    flv.Video(i * 40, tunelift::testing::H263Body(FrameByte(i % 10 == 0 ? 1 : 2, 2), 3, 0, 0,
                                                  300 + static_cast<std::size_t>(i % 7)));
    flv.Audio(i * 40 + 5, Concat({kMp3Stereo44k16}, Counting(100, static_cast<std::uint8_t>(i))));
  }
  return flv.bytes();
}

// Where the first `tags` tags of `flv` end, the size field after the last one included.
std::size_t EndOfTags(const Bytes& flv, int tags) {
  std::size_t at = 13;
  for (int i = 0; i < tags && at + 11 <= flv.size(); ++i) {
    at += 11 + (std::size_t{flv[at + 1]} << 16 | std::size_t{flv[at + 2]} << 8 | flv[at + 3]) + 4;
  }
  return at;
}

// The three files of a whole run of the engine over `flv` with every section ticked, as a file
// that ends there gives them.
std::vector<Bytes> WholeRunFiles(const Bytes& flv) {
  tunelift::platform::MemoryFileSystem files;
  files.AddFolder("/in/");
  files.AddFolder(kFolder);
  files.PutFile(kInput, flv);
  tunelift::testing::RecordingView view;
  view.inputFile = kInput;
  view.folder = kFolder;
  view.Tick(tunelift::CheckBox::kVideo);
  view.Tick(tunelift::CheckBox::kTimeStamps);
  {
    tunelift::RunContext run(view, files);
    run.pumpInterval = std::chrono::milliseconds(0);
    if (tunelift::RunStartCommand(run) != tunelift::StartOutcome::kCompleted) {
      qWarning("the whole run did not complete");
    }
  }
  std::vector<Bytes> all;
  for (const char* name : {"audio.mp3", "video.avi", "timestamps.txt"}) {
    all.push_back(files.Contents(kFolder + std::string(name)));
  }
  return all;
}

// The progress display after `position` bytes of `size`.
QString ProgressText(std::size_t position) {
  return QStringLiteral(" Procesando... %1KB")
      .arg(std::nearbyint(static_cast<double>(position) / 1024));
}
int Percent(std::size_t position, std::size_t size) {
  return static_cast<int>(
      std::nearbyint(static_cast<double>(position) * 100 / static_cast<double>(size)));
}

const Message kInterruptedMessage{
    "The extraction was interrupted.\r\nThe extracted files hold only the tags read before the "
    "interruption.",
    "Warning", MessageIcon::kExclamation, MessageButtons::kOk};

// WCAG's contrast ratio of two colours.
double Contrast(const QColor& a, const QColor& b) {
  const auto luminance = [](const QColor& c) {
    const auto linear = [](double v) {
      return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
  };
  const double la = luminance(a);
  const double lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool DragAndDrop(QWidget* window, QMimeData& data);

// Drags `urls` onto `window` and drops them there; returns whether the window took the drag.
bool DragAndDrop(QWidget* window, const QList<QUrl>& urls) {
  QMimeData data;
  data.setUrls(urls);
  return DragAndDrop(window, data);
}

// The same with the data as a file manager offers it.
bool DragAndDrop(QWidget* window, QMimeData& data) {
  const QPoint spot(window->width() / 2, window->height() / 2);
  QDragEnterEvent enter(spot, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  enter.setAccepted(false);
  QApplication::sendEvent(window, &enter);
  QDropEvent drop(QPointF(spot), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  drop.setAccepted(false);
  QApplication::sendEvent(window, &drop);
  return enter.isAccepted() && drop.isAccepted();
}

// A file made by its name's bytes (Qt's own file classes cannot name one that is not UTF-8).
void MakeFile(const QByteArray& path, const Bytes& content) {
  tunelift::testing::WriteFileBytes(path.toStdString(), content);
}

// Runs `action` at the first moment the window lets events run, which is inside a run once
// Start has been clicked.
void DuringRun(std::function<void()> action) {
  QTimer::singleShot(0, std::move(action));
}

// The window's runs read and write the operating system's files until a test switches them to
// files in memory (before any run).
class SwitchableFiles final : public tunelift::platform::FileSystem {
 public:
  using FileHandle = tunelift::platform::FileHandle;
  using CreateMode = tunelift::platform::CreateMode;

  FileHandle OpenForReading(const std::string& path, int* error) override {
    return target->OpenForReading(path, error);
  }
  FileHandle Create(const std::string& path, CreateMode mode, int* error) override {
    return target->Create(path, mode, error);
  }
  FileHandle CreateTemporary(const std::string& folder, int* error) override {
    return target->CreateTemporary(folder, error);
  }
  FileHandle CreateUnique(const std::string& pattern, std::string* path, int* error) override {
    return target->CreateUnique(pattern, path, error);
  }
  tunelift::platform::PathKind Kind(const std::string& path) override { return target->Kind(path); }
  bool Rename(const std::string& from, const std::string& to, bool replace, int* error) override {
    return target->Rename(from, to, replace, error);
  }
  bool Remove(const std::string& path) override { return target->Remove(path); }
  std::int64_t Read(FileHandle handle, std::uint8_t* data, std::size_t size) override {
    return target->Read(handle, data, size);
  }
  std::size_t Write(FileHandle handle, const std::uint8_t* data, std::size_t size) override {
    return target->Write(handle, data, size);
  }
  bool Seek(FileHandle handle, std::int64_t offset) override {
    return target->Seek(handle, offset);
  }
  std::int64_t Size(FileHandle handle) override { return target->Size(handle); }
  bool Close(FileHandle handle) override {
    if (onClose) {
      onClose();
    }
    return target->Close(handle);
  }
  bool IsSameFile(const std::string& path, FileHandle handle) override {
    return target->IsSameFile(path, handle);
  }

  tunelift::platform::FileSystem* target = &tunelift::platform::SystemFiles();
  std::function<void()> onClose;  // runs as each file is closed
};

}  // namespace

class frmMainTest : public QObject {
  Q_OBJECT

 private:
  template <typename T>
  T* Find(const char* name) const {
    T* widget = window_->findChild<T*>(QString::fromLatin1(name));
    if (widget == nullptr) {
      qFatal("no control %s", name);
    }
    return widget;
  }
  QString Caption(const char* name) const { return Find<QLabel>(name)->text(); }
  int Progress() const { return Find<ProgressBar>("progreso")->Value(); }
  void Click(const char* name) { QTest::mouseClick(Find<QPushButton>(name), Qt::LeftButton); }
  // Fills the path boxes with the Select and Browse commands.
  void Choose(const QString& file, const QString& folder) {
    dialogs_->files.push_back(file);
    Click("cmdSelect");
    dialogs_->folders.push_back(folder);
    Click("cmdBrowse");
  }
  void UseMemoryFiles() {
    files_ = std::make_unique<tunelift::platform::MemoryFileSystem>();
    files_->AddFolder("/in/");
    files_->AddFolder(kFolder);
    switchable_.target = files_.get();
  }
  void ShowAndActivate() {
    window_->show();
    QVERIFY(QTest::qWaitForWindowActive(window_));
  }

  QPointer<frmMain> window_;
  std::unique_ptr<ScriptedMessageBoxes> boxes_;
  std::unique_ptr<ScriptedFileDialogs> dialogs_;
  std::unique_ptr<tunelift::platform::MemoryFileSystem> files_;
  SwitchableFiles switchable_;

 private slots:
  void init() {
    boxes_ = std::make_unique<ScriptedMessageBoxes>();
    dialogs_ = std::make_unique<ScriptedFileDialogs>();
    switchable_.target = &tunelift::platform::SystemFiles();
    window_ = new frmMain(nullptr, switchable_);
    window_->Context().pumpInterval = std::chrono::milliseconds(0);
  }

  void cleanup() {
    delete window_;
    switchable_.target = &tunelift::platform::SystemFiles();
    switchable_.onClose = nullptr;
    files_.reset();
    dialogs_.reset();
    boxes_.reset();
  }

  void windowIsFixedCentredAndHasItsIcon() {
    QCOMPARE(window_->windowTitle(), QStringLiteral("Extractor de Audio"));
    QVERIFY(window_->isHidden());  // creation does not show it
    QCOMPARE(window_->size(), QSize(621, 301));
    QCOMPARE(window_->minimumSize(), window_->maximumSize());
    const Qt::WindowFlags flags = window_->windowFlags();
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(window_->testAttribute(Qt::WA_DeleteOnClose));
    QVERIFY(!window_->windowIcon().isNull());
    QVERIFY(!window_->windowIcon().availableSizes().isEmpty());

    ShowAndActivate();
    const QPoint screenCentre = window_->screen()->availableGeometry().center();
    QVERIFY((window_->frameGeometry().center() - screenCentre).manhattanLength() <= 2);
  }

  void controlsSitAtTheirPlaces_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("container");
    QTest::addColumn<QRect>("place");
    QTest::newRow("Label1") << "Label1"
                            << "frmMain" << QRect(32, 16, 353, 17);
    QTest::newRow("txtInputFile") << "txtInputFile"
                                  << "frmMain" << QRect(32, 32, 361, 19);
    QTest::newRow("txtFolder") << "txtFolder"
                               << "frmMain" << QRect(32, 78, 361, 19);
    QTest::newRow("cmdStart") << "cmdStart"
                              << "frmMain" << QRect(424, 128, 169, 49);
    QTest::newRow("lblAudioCodec") << "lblAudioCodec"
                                   << "frmMain" << QRect(104, 152, 177, 17);
    QTest::newRow("progreso") << "progreso"
                              << "frmMain" << QRect(32, 224, 569, 17);
    QTest::newRow("close") << "close"
                           << "frmMain" << QRect(472, 256, 121, 33);
    QTest::newRow("Frame1") << "Frame1"
                            << "frmMain" << QRect(24, 304, 265, 177);
    QTest::newRow("Frame2") << "Frame2"
                            << "frmMain" << QRect(296, 304, 265, 177);
    QTest::newRow("chkVideo") << "chkVideo"
                              << "Frame1" << QRect(8, 120, 65, 17);
    QTest::newRow("chkFlagAudio") << "chkFlagAudio"
                                  << "Frame2" << QRect(168, 16, 89, 13);
    // On the codec's line, 8 pixels further left, not on the line of "Frames:".
    QTest::newRow("lblVideoFrames") << "lblVideoFrames"
                                    << "Frame2" << QRect(72, 120, 177, 17);
  }

  void controlsSitAtTheirPlaces() {
    QFETCH(QString, name);
    QFETCH(QString, container);
    QFETCH(QRect, place);
    QWidget* control = window_->findChild<QWidget*>(name);
    QVERIFY(control != nullptr);
    QCOMPARE(control->parentWidget()->objectName(), container);
    QCOMPARE(control->geometry(), place);
  }

  void framesLieBelowTheClientArea() {
    ShowAndActivate();
    for (const char* name : {"Frame1", "Frame2"}) {
      auto* frame = Find<QGroupBox>(name);
      QVERIFY(frame->y() >= window_->height());
      QVERIFY(frame->visibleRegion().isEmpty());
    }
    QCOMPARE(Find<QGroupBox>("Frame2")->title(), QStringLiteral(" FLV Information "));
  }

  void initialCaptionsValuesAndLooks() {
    const std::pair<const char*, const char*> buttons[] = {
        {"cmdSelect", "Seleccione Video FLV ..."},
        {"cmdBrowse", "Guardar Audio En ..."},
        {"cmdStart", "Extraer Audio"},
        {"close", "Cerrar"}};
    for (const auto& [name, caption] : buttons) {
      QCOMPARE(Find<QPushButton>(name)->text(), QString::fromUtf8(caption));
      QCOMPARE(Find<QPushButton>(name)->palette().color(QPalette::Button), QColor(0xE3E3E3));
    }
    QCOMPARE(window_->closeButton(), Find<QPushButton>("close"));
    QCOMPARE(window_->Label1()->text(), QStringLiteral("1.- Archivo de video FLV:"));
    QCOMPARE(window_->Label4()->text(), QStringLiteral("2.- Guardar Audio En:"));
    QCOMPARE(Caption("Label3"), QStringLiteral("Flags: "));
    QVERIFY(Find<QCheckBox>("chkAudio")->isChecked());
    QVERIFY(!Find<QCheckBox>("chkVideo")->isChecked());
    QVERIFY(!Find<QCheckBox>("chkTimeStamps")->isChecked());
    QVERIFY(!Find<QLineEdit>("txtInputFile")->isEnabled());
    QVERIFY(Find<QLineEdit>("txtFolder")->text().isEmpty());
    QCOMPARE(Progress(), 0);
    QCOMPARE(Find<ProgressBar>("progreso")->TextStyle(), ProgressBar::kStylePercentage);
    QCOMPARE(Find<ProgressBar>("progreso")->TextEffectColor(), 16777215u);
    QCOMPARE(Find<ProgressBar>("progreso")->TextFont().family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(window_->font().family(), QStringLiteral("MS Sans Serif"));
    QVERIFY(tunelift::platform::qt::RequestedFont(Find<QLabel>("Label9")).bold());
    QCOMPARE(Find<QLabel>("lblAudioCodec")->font().family(), QStringLiteral("Verdana"));
    QVERIFY(!Find<QLabel>("Label1")->autoFillBackground());      // transparent
    QVERIFY(Find<QLabel>("lblTagTotal")->autoFillBackground());  // opaque, in Frame2
  }

  // The bar is stored with its caption, so that loading it does not fall back to its name.
  void progresoKeepsItsStoredText() {
    auto* bar = Find<ProgressBar>("progreso");
    QCOMPARE(bar->Text(), QStringLiteral("Tq4N ProgressBar"));
    tunelift::ui::PropertyBag saved;
    bar->SaveProperties(saved);
    ProgressBar copy;
    copy.setObjectName(QStringLiteral("copy"));
    copy.LoadProperties(saved);
    QCOMPARE(copy.Text(), QStringLiteral("Tq4N ProgressBar"));
  }

  // The chosen path stays disabled but reads as the platform draws disabled text: dark grey on
  // the face colour, 4.5:1 or better.
  void disabledPathBoxesAreReadable() {
    dialogs_->files = {QStringLiteral("/home/ana/Videos/clip.flv")};
    Click("cmdSelect");
    for (const char* name : {"txtInputFile", "txtFolder"}) {
      auto* box = Find<QLineEdit>(name);
      QVERIFY(!box->isEnabled());
      const QImage shot = box->grab().toImage();
      const QColor face = shot.pixelColor(shot.width() - 6, shot.height() / 2);
      QColor text = face;
      for (int y = 2; y < shot.height() - 2; ++y) {
        for (int x = 2; x < shot.width() / 2; ++x) {
          if (shot.pixelColor(x, y).lightness() < text.lightness()) {
            text = shot.pixelColor(x, y);
          }
        }
      }
      QVERIFY2(Contrast(text, face) >= 4.5,
               qPrintable(QStringLiteral("%1 on %2").arg(text.name(), face.name())));
    }
  }

  // A file dropped onto the window is chosen as the Select command chooses it.
  void droppedFileIsSelected() {
    QTemporaryDir dir;
    const QString flv = dir.filePath(QStringLiteral("clip one.flv"));
    QFile file(flv);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(window_->acceptDrops());
    QVERIFY(DragAndDrop(window_, {QUrl::fromLocalFile(flv)}));
    QCOMPARE(Find<QLineEdit>("txtInputFile")->text(), flv);
    QCOMPARE(Find<QLineEdit>("txtFolder")->text(), dir.path() + QLatin1Char('/'));
    QCOMPARE(dialogs_->fileCalls, 0);
  }

  // Old archives have names in Latin-1, which is not UTF-8: such a file, chosen by a drop (a file
  // manager percent-encodes the name byte by byte) or by the program's FILE argument, is kept as
  // its bytes from there to the engine, shown with replacement characters, and runs like any
  // other into its own folder, also a Latin-1 one.
  void latin1NameRunsLikeAnyOther_data() {
    QTest::addColumn<bool>("dropped");
    QTest::newRow("dropped") << true;
    QTest::newRow("FILE argument") << false;
  }
  void latin1NameRunsLikeAnyOther() {
    QFETCH(bool, dropped);
    const tunelift::testing::TempDir dir;  // removes names that are no UTF-8 too
    const QByteArray folder = QByteArray::fromStdString(dir.path()) + "/\xC1lbum";  // "Álbum"
    QCOMPARE(::mkdir(folder.constData(), 0700), 0);
    const QByteArray flv = folder + "/caf\xE9.flv";
    MakeFile(flv, AudioFlv(13));
    if (dropped) {
      QMimeData data;
      data.setData(QStringLiteral("text/uri-list"),
                   "file://" + flv.toPercentEncoding("/") + "\r\n");
      QVERIFY(DragAndDrop(window_, data));
    } else {
      window_->SelectFile(flv);  // as the start window passes FILE on
    }
    const QString shownFolder = QString::fromStdString(dir.path()) + QStringLiteral("/\uFFFDlbum/");
    QCOMPARE(Find<QLineEdit>("txtInputFile")->text(),
             shownFolder + QStringLiteral("caf\uFFFD.flv"));
    QCOMPARE(Find<QLineEdit>("txtFolder")->text(), shownFolder);
    Click("cmdStart");
    QCOMPARE(boxes_->Texts(), std::vector<std::string>{});
    QCOMPARE(Caption("lblTagTotal"), QStringLiteral("13"));
    QVERIFY(tunelift::testing::ReadFileBytes((folder + "/audio.mp3").toStdString()) ==
            AudioPayloads(13));
  }

  // A long path shows its end, where the file name is, and the whole path in its tooltip (also
  // though the box is disabled).
  void chosenPathsShowTheirEnd() {
    QString path = QStringLiteral("/media/ana/archive");
    for (int i = 0; i < 12; ++i) {
      path += QStringLiteral("/folder number %1").arg(i);
    }
    path += QStringLiteral("/clip.flv");
    dialogs_->files = {path};
    ShowAndActivate();
    Click("cmdSelect");
    for (const char* name : {"txtInputFile", "txtFolder"}) {
      auto* box = Find<QLineEdit>(name);
      QVERIFY(box->fontMetrics().horizontalAdvance(box->text()) > 2 * box->width());
      static_cast<void>(box->grab());  // drawn as on the screen: the box scrolls as it draws
      QCOMPARE(box->cursorPosition(), box->text().size());
      const QRect end = box->inputMethodQuery(Qt::ImCursorRectangle).toRect();
      QVERIFY2(box->rect().contains(end.topLeft()), name);  // the end is in view
      QCOMPARE(box->toolTip(), box->text());
      QHelpEvent help(QEvent::ToolTip, box->rect().center(),
                      box->mapToGlobal(box->rect().center()));
      QApplication::sendEvent(box, &help);
      QTRY_COMPARE(QToolTip::text(), box->text());
      QToolTip::hideText();
    }
    QCOMPARE(Find<QLineEdit>("txtInputFile")->text(), path);
  }

  void folderDialogOpensAtTheDestination() {
    Click("cmdBrowse");  // nothing chosen yet: the dialog's default folder
    dialogs_->files = {QStringLiteral("/home/ana/Videos/clip.flv")};
    Click("cmdSelect");
    dialogs_->folders = {QStringLiteral("/home/ana/Music")};
    Click("cmdBrowse");
    Click("cmdBrowse");
    QCOMPARE(dialogs_->folderStartFolders,
             (std::vector<QString>{QString(), QStringLiteral("/home/ana/Videos/"),
                                   QStringLiteral("/home/ana/Music/")}));
  }

  // Enter (either key) presses the focused button; on a check box it does nothing.
  void enterPressesTheFocusedButton() {
    ShowAndActivate();
    Find<QPushButton>("cmdSelect")->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(dialogs_->fileCalls, 1);
    Find<QPushButton>("cmdBrowse")->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(dialogs_->folderCalls, 1);
    auto* video = Find<QCheckBox>("chkVideo");
    video->setFocus();
    QTest::keyClick(video, Qt::Key_Return);
    QVERIFY(!video->isChecked());
    QCOMPARE(dialogs_->fileCalls + dialogs_->folderCalls, 2);
    Find<QPushButton>("close")->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(window_.isNull());
  }

  // The busy pointer shows over the window while a run goes, and only then.
  void busyPointerDuringARun() {
    UseMemoryFiles();
    files_->PutFile(kInput, AudioFlv(13));
    Choose(kInput, kFolder);
    QCOMPARE(window_->cursor().shape(), Qt::ArrowCursor);
    Qt::CursorShape during = Qt::ArrowCursor;
    DuringRun([&] { during = window_->cursor().shape(); });
    Click("cmdStart");
    QCOMPARE(during, Qt::BusyCursor);
    QCOMPARE(window_->cursor().shape(), Qt::ArrowCursor);
  }

  // The sections a run writes are those ticked at Start: while it goes, the section check boxes
  // take neither clicks nor keys; after it they do again, ticked as they were, and the box that
  // had the focus has it again.
  void sectionBoxesTakeNoInputDuringARun() {
    ShowAndActivate();
    UseMemoryFiles();
    files_->PutFile(kInput, AudioFlv(13));
    Choose(kInput, kFolder);
    auto* audio = Find<QCheckBox>("chkAudio");
    auto* video = Find<QCheckBox>("chkVideo");
    auto* times = Find<QCheckBox>("chkTimeStamps");
    video->setFocus();
    bool enabledDuring = true;
    bool videoDuring = false;
    DuringRun([&] {
      enabledDuring = audio->isEnabled() || video->isEnabled() || times->isEnabled();
      QTest::keyClick(video, Qt::Key_Space);
      QTest::mouseClick(audio, Qt::LeftButton);
      videoDuring = video->isChecked();
    });
    QMetaObject::invokeMethod(Find<QPushButton>("cmdStart"), "click");
    QVERIFY(!enabledDuring);
    QVERIFY(!videoDuring);
    QVERIFY(audio->isEnabled() && video->isEnabled() && times->isEnabled());
    QVERIFY(audio->isChecked() && !video->isChecked() && !times->isChecked());
    QCOMPARE(QApplication::focusWidget(), video);
    QVERIFY(files_->Exists("/out/audio.mp3"));
  }

  // Assistive technology reads the path boxes by their labels, in the language shown, and the
  // progress bar with its value.
  void pathBoxesAndBarHaveAccessibleNames() {
    QAccessibleInterface* input =
        QAccessible::queryAccessibleInterface(Find<QLineEdit>("txtInputFile"));
    QAccessibleInterface* folder =
        QAccessible::queryAccessibleInterface(Find<QLineEdit>("txtFolder"));
    QVERIFY(input != nullptr && folder != nullptr);
    QCOMPARE(input->text(QAccessible::Name), QStringLiteral("1.- Archivo de video FLV:"));
    QCOMPARE(folder->text(QAccessible::Name), QStringLiteral("2.- Guardar Audio En:"));
    window_->Label1()->setText(QStringLiteral("1.- File FLV:"));  // as the caption switch does
    QCOMPARE(input->text(QAccessible::Name), QStringLiteral("1.- File FLV:"));

    QAccessibleInterface* bar =
        QAccessible::queryAccessibleInterface(Find<ProgressBar>("progreso"));
    QVERIFY(bar != nullptr);
    QCOMPARE(bar->role(), QAccessible::ProgressBar);
    QCOMPARE(bar->text(QAccessible::Name), QStringLiteral("Progreso"));
    QAccessibleValueInterface* value = bar->valueInterface();
    QVERIFY(value != nullptr);
    QCOMPARE(value->currentValue().toInt(), 0);
    QCOMPARE(value->maximumValue().toInt(), 100);
    Find<ProgressBar>("progreso")->SetValue(47);
    QCOMPARE(value->currentValue().toInt(), 47);
    QCOMPARE(bar->text(QAccessible::Value), QStringLiteral("47%"));
  }

  void dropsThatAreNotOneFileAreRefused_data() {
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::newRow("a folder") << QList<QUrl>{QUrl::fromLocalFile(QDir::tempPath())};
    QTest::newRow("a missing file") << QList<QUrl>{QUrl::fromLocalFile("/nonexistent/a.flv")};
    QTest::newRow("a web address") << QList<QUrl>{QUrl("http://example.org/a.flv")};
    QTest::newRow("two files") << QList<QUrl>{QUrl::fromLocalFile(TUNELIFT_EXTRACT_PATH),
                                              QUrl::fromLocalFile(TUNELIFT_EXTRACT_PATH)};
  }
  void dropsThatAreNotOneFileAreRefused() {
    QFETCH(QList<QUrl>, urls);
    QVERIFY(!DragAndDrop(window_, urls));
    QVERIFY(Find<QLineEdit>("txtInputFile")->text().isEmpty());
    QVERIFY(Find<QLineEdit>("txtFolder")->text().isEmpty());
  }

  void dropIsRefusedDuringARun() {
    UseMemoryFiles();
    files_->PutFile(kInput, AudioFlv(12));
    Choose(kInput, kFolder);
    bool taken = true;
    DuringRun([&] { taken = DragAndDrop(window_, {QUrl::fromLocalFile(TUNELIFT_EXTRACT_PATH)}); });
    Click("cmdStart");
    QVERIFY(!taken);
    QCOMPARE(Find<QLineEdit>("txtInputFile")->text(), QString::fromLatin1(kInput));
    QCOMPARE(Find<QLineEdit>("txtFolder")->text(), QString::fromLatin1(kFolder));
  }

  void focusStartsOnTheHiddenVideoBox() {
    ShowAndActivate();
    auto* video = Find<QCheckBox>("chkVideo");
    QCOMPARE(QApplication::focusWidget(), video);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QVERIFY(video->isChecked());
    // Tab goes on by tab position: the timestamps box, the flag boxes, then chkAudio.
    const char* next[] = {"chkTimeStamps", "chkFlagVideo", "chkFlagAudio", "chkAudio",
                          "cmdSelect",     "cmdBrowse",    "cmdStart",     "close"};
    for (const char* name : next) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QCOMPARE(QApplication::focusWidget()->objectName(), QString::fromLatin1(name));
    }
  }

  void escapeDoesNotCloseTheWindow() {
    ShowAndActivate();
    QTest::keyClick(window_, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!window_.isNull());
    QVERIFY(window_->isVisible());
  }

  void closeDestroysTheWindow() {
    ShowAndActivate();
    Click("close");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(window_.isNull());
  }

  void selectAndBrowseFillThePathBoxes() {
    auto* file = Find<QLineEdit>("txtInputFile");
    auto* folder = Find<QLineEdit>("txtFolder");
    dialogs_->files = {QStringLiteral("/home/ana/Videos/clip.flv")};
    Click("cmdSelect");
    QCOMPARE(file->text(), QStringLiteral("/home/ana/Videos/clip.flv"));
    QCOMPARE(folder->text(), QStringLiteral("/home/ana/Videos/"));

    dialogs_->folders = {QStringLiteral("/home/ana/Music")};
    Click("cmdBrowse");
    QCOMPARE(folder->text(), QStringLiteral("/home/ana/Music/"));

    // Cancelling either dialog changes nothing.
    Click("cmdSelect");
    Click("cmdBrowse");
    QCOMPARE(dialogs_->fileCalls, 2);
    QCOMPARE(dialogs_->folderCalls, 2);
    QCOMPARE(file->text(), QStringLiteral("/home/ana/Videos/clip.flv"));
    QCOMPARE(folder->text(), QStringLiteral("/home/ana/Music/"));

    // Select replaces the folder chosen with Browse; the root keeps one separator.
    dialogs_->files = {QStringLiteral("/media/usb/other.flv")};
    Click("cmdSelect");
    QCOMPARE(folder->text(), QStringLiteral("/media/usb/"));
    dialogs_->folders = {QStringLiteral("/")};
    Click("cmdBrowse");
    QCOMPARE(folder->text(), QStringLiteral("/"));
    dialogs_->files = {QStringLiteral("/root.flv")};
    Click("cmdSelect");
    QCOMPARE(folder->text(), QStringLiteral("/"));
    QVERIFY(boxes_->messages.empty());
  }

  void startChecksInOrder_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<int>("audio");
    QTest::addColumn<int>("timestamps");
    QTest::addColumn<QString>("message");
    const QString openFailed =
        QStringLiteral("There was a problem opening the FLV file. Process aborted.");
    QTest::newRow("nothing chosen") << ""
                                    << "" << 0 << 0 << "Please choose a FLV file first!";
    QTest::newRow("no folder") << kInput << "" << 1 << 0
                               << "Please choose a destination folder first!";
    QTest::newRow("no section") << kInput << kFolder << 0 << 0
                                << "You must choose at least one of the parts needed to extract.";
    QTest::newRow("greyed box counts as chosen") << kInput << kFolder << 0 << 2 << openFailed;
    QTest::newRow("file missing") << kInput << kFolder << 1 << 0 << openFailed;
  }

  void startChecksInOrder() {
    QFETCH(QString, file);
    QFETCH(QString, folder);
    QFETCH(int, audio);
    QFETCH(int, timestamps);
    QFETCH(QString, message);
    UseMemoryFiles();
    Find<QLineEdit>("txtInputFile")->setText(file);
    Find<QLineEdit>("txtFolder")->setText(folder);
    Find<QCheckBox>("chkAudio")->setCheckState(static_cast<Qt::CheckState>(audio));
    Find<QCheckBox>("chkTimeStamps")
        ->setCheckState(timestamps == 2 ? Qt::PartiallyChecked : Qt::Unchecked);
    Click("cmdStart");
    QCOMPARE(boxes_->messages.size(), std::size_t{1});
    const Message expected{message.toStdString(), "Error", MessageIcon::kCritical,
                           MessageButtons::kOk};
    QVERIFY(boxes_->messages[0] == expected);
    QCOMPARE(boxes_->owners[0], window_.data());
  }

  void runShowsTheFinalDisplay() {
    UseMemoryFiles();
    files_->PutFile(kInput, AudioFlv(13));
    Choose(kInput, kFolder);
    Click("cmdStart");
    QVERIFY(boxes_->messages.empty());
    QCOMPARE(Caption("lblTagTotal"), QStringLiteral("13"));
    QCOMPARE(Caption("lblTagAudio"), QStringLiteral("13"));
    QCOMPARE(Caption("lblTagVideo"), QStringLiteral("0"));
    QCOMPARE(Caption("lblTagScript"), QStringLiteral("0"));
    QCOMPARE(Caption("lblAudioCodec"), QStringLiteral("MP3"));
    QCOMPARE(Caption("lblAudioFormat"), QStringLiteral("44.100 Hz, 16 Bit, Stereo"));
    QCOMPARE(Caption("lblProgressText"), QStringLiteral("Extraccion Finalizada"));
    QCOMPARE(Progress(), 100);
    QVERIFY(Find<QCheckBox>("chkFlagAudio")->isChecked());
    QVERIFY(!Find<QCheckBox>("chkFlagVideo")->isChecked());
    QVERIFY(files_->Contents("/out/audio.mp3") == AudioPayloads(13));
    QVERIFY(!files_->Exists("/out/video.avi"));
    QVERIFY(!files_->Exists("/out/timestamps.txt"));
  }

  // A damaged file: the tags around the damage are extracted, the final display shown, and then
  // one warning box says what was skipped.
  void aDamagedRunShowsTheWarningAfterTheFinalDisplay() {
    UseMemoryFiles();
    Bytes flv = AudioFlv(13);
    const std::size_t fifth = 13 + 4 * (11 + 101 + 4);
    std::fill_n(flv.begin() + static_cast<std::ptrdiff_t>(fifth) + 3, 40, std::uint8_t{0xEE});
    files_->PutFile(kInput, flv);
    Choose(kInput, kFolder);
    QString progressAtBox;
    boxes_->onShow = [&] { progressAtBox = Caption("lblProgressText"); };
    Click("cmdStart");
    QCOMPARE(boxes_->messages.size(), std::size_t{1});
    const Message expected{
        "The FLV file /in/clip.flv is damaged.\r\nParts of it that could not "
        "be read as tags were skipped (places: 1, bytes: 116).",
        "Warning", MessageIcon::kExclamation, MessageButtons::kOk};
    QVERIFY(boxes_->messages[0] == expected);
    QCOMPARE(boxes_->owners[0], window_.data());
    QCOMPARE(progressAtBox, QStringLiteral("Extraccion Finalizada"));
    QCOMPARE(Caption("lblTagAudio"), QStringLiteral("12"));
    QCOMPARE(Progress(), 100);
    Bytes kept = AudioPayloads(4);
    const Bytes after = AudioPayloads(13);
    kept.insert(kept.end(), after.begin() + 500, after.end());
    QVERIFY(files_->Contents("/out/audio.mp3") == kept);
  }

  // A signal from outside during a run: the files are finished, the warning shown, and the
  // program is asked to end; outside a run the signal is handled as before it again.
  void aSignalStopsTheRunAndItsFilesAreFinished() {
    UseMemoryFiles();
    files_->PutFile(kInput, AudioFlv(13));
    Choose(kInput, kFolder);
    struct sigaction before {};
    sigaction(SIGTERM, nullptr, &before);
    DuringRun([] { std::raise(SIGTERM); });
    Click("cmdStart");
    QCOMPARE(boxes_->messages.size(), std::size_t{1});
    QCOMPARE(boxes_->messages[0].text,
             std::string("The extraction was interrupted.\r\nThe extracted files hold only the "
                         "tags read before the interruption."));
    QCOMPARE(boxes_->messages[0].title, std::string("Warning"));
    const int tags = Caption("lblTagTotal").toInt();
    QVERIFY(tags >= 1 && tags < 13);
    // The display shows how far the run came, not a finished run.
    const std::size_t read = EndOfTags(AudioFlv(13), tags);
    QCOMPARE(Caption("lblProgressText"), ProgressText(read));
    QCOMPARE(Progress(), Percent(read, AudioFlv(13).size()));
    QVERIFY(files_->Contents("/out/audio.mp3") == Bytes(AudioPayloads(tags)));
    struct sigaction after {};
    sigaction(SIGTERM, nullptr, &after);
    QVERIFY(after.sa_handler == before.sa_handler);
  }

  void runDisplaysProgressWhileItGoes() {
    UseMemoryFiles();
    files_->PutFile(kInput, AudioFlv(13));
    Choose(kInput, kFolder);
    QStringList seen;
    std::function<void()> look = [&] {
      if (seen.size() < 12) {
        seen << Caption("lblProgressText") + QLatin1Char('|') + QString::number(Progress());
        DuringRun(look);
      }
    };
    DuringRun(look);
    Click("cmdStart");
    // Nothing before the 6th tag; the display of the 6th and the 12th tag while the run goes.
    QVERIFY2(seen.size() >= 7, qPrintable(seen.join(QLatin1Char(','))));
    QCOMPARE(seen.front(), QStringLiteral("|0"));
    // 1521 bytes: 709 read after the 6th tag, 1405 after the 12th.
    QVERIFY2(seen.contains(QStringLiteral(" Procesando... 1KB|47")), qPrintable(seen.join(',')));
    QVERIFY2(seen.contains(QStringLiteral(" Procesando... 1KB|92")), qPrintable(seen.join(',')));
  }

  void nextStartKeepsTheProgressUntilItsFirstDisplay() {
    UseMemoryFiles();
    files_->PutFile(kInput, AudioFlv(13));
    Choose(kInput, kFolder);
    Click("cmdStart");

    files_->PutFile(kInput, AudioFlv(3));
    boxes_->answers = {tunelift::MessageAnswer::kYes};  // overwrite audio.mp3
    QString progressText, tagTotal, codec;
    int progress = -1;
    DuringRun([&] {
      progressText = Caption("lblProgressText");
      progress = Progress();
      tagTotal = Caption("lblTagTotal");
      codec = Caption("lblAudioCodec");
    });
    Click("cmdStart");
    QCOMPARE(progressText, QStringLiteral("Extraccion Finalizada"));
    QCOMPARE(progress, 100);
    QCOMPARE(tagTotal, QString());           // cleared by the Start command
    QCOMPARE(codec, QStringLiteral("MP3"));  // set again by the first audio tag
    QCOMPARE(Caption("lblTagTotal"), QStringLiteral("3"));
    QVERIFY(files_->Contents("/out/audio.mp3") == AudioPayloads(3));
  }

  void failedOpenKeepsThePreviousProgress() {
    UseMemoryFiles();
    files_->PutFile(kInput, AudioFlv(13));
    Choose(kInput, kFolder);
    Click("cmdStart");

    files_->PutFile(kInput, Bytes{'f', 'l', 'v', 1, 5, 0, 0, 0, 9});
    Click("cmdStart");
    QCOMPARE(boxes_->Texts(), std::vector<std::string>{
                                  "There was a problem opening the FLV file. Process aborted."});
    QVERIFY(!Find<QCheckBox>("chkFlagAudio")->isChecked());
    for (const char* name : {"lblTagTotal", "lblTagAudio", "lblAudioCodec", "lblAudioFormat"}) {
      QCOMPARE(Caption(name), QString());
    }
    QCOMPARE(Caption("lblProgressText"), QStringLiteral("Extraccion Finalizada"));
    QCOMPARE(Progress(), 100);
    QCOMPARE(Find<QLineEdit>("txtInputFile")->text(), QString::fromLatin1(kInput));
  }

  // Select, Browse and Start are refused while a run goes; the Close button, the close box and
  // Escape ask whether to stop it, and No lets it go on.
  void commandsAreRefusedDuringARun() {
    UseMemoryFiles();
    files_->PutFile(kInput, AudioFlv(12));
    Choose(kInput, kFolder);
    ShowAndActivate();
    const int fileCalls = dialogs_->fileCalls;
    const int folderCalls = dialogs_->folderCalls;
    bool closeAccepted = true;
    bool ran = false;
    DuringRun([&] {
      ran = true;
      dialogs_->files = {QStringLiteral("/elsewhere/x.flv")};
      dialogs_->folders = {QStringLiteral("/elsewhere")};
      Click("cmdSelect");
      Click("cmdBrowse");
      Click("cmdStart");
      Click("close");
      closeAccepted = window_->close();  // the close box
      QTest::keyClick(window_, Qt::Key_Escape);
    });
    Click("cmdStart");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(ran);
    QVERIFY(!closeAccepted);
    QVERIFY(!window_.isNull());
    QVERIFY(window_->isVisible());
    QCOMPARE(dialogs_->fileCalls, fileCalls);
    QCOMPARE(dialogs_->folderCalls, folderCalls);
    QCOMPARE(boxes_->messages.size(), std::size_t{3});
    for (const Message& asked : boxes_->messages) {
      QCOMPARE(asked.buttons, MessageButtons::kYesNo);
      QCOMPARE(asked.title, std::string("Warning"));
    }
    QCOMPARE(Find<QLineEdit>("txtFolder")->text(), QString::fromLatin1(kFolder));
    QCOMPARE(Caption("lblProgressText"), QStringLiteral("Extraccion Finalizada"));
    QVERIFY(files_->Contents("/out/audio.mp3") == AudioPayloads(12));

    // Once the run is over, Close works again.
    Click("close");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(window_.isNull());
  }

  // Escape, the close box and the Close button during a run ask one question, in the language of
  // the window's captions. Yes stops the run as an interruption does: every file is finished as
  // a whole run of the tags read would finish it, the interrupted message follows, the display
  // keeps how far the run came, and then the close box and the Close button close the window
  // (Escape leaves it open). No lets the run go on to its end.
  void stoppingARun_data() {
    QTest::addColumn<QString>("way");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<Language>("language");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QString>("yesCaption");
    QTest::addColumn<QString>("noCaption");
    const QString spanish = QString::fromUtf8(
        "¿Desea detener la extracción?\r\nLos archivos extraídos contendrán solo las etiquetas "
        "leídas hasta ahora.");
    const QString english = QStringLiteral(
        "Do you want to stop the extraction?\r\nThe extracted files will hold only the tags read "
        "so far.");
    const QString portuguese = QString::fromUtf8(
        "Deseja interromper a extração?\r\nOs arquivos extraídos conterão apenas as tags lidas até "
        "agora.");
    const QString si = QString::fromUtf8("&Sí");
    const QString nao = QString::fromUtf8("&Não");
    QTest::newRow("Escape, Yes") << "Escape" << true << Language::Spanish << spanish << si << "&No";
    QTest::newRow("close box, Yes") << "close box" << true << Language::English << english << "&Yes"
                                    << "&No";
    QTest::newRow("Close button, Yes")
        << "Close button" << true << Language::Portuguese << portuguese << "&Sim" << nao;
    QTest::newRow("Escape, No") << "Escape" << false << Language::Spanish << spanish << si << "&No";
    QTest::newRow("close box, No") << "close box" << false << Language::English << english << "&Yes"
                                   << "&No";
    QTest::newRow("Close button, No")
        << "Close button" << false << Language::Spanish << spanish << si << "&No";
  }

  void stoppingARun() {
    QFETCH(QString, way);
    QFETCH(bool, yes);
    QFETCH(Language, language);
    QFETCH(QString, question);
    QFETCH(QString, yesCaption);
    QFETCH(QString, noCaption);
    UseMemoryFiles();
    constexpr int kPairs = 300;
    const Bytes flv = AvFlv(kPairs);
    files_->PutFile(kInput, flv);
    Choose(kInput, kFolder);
    Find<QCheckBox>("chkVideo")->setChecked(true);
    Find<QCheckBox>("chkTimeStamps")->setChecked(true);
    window_->SetCaptionLanguage(language);  // as the start window's caption switch does
    ShowAndActivate();
    boxes_->answers = {yes ? MessageAnswer::kYes : MessageAnswer::kNo};
    // The user asks at the 50th time the run lets events run, about 50 tags in.
    int pumps = 0;
    bool asked = false;
    std::function<void()> ask = [&] {
      if (++pumps < 50) {
        DuringRun(ask);
        return;
      }
      asked = true;
      if (way == QLatin1String("Escape")) {
        QTest::keyClick(window_, Qt::Key_Escape);
      } else if (way == QLatin1String("close box")) {
        window_->windowHandle()->close();  // as the window system asks
      } else {
        Click("close");
      }
    };
    DuringRun(ask);
    Click("cmdStart");
    QVERIFY(asked);

    QVERIFY(!boxes_->messages.empty());
    const Message& stop = boxes_->messages[0];
    QCOMPARE(QString::fromStdString(stop.text), question);
    QCOMPARE(stop.title, std::string("Warning"));
    QCOMPARE(stop.icon, MessageIcon::kExclamation);
    QCOMPARE(stop.buttons, MessageButtons::kYesNo);
    QCOMPARE(QString::fromStdString(stop.yesCaption), yesCaption);
    QCOMPARE(QString::fromStdString(stop.noCaption), noCaption);
    QCOMPARE(boxes_->owners[0], window_.data());

    const int tags = Caption("lblTagTotal").toInt();
    const QString progressText = Caption("lblProgressText");
    const int progress = Progress();
    const std::vector<Bytes> written = {files_->Contents("/out/audio.mp3"),
                                        files_->Contents("/out/video.avi"),
                                        files_->Contents("/out/timestamps.txt")};
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (!yes) {
      QCOMPARE(boxes_->messages.size(), std::size_t{1});
      QCOMPARE(tags, 2 * kPairs);
      QCOMPARE(progressText, QStringLiteral("Extraccion Finalizada"));
      QCOMPARE(progress, 100);
      QVERIFY(written == WholeRunFiles(flv));
      QVERIFY(!window_.isNull() && window_->isVisible());
      return;
    }
    QCOMPARE(boxes_->messages.size(), std::size_t{2});
    QVERIFY(boxes_->messages[1] == kInterruptedMessage);
    QVERIFY2(tags >= 40 && tags < 2 * kPairs, qPrintable(QString::number(tags)));
    const std::size_t read = EndOfTags(flv, tags);
    QVERIFY(written == WholeRunFiles(Bytes(flv.begin(), flv.begin() + read)));
    QCOMPARE(progressText, ProgressText(read));
    QCOMPARE(progress, Percent(read, flv.size()));
    QVERIFY(progress < 100);
    // The program was not asked to end: no signal, the user's own request.
    QCOMPARE(tunelift::platform::InterruptSignal().load(), tunelift::platform::kInterruptionAsked);
    if (way == QLatin1String("Escape")) {
      QVERIFY(!window_.isNull() && window_->isVisible());
    } else {
      QVERIFY(window_.isNull());
    }
  }

  // A second click on Start that reaches the window while the run is going (here: while it
  // closes its last file, after it last let events run) waits in the queue until the run is
  // over; it is dropped then, and so is any other input of that time, instead of starting a
  // second run that asks to overwrite the files just written.
  void startClicksQueuedDuringARunGiveOneRun() {
    UseMemoryFiles();
    files_->PutFile(kInput, AudioFlv(13));
    Choose(kInput, kFolder);
    ShowAndActivate();
    auto* start = Find<QPushButton>("cmdStart");
    int posted = 0;
    switchable_.onClose = [&] {
      if (posted++ > 0) {
        return;
      }
      const QPointF centre = QRectF(start->rect()).center();
      for (int click = 0; click < 2; ++click) {
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
          QCoreApplication::postEvent(
              start,
              new QMouseEvent(type, centre, start->mapToGlobal(centre), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                              Qt::NoModifier));
        }
      }
      QCoreApplication::postEvent(start,
                                  new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
    };
    Click("cmdStart");
    switchable_.onClose = nullptr;
    QCoreApplication::processEvents();
    QVERIFY(posted > 0);
    QCOMPARE(boxes_->Texts(), std::vector<std::string>{});  // no second run, no question
    QCOMPARE(Caption("lblProgressText"), QStringLiteral("Extraccion Finalizada"));
    QVERIFY(files_->Contents("/out/audio.mp3") == AudioPayloads(13));

    // A click after the run starts the next one, which asks before overwriting.
    Click("cmdStart");
    QCOMPARE(boxes_->messages.size(), std::size_t{1});
    QCOMPARE(boxes_->messages[0].buttons, MessageButtons::kYesNo);
  }

  // A double click on Start is one click, also when the run is over before its second press.
  void doubleClickOnStartGivesOneRun() {
    UseMemoryFiles();
    files_->PutFile(kInput, AudioFlv(13));
    Choose(kInput, kFolder);
    ShowAndActivate();
    auto* start = Find<QPushButton>("cmdStart");
    QSignalSpy clicks(start, &QPushButton::clicked);
    QTest::mouseDClick(window_->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                       start->geometry().center());
    QCOMPARE(clicks.size(), 1);
    QCOMPARE(boxes_->Texts(), std::vector<std::string>{});
    QVERIFY(files_->Contents("/out/audio.mp3") == AudioPayloads(13));
  }

  // A real FLV file (Sorenson H.263 and MP3) made with ffmpeg: the window ends with the same
  // display and the same audio.mp3 as the batch front end.
  void realFileRunMatchesTheBatchFrontEnd() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString flv = dir.filePath(QStringLiteral("clip.flv"));
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                  "testsrc=size=160x120:rate=25:duration=2", "-f", "lavfi", "-i",
                  "sine=frequency=440:sample_rate=44100:duration=2", "-c:v", "flv", "-c:a",
                  "libmp3lame", "-b:a", "64k", flv});
    QVERIFY(ffmpeg.waitForFinished(60000));
    QVERIFY2(ffmpeg.exitCode() == 0, ffmpeg.readAllStandardError().constData());
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("window")));
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("batch")));

    window_->Context().pumpInterval = tunelift::modFLVReader::kDefaultPumpInterval;
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_));
    dialogs_->files = {flv};
    Click("cmdSelect");
    QCOMPARE(Find<QLineEdit>("txtFolder")->text(), dir.path() + QLatin1Char('/'));
    dialogs_->folders = {dir.filePath(QStringLiteral("window"))};
    Click("cmdBrowse");
    Click("cmdStart");
    QVERIFY(boxes_->messages.empty());
    QCOMPARE(Caption("lblProgressText"), QStringLiteral("Extraccion Finalizada"));
    QCOMPARE(Progress(), 100);
    QVERIFY(Find<QCheckBox>("chkFlagAudio")->isChecked());
    QVERIFY(Find<QCheckBox>("chkFlagVideo")->isChecked());

    const QString shot = qEnvironmentVariable("TUNELIFT_SCREENSHOT");
    if (!shot.isEmpty()) {
      QTest::qWait(200);  // let the window system draw the final display
      QVERIFY(window_->grab().save(shot));
    }

    QProcess batch;
    batch.start(QStringLiteral(TUNELIFT_EXTRACT_PATH),
                {"--json", "--quiet", flv, dir.filePath(QStringLiteral("batch"))});
    QVERIFY(batch.waitForFinished(60000));
    QCOMPARE(batch.exitCode(), 0);
    const QJsonObject json = QJsonDocument::fromJson(batch.readAllStandardOutput()).object();
    const std::pair<const char*, const char*> captions[] = {
        {"tagTotal", "lblTagTotal"},       {"tagVideo", "lblTagVideo"},
        {"tagAudio", "lblTagAudio"},       {"tagScript", "lblTagScript"},
        {"audioCodec", "lblAudioCodec"},   {"audioFormat", "lblAudioFormat"},
        {"videoCodec", "lblVideoCodec"},   {"videoFormat", "lblVideoFormat"},
        {"videoFrames", "lblVideoFrames"}, {"progressText", "lblProgressText"}};
    for (const auto& [key, label] : captions) {
      QCOMPARE(Caption(label), json.value(QLatin1String(key)).toString());
    }
    QCOMPARE(Progress(), json.value(QLatin1String("progress")).toInt());
    QVERIFY(Caption("lblTagAudio").toInt() > 50);

    QFile ours(dir.filePath(QStringLiteral("window/audio.mp3")));
    QFile theirs(dir.filePath(QStringLiteral("batch/audio.mp3")));
    QVERIFY(ours.open(QIODevice::ReadOnly));
    QVERIFY(theirs.open(QIODevice::ReadOnly));
    const QByteArray audio = ours.readAll();
    QVERIFY(audio.size() > 10000);
    QVERIFY(audio == theirs.readAll());
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("window/video.avi"))));
  }
};

QTEST_MAIN(frmMainTest)
#include "frmMainTest.moc"

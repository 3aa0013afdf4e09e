#include "ui/frmMain.h"

#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QScreen>
#include <QUrl>
#include <QWindow>
#include <algorithm>
#include <initializer_list>

#include "assets/Artwork.h"
#include "core/Paths.h"
#include "engine/StartCommand.h"
#include "platform/Interruption.h"
#include "platform/qt/ButtonControl.h"
#include "platform/qt/FileDialogs.h"
#include "platform/qt/Fonts.h"
#include "platform/qt/MessageBoxes.h"
#include "platform/qt/ScreenFonts.h"
#include "platform/qt/Twips.h"
#include "platform/qt/WindowPlacement.h"
#include "ui/PathBox.h"
#include "ui/WindowMessages.h"
#include "ui/WindowView.h"
#include "ui/controls/ProgressBar.h"
#include "ui/controls/PropertyBag.h"

namespace tunelift::ui {
namespace {

using platform::qt::ButtonControl;
using platform::qt::MakeFont;
using platform::qt::SetRequestedFont;
using platform::qt::TwipsRect;

constexpr int kClientWidth = 9315;
constexpr int kClientHeight = 4515;
constexpr unsigned kWhite = 16777215;
// A disabled text box as the platform draws it: grey text (GrayText) on the face colour
// (ButtonFace), 4.5:1.
constexpr QRgb kDisabledText = 0x6D6D6D;
constexpr QRgb kDisabledFace = 0xF0F0F0;

enum class Background { kTransparent, kOpaque };

QLabel* AddLabel(QWidget* parent, const char* name, QRect place, const char* caption,
                 const QFont& font, Background background) {
  auto* label = new platform::qt::FontLabel(QString::fromUtf8(caption), parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setGeometry(place);
  label->setTextFormat(Qt::PlainText);
  SetRequestedFont(label, font);
  label->setAutoFillBackground(background == Background::kOpaque);
  return label;
}

QPushButton* AddButton(QWidget* parent, const char* name, QRect place, const char* caption) {
  auto* button = new ButtonControl(QString::fromUtf8(caption), parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setGeometry(place);
  return button;
}

QCheckBox* AddCheckBox(QWidget* parent, const char* name, QRect place, const char* caption,
                       const QFont& font, bool ticked) {
  auto* check = new QCheckBox(QString::fromUtf8(caption), parent);
  check->setObjectName(QString::fromLatin1(name));
  check->setGeometry(place);
  SetRequestedFont(check, font);
  check->setChecked(ticked);
  return check;
}

PathBox* AddTextBox(QWidget* parent, const char* name, QRect place) {
  auto* box = new PathBox(parent);
  box->setObjectName(QString::fromLatin1(name));
  box->setGeometry(place);
  box->setEnabled(false);  // filled by the Select and Browse commands only
  QPalette readable = box->palette();
  readable.setColor(QPalette::Disabled, QPalette::Text, QColor(kDisabledText));
  readable.setColor(QPalette::Disabled, QPalette::Base, QColor(kDisabledFace));
  box->setPalette(readable);
  return box;
}

QGroupBox* AddFrame(QWidget* parent, const char* name, QRect place, const char* caption) {
  auto* frame = new QGroupBox(QString::fromUtf8(caption), parent);
  frame->setObjectName(QString::fromLatin1(name));
  frame->setGeometry(place);
  return frame;
}

// Whether `path` (bytes) names an existing file, or a link to one.
bool IsExistingFile(const QByteArray& path) {
  struct stat status {};
  return ::stat(path.constData(), &status) == 0 && S_ISREG(status.st_mode);
}

// One local file that exists: the path of a dropped file as bytes, else empty. A file manager
// sends a name that is not valid UTF-8 percent-encoded byte by byte; the bytes are taken as they
// are, never through text.
QByteArray DroppedFile(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls() || data->urls().size() != 1) {
    return {};
  }
  const QUrl url = data->urls().front();
  const QString host = url.host();
  if (!url.isLocalFile() || !(host.isEmpty() || host == QLatin1String("localhost"))) {
    return {};
  }
  const QByteArray path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
  return IsExistingFile(path) ? path : QByteArray();
}

}  // namespace

frmMain::frmMain(QWidget* parent, platform::FileSystem& files) : QDialog(parent) {
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(QStringLiteral("Extractor de Audio"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                 Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setAttribute(Qt::WA_DeleteOnClose);
  setFixedSize(platform::qt::TwipsSize(kClientWidth, kClientHeight));
  setWindowIcon(assets::WindowIcon());
  SetRequestedFont(this, platform::qt::DefaultWindowFont());
  platform::qt::KeepScreenFonts(this);
  setAcceptDrops(true);

  CreateControls();
  run_ = std::make_unique<RunContext>(*view_, files);
  SetTabOrder();
  chkVideo_->setFocus();  // tab position 0: the window opens with the focus on it

  // Load step.
  ResetDisplay(*view_);
  view_->Apply();
}

frmMain::~frmMain() = default;

void frmMain::CreateControls() {
  const QFont plain = platform::qt::DefaultWindowFont();
  const QFont bold = MakeFont(platform::qt::kMsSansSerif, platform::qt::kDefaultPointSize, true);
  const QFont verdana = MakeFont(platform::qt::kVerdana);
  const QFont verdanaBold = MakeFont(platform::qt::kVerdana, platform::qt::kDefaultPointSize, true);
  constexpr Background kClear = Background::kTransparent;
  constexpr Background kFilled = Background::kOpaque;

  label1_ = AddLabel(this, "Label1", TwipsRect(480, 240, 5295, 255),
                     "1.- Archivo de video FLV:", plain, kClear);
  txtInputFile_ = AddTextBox(this, "txtInputFile", TwipsRect(480, 480, 5415, 285));
  cmdSelect_ =
      AddButton(this, "cmdSelect", TwipsRect(6360, 480, 2535, 375), "Seleccione Video FLV ...");
  label4_ = AddLabel(this, "Label4", TwipsRect(480, 960, 5295, 255), "2.- Guardar Audio En:", plain,
                     kClear);
  txtFolder_ = AddTextBox(this, "txtFolder", TwipsRect(480, 1170, 5415, 285));
  // The boxes are named by their labels for assistive technology, in the language shown.
  label1_->setBuddy(txtInputFile_);
  label4_->setBuddy(txtFolder_);
  cmdBrowse_ =
      AddButton(this, "cmdBrowse", TwipsRect(6360, 1080, 2535, 375), "Guardar Audio En ...");
  cmdStart_ = AddButton(this, "cmdStart", TwipsRect(6360, 1920, 2535, 735), "Extraer Audio");
  AddLabel(this, "Label9", TwipsRect(480, 2040, 3735, 255), "Audio:", bold, kClear);
  AddLabel(this, "Label10", TwipsRect(480, 2280, 975, 255), "Codec:", plain, kClear);
  AddLabel(this, "lblAudioCodec", TwipsRect(1560, 2280, 2655, 255), "", verdana, kClear);
  AddLabel(this, "Label12", TwipsRect(480, 2520, 975, 255), "Formato:", plain, kClear);
  AddLabel(this, "lblAudioFormat", TwipsRect(1560, 2520, 2655, 255), "", verdana, kClear);
  AddLabel(this, "lblProgressText", TwipsRect(480, 3000, 5295, 255), "", plain, kClear);

  progreso_ = new ProgressBar(this);
  progreso_->setObjectName(QStringLiteral("progreso"));
  progreso_->setGeometry(TwipsRect(480, 3360, 8535, 255));
  progreso_->setAccessibleName(QStringLiteral("Progreso"));
  PropertyBag stored;
  stored.Write(QStringLiteral("Value"), 0);
  stored.Write(QStringLiteral("TextStyle"), ProgressBar::kStylePercentage);
  stored.Write(QStringLiteral("Text"), QStringLiteral("Tq4N ProgressBar"));
  stored.Write(QStringLiteral("TextEffectColor"), QVariant::fromValue(kWhite));
  stored.Write(QStringLiteral("TextFont"), MakeFont(platform::qt::kMsSansSerif));
  progreso_->LoadProperties(stored);

  close_ = AddButton(this, "close", TwipsRect(7080, 3840, 1815, 495), "Cerrar");

  // Below the client area: never seen.
  frame1_ = AddFrame(this, "Frame1", TwipsRect(360, 4560, 3975, 2655), "");
  chkAudio_ =
      AddCheckBox(frame1_, "chkAudio", TwipsRect(120, 1440, 975, 255), "Audio", verdana, true);
  chkVideo_ =
      AddCheckBox(frame1_, "chkVideo", TwipsRect(120, 1800, 975, 255), "Video", verdana, false);
  chkTimeStamps_ = AddCheckBox(frame1_, "chkTimeStamps", TwipsRect(120, 2280, 1455, 255),
                               "Timestamps", verdana, false);

  frame2_ = AddFrame(this, "Frame2", TwipsRect(4440, 4560, 3975, 2655), " FLV Information ");
  QWidget* f = frame2_;
  AddLabel(f, "Label3", TwipsRect(120, 240, 975, 255), "Flags: ", verdanaBold, kFilled);
  chkFlagVideo_ =
      AddCheckBox(f, "chkFlagVideo", TwipsRect(1200, 240, 1215, 195), "Has Video", plain, false);
  chkFlagAudio_ =
      AddCheckBox(f, "chkFlagAudio", TwipsRect(2520, 240, 1335, 195), "Has Audio", plain, false);
  AddLabel(f, "Label13", TwipsRect(120, 480, 975, 255), "Tags:", verdanaBold, kFilled);
  AddLabel(f, "lblTagTotal", TwipsRect(1200, 480, 2655, 255), "", verdana, kFilled);
  AddLabel(f, "Label14", TwipsRect(120, 720, 975, 255), "Video:", verdana, kFilled);
  AddLabel(f, "lblTagVideo", TwipsRect(1200, 720, 2655, 255), "", verdana, kFilled);
  AddLabel(f, "Label15", TwipsRect(120, 960, 975, 255), "Audio:", verdana, kFilled);
  AddLabel(f, "lblTagAudio", TwipsRect(1200, 960, 2655, 255), "", verdana, kFilled);
  AddLabel(f, "Label16", TwipsRect(120, 1200, 975, 255), "Script:", verdana, kFilled);
  AddLabel(f, "lblTagScript", TwipsRect(1200, 1200, 2655, 255), "", verdana, kFilled);
  AddLabel(f, "Label5", TwipsRect(120, 1560, 3735, 255), "Video:", verdanaBold, kFilled);
  AddLabel(f, "Label6", TwipsRect(120, 1800, 975, 255), "Codec:", verdana, kFilled);
  AddLabel(f, "lblVideoCodec", TwipsRect(1200, 1800, 2655, 255), "", verdana, kFilled);
  // On the codec's line, 120 further left; not on the line of its heading "Frames:".
  AddLabel(f, "lblVideoFrames", TwipsRect(1080, 1800, 2655, 255), "", verdana, kFilled);
  AddLabel(f, "Label7", TwipsRect(120, 2040, 975, 255), "Frames:", verdana, kFilled);
  AddLabel(f, "Label8", TwipsRect(120, 2280, 975, 255), "Format:", verdana, kFilled);
  AddLabel(f, "lblVideoFormat", TwipsRect(1200, 2280, 2655, 255), "", verdana, kFilled);

  connect(cmdSelect_, &QPushButton::clicked, this, &frmMain::SelectCommand);
  connect(cmdBrowse_, &QPushButton::clicked, this, &frmMain::BrowseCommand);
  connect(cmdStart_, &QPushButton::clicked, this, &frmMain::StartCommand);
  cmdStart_->installEventFilter(this);
  connect(close_, &QPushButton::clicked, this, &frmMain::CloseCommand);

  WindowView::Controls controls;
  controls.owner = this;
  // In the order of CheckBox.
  controls.checks = {chkAudio_, chkVideo_, chkTimeStamps_, chkFlagVideo_, chkFlagAudio_};
  for (std::size_t i = 0; i < controls.labels.size(); ++i) {
    const std::string_view name = ControlName(static_cast<Label>(i));
    controls.labels[i] =
        findChild<QLabel*>(QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())));
  }
  controls.inputFile = txtInputFile_;
  controls.folder = txtFolder_;
  controls.progress = progreso_;
  view_ = std::make_unique<WindowView>(controls);
}

void frmMain::SetTabOrder() {
  // By tab position: chkVideo 0, chkTimeStamps 1, Frame1 2, Frame2 3, chkFlagVideo 5,
  // chkFlagAudio 6, txtInputFile 22, txtFolder 23, chkAudio 26, cmdSelect 27, cmdBrowse 28,
  // cmdStart 29, progreso 30, close 37. Frames, disabled boxes and the bar take no focus.
  const std::initializer_list<QWidget*> order = {
      chkVideo_,     chkTimeStamps_, frame1_,    frame2_,   chkFlagVideo_,
      chkFlagAudio_, txtInputFile_,  txtFolder_, chkAudio_, cmdSelect_,
      cmdBrowse_,    cmdStart_,      progreso_,  close_};
  QWidget* previous = nullptr;
  for (QWidget* widget : order) {
    if (previous != nullptr) {
      setTabOrder(previous, widget);
    }
    previous = widget;
  }
}

void frmMain::SelectCommand() {
  if (run_->runInProgress) {
    return;
  }
  SelectFile(QFile::encodeName(platform::qt::ShowOpenFileDialog(this)));
}

void frmMain::SelectFile(const QByteArray& path) {
  if (run_->runInProgress || path.isEmpty()) {
    return;
  }
  txtInputFile_->SetPath(path);
  txtFolder_->SetPath(QByteArray::fromStdString(GetFolderOfPath(path.toStdString())));
}

void frmMain::BrowseCommand() {
  if (run_->runInProgress) {
    return;
  }
  const QString folder = platform::qt::ShowFolderDialog(this, txtFolder_->Path());
  if (!folder.isEmpty()) {
    txtFolder_->SetPath(QFile::encodeName(folder));
  }
}

frmMain::SectionsHeld::SectionsHeld(std::array<QCheckBox*, 3> boxes)
    : boxes_(boxes), focused_(QApplication::focusWidget()) {
  for (QCheckBox* box : boxes_) {
    box->setEnabled(false);
  }
}

frmMain::SectionsHeld::~SectionsHeld() {
  for (QCheckBox* box : boxes_) {
    box->setEnabled(true);
  }
  // A box that had the focus lost it while it took no input: it gets it back.
  if (focused_ != nullptr && std::ranges::find(boxes_, focused_) != boxes_.end()) {
    focused_->setFocus();
  }
}

void frmMain::StartCommand() {
  if (run_->runInProgress) {
    return;
  }
  stopAsked_ = false;
  closeAfterRun_ = false;
  StartOutcome outcome;
  {
    // SIGINT, SIGTERM and SIGHUP stop the run at its next tag, and its files are finished; so
    // does a Yes to the stop question.
    const platform::InterruptHandlers handlers;
    run_->interrupt = &platform::InterruptSignal();
    // The busy pointer over the window while the run goes (its message boxes keep the arrow).
    setCursor(Qt::BusyCursor);
    const SectionsHeld held(sectionBoxes());
    outcome = RunStartCommand(*run_);
    unsetCursor();
    run_->interrupt = nullptr;
  }
  view_->Apply();
  DropInputOfTheRun();
  const int signal = platform::InterruptSignal().load();
  if (outcome == StartOutcome::kInterrupted && signal > 0) {
    // The signal came from outside the program: after the message, it ends as asked.
    QCoreApplication::exit(128 + signal);
  } else if (closeAfterRun_) {
    close();  // the close box or the Close button stopped the run to close the window
  }
}

bool frmMain::AskToStopRun() {
  if (stopAsked_) {
    return true;
  }
  if (askingToStop_) {
    return false;
  }
  askingToStop_ = true;
  const MessageAnswer answer = platform::qt::ShowMessageBox(this, StopRunQuestion(language_));
  askingToStop_ = false;
  if (answer == MessageAnswer::kYes && run_->runInProgress) {
    // The run stops at its next tag as it does for a signal (when a signal came first, that
    // one stops it).
    platform::RequestInterruption();
    stopAsked_ = true;
  }
  return stopAsked_;
}

void frmMain::DropInputOfTheRun() {
  class Dropper final : public QObject {
   public:
    explicit Dropper(QWidget* window) : window_(window) {
      QCoreApplication::instance()->installEventFilter(this);
    }
    ~Dropper() override { QCoreApplication::instance()->removeEventFilter(this); }
    Dropper(const Dropper&) = delete;
    Dropper& operator=(const Dropper&) = delete;

    bool eventFilter(QObject* watched, QEvent* event) override {
      switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
          return IsOfTheWindow(watched);
        default:
          return false;
      }
    }

   private:
    bool IsOfTheWindow(QObject* watched) const {
      if (watched == window_->windowHandle()) {
        return true;
      }
      auto* widget = qobject_cast<QWidget*>(watched);
      return widget != nullptr && (widget == window_ || window_->isAncestorOf(widget));
    }
    QWidget* window_;
  };
  const Dropper dropper(this);
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void frmMain::CloseCommand() {
  if (run_->runInProgress) {
    closeAfterRun_ = AskToStopRun() || closeAfterRun_;
    return;
  }
  close();
}

void frmMain::reject() {
  if (run_->runInProgress) {
    return;
  }
  QDialog::reject();
}

void frmMain::setVisible(bool visible) {
  // Placed before the window system makes the window, so that the position counts for the frame.
  if (visible && !isVisible()) {
    if (const QScreen* shown = screen()) {
      platform::qt::CentreWindow(this, shown->availableGeometry(), parentWidget());
    }
  }
  QDialog::setVisible(visible);
}

void frmMain::dragEnterEvent(QDragEnterEvent* event) {
  // Like the Select command, a drop is refused while a run goes.
  if (!run_->runInProgress && !DroppedFile(event->mimeData()).isEmpty()) {
    event->acceptProposedAction();
  }
}

void frmMain::dropEvent(QDropEvent* event) {
  const QByteArray path = DroppedFile(event->mimeData());
  if (run_->runInProgress || path.isEmpty()) {
    return;
  }
  event->acceptProposedAction();
  SelectFile(path);
}

void frmMain::closeEvent(QCloseEvent* event) {
  if (run_->runInProgress) {
    // The run still writes into this window's controls: the window closes once it has stopped.
    event->ignore();
    closeAfterRun_ = AskToStopRun() || closeAfterRun_;
    return;
  }
  QDialog::closeEvent(event);
}

void frmMain::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape || event->matches(QKeySequence::Cancel)) {
    event->accept();  // the window has no cancel button: Escape only stops a run
    if (run_->runInProgress) {
      AskToStopRun();
    }
    return;
  }
  QDialog::keyPressEvent(event);
}

bool frmMain::eventFilter(QObject* watched, QEvent* event) {
  if (watched == cmdStart_ && event->type() == QEvent::MouseButtonDblClick) {
    return true;  // the release that follows finds the button up and clicks nothing
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace tunelift::ui

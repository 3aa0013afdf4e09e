#include "ui/frmindex.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <array>

#include "platform/qt/ButtonControl.h"
#include "platform/qt/Fonts.h"
#include "platform/qt/Launcher.h"
#include "platform/qt/ScreenFonts.h"
#include "platform/qt/Twips.h"
#include "platform/qt/WindowPlacement.h"
#include "ui/SiteAddresses.h"
#include "ui/frmMain.h"
#include "ui/frmdownload.h"

namespace tunelift::ui {
namespace {

using assets::Language;
using platform::qt::TwipsRect;

constexpr int kClientWidth = 8595;
constexpr int kClientHeight = 4815;
constexpr QRgb kTitleGrey = 0x808080;

int Column(Language language) {
  switch (language) {
    case Language::Spanish:
      return 0;
    case Language::English:
      return 1;
    case Language::Portuguese:
      return 2;
  }
  return 0;
}

// Sets the caption of a label or a button.
void SetCaption(QWidget* control, const QString& caption) {
  if (auto* label = qobject_cast<QLabel*>(control)) {
    label->setText(caption);
  } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    button->setText(caption);
  }
}

QPushButton* AddButton(QWidget* parent, const char* name, QRect place, const char* caption) {
  auto* button = new platform::qt::ButtonControl(QString::fromUtf8(caption), parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setGeometry(place);
  return button;
}

ClickableLabel* AddHotSpot(QWidget* parent, const char* name, QRect place, QAccessible::Role role,
                           const QString& accessibleName) {
  auto* label = new ClickableLabel(role, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setGeometry(place);
  label->setAccessibleName(accessibleName);
  return label;
}

// A flag or the logo's hot spot as assistive technology sees it: a button or a link that can be
// pressed.
class AccessibleClickableLabel : public QAccessibleWidget {
 public:
  explicit AccessibleClickableLabel(ClickableLabel* label)
      : QAccessibleWidget(label, label->accessibleRole()) {}

  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& action) override {
    if (action == pressAction()) {
      static_cast<ClickableLabel*>(widget())->click();
    }
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

QAccessibleInterface* ClickableLabelInterface(const QString& className, QObject* object) {
  if (className == QLatin1String("tunelift::ui::ClickableLabel") && object != nullptr &&
      object->isWidgetType()) {
    return new AccessibleClickableLabel(static_cast<ClickableLabel*>(object));
  }
  return nullptr;
}

constexpr double kTitlePoints = 12;

// How far the focus frame of a flag lies outside the flag.
constexpr int kFocusMargin = 2;

}  // namespace

ClickableLabel::ClickableLabel(QAccessible::Role role, QWidget* parent)
    : QLabel(parent), role_(role) {
  static const bool installed = [] {
    QAccessible::installFactory(ClickableLabelInterface);
    return true;
  }();
  static_cast<void>(installed);
}

void ClickableLabel::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    pressed_ = true;
    event->accept();
    return;
  }
  QLabel::mousePressEvent(event);
}

void ClickableLabel::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  const bool press = key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter ||
                     key == Qt::Key_Select;
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  if (press && modifiers == Qt::NoModifier && !event->isAutoRepeat()) {
    event->accept();
    emit clicked();
    return;
  }
  QLabel::keyPressEvent(event);
}

void ClickableLabel::focusInEvent(QFocusEvent* event) {
  QLabel::focusInEvent(event);
  if (QWidget* window = parentWidget()) {
    window->update(geometry().adjusted(-kFocusMargin, -kFocusMargin, kFocusMargin, kFocusMargin));
  }
}

void ClickableLabel::focusOutEvent(QFocusEvent* event) {
  QLabel::focusOutEvent(event);
  if (QWidget* window = parentWidget()) {
    window->update(geometry().adjusted(-kFocusMargin, -kFocusMargin, kFocusMargin, kFocusMargin));
  }
}

void ClickableLabel::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && pressed_) {
    pressed_ = false;
    event->accept();
    if (rect().contains(event->position().toPoint())) {
      emit clicked();
    }
    return;
  }
  QLabel::mouseReleaseEvent(event);
}

frmindex::frmindex(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      download_page_(DownloadPageAddress()) {
  setObjectName(QStringLiteral("frmindex"));
  setWindowTitle(QStringLiteral("Tunelift"));
  setFixedSize(platform::qt::TwipsSize(kClientWidth, kClientHeight));
  platform::qt::SetRequestedFont(this, platform::qt::DefaultWindowFont());
  platform::qt::KeepScreenFonts(this);
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  setPalette(white);
  setAutoFillBackground(true);

  CreateControls();

  if (const QScreen* shown = screen()) {
    platform::qt::CentreWindow(this, shown->availableGeometry());
  }

  setWindowIcon(assets::SmallWindowIcon());  // the whole icon once the window is drawn

  // Load step: the flags take the hot spot's hand cursor.
  for (ClickableLabel* flag : {es_, en_, pt_}) {
    flag->setCursor(lbllink_->cursor());
  }
}

frmindex::~frmindex() {
  CloseOtherWindows();
}

void frmindex::CreateControls() {
  // In tab order: cmd_video 0, cmd_audio 1, flatbutton1 4. The labels take no focus.
  cmd_video_ = AddButton(this, "cmd_video", TwipsRect(960, 3240, 2535, 495), "Descargar Video");
  cmd_audio_ = AddButton(this, "cmd_audio", TwipsRect(5040, 3240, 2535, 495), "Extraer Audio");

  lbltitulo_ = new platform::qt::FontLabel(QString::fromUtf8("¿ Que Desea Hacer ?"), this);
  lbltitulo_->setObjectName(QStringLiteral("lbltitulo"));
  lbltitulo_->setGeometry(TwipsRect(840, 1200, 6855, 375));
  lbltitulo_->setTextFormat(Qt::PlainText);
  lbltitulo_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  platform::qt::SetRequestedFont(
      lbltitulo_, platform::qt::MakeFont(platform::qt::kMsSansSerif, kTitlePoints, true));
  QPalette grey = lbltitulo_->palette();
  grey.setColor(QPalette::WindowText, QColor(kTitleGrey));
  lbltitulo_->setPalette(grey);

  // An invisible hot spot over the maker's logo.
  lbllink_ = AddHotSpot(this, "lbllink", TwipsRect(5640, 120, 2895, 735), QAccessible::Link,
                        QStringLiteral("Reelgrab web site"));
  lbllink_->setAccessibleDescription(MakerSiteAddress().toString());
  lbllink_->setCursor(assets::HandCursor());

  flatbutton1_ = AddButton(this, "flatbutton1", TwipsRect(2880, 4200, 2655, 375), "MAS UTILIDADES");

  // Each flag is named in its own language.
  es_ = AddHotSpot(this, "es", TwipsRect(7200, 4440, 240, 165), QAccessible::Button,
                   QString::fromUtf8("Español"));
  en_ = AddHotSpot(this, "en", TwipsRect(7680, 4440, 240, 165), QAccessible::Button,
                   QStringLiteral("English"));
  pt_ = AddHotSpot(this, "pt", TwipsRect(8160, 4440, 240, 165), QAccessible::Button,
                   QString::fromUtf8("Português"));
  for (const Language language : {Language::Spanish, Language::English, Language::Portuguese}) {
    flag(language)->setPixmap(assets::Flag(language));
    // Reached by Tab and pressed with Space or Enter, like the buttons.
    flag(language)->setFocusPolicy(Qt::StrongFocus);
    connect(flag(language), &ClickableLabel::clicked, this,
            [this, language] { SwitchCaptions(language); });
  }

  // cmd_video, cmd_audio, flatbutton1, then the flags from left to right.
  const QWidget* const order[] = {cmd_video_, cmd_audio_, flatbutton1_, es_, en_, pt_};
  for (std::size_t i = 1; i < std::size(order); ++i) {
    setTabOrder(const_cast<QWidget*>(order[i - 1]), const_cast<QWidget*>(order[i]));
  }

  connect(cmd_audio_, &QPushButton::clicked, this, [this] { OpenExtractorWindow(); });
  connect(cmd_video_, &QPushButton::clicked, this, &frmindex::OpenDownloadWindow);
  connect(lbllink_, &ClickableLabel::clicked, this, &frmindex::OpenMakerSite);
  connect(flatbutton1_, &QPushButton::clicked, this, &frmindex::OpenMakerSite);
}

ClickableLabel* frmindex::flag(Language language) const {
  switch (language) {
    case Language::Spanish:
      return es_;
    case Language::English:
      return en_;
    case Language::Portuguese:
      return pt_;
  }
  return es_;
}

frmMain* frmindex::extractorWindow() const {
  return extractor_;
}

frmdownload* frmindex::downloadWindow() const {
  return download_;
}

frmMain* frmindex::ExtractorWindow() {
  if (extractor_.isNull()) {
    extractor_ = new frmMain(this);
  }
  return extractor_;
}

frmdownload* frmindex::DownloadWindow() {
  if (download_.isNull()) {
    download_ = new frmdownload(download_page_, this);
  }
  return download_;
}

QWidget* frmindex::CaptionWindow(Window window) {
  switch (window) {
    case Window::kStart:
      return this;
    case Window::kDownload:
      return DownloadWindow();
    case Window::kExtractor:
      return ExtractorWindow();
  }
  return nullptr;
}

void frmindex::OpenExtractorWindow() {
  // A window created hidden by a caption switch is shown as it is; exec() returns when the
  // window has been closed, and the window is gone then.
  ExtractorWindow()->exec();
}

void frmindex::OpenExtractorWindowWithFile(const QByteArray& file) {
  ExtractorWindow()->SelectFile(file);
  ExtractorWindow()->exec();
}

void frmindex::OpenDownloadWindow() {
  DownloadWindow()->exec();
}

void frmindex::OpenMakerSite() {
  // The browser starts on its own; a link that cannot be opened is ignored.
  static_cast<void>(platform::qt::OpenLink(MakerSiteAddress()));
}

void frmindex::SwitchCaptions(Language language) {
  // One row of the caption table: the control `control` of `window` gets the caption of the
  // chosen language; a null caption leaves the control alone. The rows are applied in this
  // order, and the first row of a window that does not exist yet creates it, hidden.
  struct CaptionRow {
    Window window;
    const char* control;
    std::array<const char16_t*, 3> captions;  // Spanish, English, Portuguese
  };
  using enum Window;
  static constexpr CaptionRow kCaptionTable[] = {
      {kStart, "lbltitulo", {u"¿ Que Desea Hacer ?", u"What Do You Want?", u"você quer?"}},
      {kStart,
       "cmd_video",
       {u"Descargar Video", u"Download an Video From YuoTube", u"Download Video"}},
      {kStart, "cmd_audio", {u"Extraer Audio", u"Extract Audio MP3", u"Extrair Audio"}},
      {kStart, "flatbutton1", {u"MAS UTILIDADES", u"More Tools Free", u"Mais útil"}},
      {kDownload, "close", {u"Cerrar", u"Close", u"Fechar"}},
      {kExtractor, "close", {u"Cerrar", u"Close", u"Fechar"}},
      {kExtractor,
       "Label1",
       {u"1.- Archivo de video FLV:", u"1.- File FLV:", u"1.- FLV arquivo de vídeo:"}},
      {kExtractor,
       "Label4",
       {u" 2.- Guardar Audio En:", u" 2.- Save Audio In:", u"  2.- Save Audio In:"}},
      {kExtractor,
       "cmdSelect",
       {u"Seleccione Video FLV ...", u"Select File FLV", u"Selecione o vídeo FLV ..."}},
      {kExtractor, "cmdBrowse", {nullptr, u"Select path", u"Save Audio In"}},
      {kExtractor, "cmdStart", {u"Extraer", u"Extrac", u"Extrato"}},
  };
  const int column = Column(language);
  for (const CaptionRow& row : kCaptionTable) {
    const char16_t* caption = row.captions[static_cast<std::size_t>(column)];
    if (caption == nullptr) {
      continue;
    }
    QWidget* window = CaptionWindow(row.window);
    if (window == nullptr) {
      continue;
    }
    SetCaption(
        window->findChild<QWidget*>(QString::fromLatin1(row.control), Qt::FindDirectChildrenOnly),
        QString::fromUtf16(caption));
  }
  // The extractor window asks its own question in the language of its captions.
  ExtractorWindow()->SetCaptionLanguage(language);
}

void frmindex::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  const qreal ratio = devicePixelRatioF();
  if (background_.isNull() || background_.devicePixelRatio() != ratio) {
    background_ = assets::BackgroundPicture(ratio);
  }
  if (!wholeIcon_) {
    // Once this first picture is on the screen: the icon's large sizes (for task switchers), for
    // this window and for the program's other windows.
    wholeIcon_ = true;
    QTimer::singleShot(0, this, [this] {
      const QIcon icon = assets::WindowIcon();
      QApplication::setWindowIcon(icon);
      setWindowIcon(icon);
    });
  }
  QPainter painter(this);
  painter.drawPixmap(0, 0, background_);  // unscaled, at the top left
  // The flag that has the keyboard focus, once the keyboard moves it (as buttons show theirs), has
  // a frame around it in the highlight colour: one logical pixel wide, 3:1 or more on white.
  if (testAttribute(Qt::WA_KeyboardFocusChange)) {
    for (const Language language : {Language::Spanish, Language::English, Language::Portuguese}) {
      const ClickableLabel* focused = flag(language);
      if (focused->hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(focused->geometry().adjusted(-kFocusMargin, -kFocusMargin,
                                                      kFocusMargin - 1, kFocusMargin - 1));
      }
    }
  }
}

void frmindex::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  if (event->isAccepted()) {
    CloseOtherWindows();
  }
}

void frmindex::CloseOtherWindows() {
  // Windows that a caption switch created hidden go with the start window, so that nothing
  // outlives it unseen and the program ends.
  // A window shown modally (the start window is blocked then) is asked to close instead.
  for (QWidget* window : {static_cast<QWidget*>(download_), static_cast<QWidget*>(extractor_)}) {
    if (window == nullptr) {
      continue;
    }
    if (window->isVisible()) {
      window->close();
    } else {
      delete window;
    }
  }
}

}  // namespace tunelift::ui

// The windows on a screen of the density the test runs at (QT_SCALE_FACTOR, offscreen): ctest
// runs this program at 1, 1.25, 1.5 and 2. Captions are drawn at their scaled height, crisp (not a
// 1x picture enlarged), bold captions heavier than the regular ones beside them, and the progress
// bar renders at the device pixel ratio with the geometry of the control in logical pixels.
// Message box symbols are drawn at the device pixel ratio too. With two screens of different
// densities (two_screens.json), a window moved from one to the other is drawn anew for its new
// screen.
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <algorithm>
#include <cmath>

#include "platform/qt/Fonts.h"
#include "platform/qt/MessageBoxes.h"
#include "platform/qt/ScreenFonts.h"
#include "ui/controls/ProgressBar.h"
#include "ui/frmMain.h"
#include "ui/frmindex.h"

using tunelift::platform::qt::RequestedFont;
using tunelift::platform::qt::ScreenFont;
using tunelift::platform::qt::ScreenFontFor;
using tunelift::ui::frmindex;
using tunelift::ui::frmMain;
using tunelift::ui::ProgressBar;

namespace {

constexpr int kInk = 128;      // a pixel of a black caption: darker than this grey
constexpr int kGreyInk = 200;  // a pixel of the grey title on white

bool IsInk(QRgb pixel, int threshold = kInk) {
  return qAlpha(pixel) > 0 && qGray(pixel) < threshold;
}

// The smallest rectangle of `area` that holds every ink pixel of `image`; null when none.
QRect InkBounds(const QImage& image, QRect area) {
  QRect bounds;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (IsInk(image.pixel(x, y))) {
        bounds |= QRect(x, y, 1, 1);
      }
    }
  }
  return bounds;
}

// How heavy the strokes of a caption are: the mean length of the horizontal runs of ink pixels in
// `area`, in logical pixels.
double StrokeWeight(const QImage& image, QRect area, qreal ratio, int threshold = kInk) {
  int pixels = 0;
  int runs = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    bool inside = false;
    for (int x = area.left(); x <= area.right(); ++x) {
      const bool ink = IsInk(image.pixel(x, y), threshold);
      pixels += ink ? 1 : 0;
      runs += (ink && !inside) ? 1 : 0;
      inside = ink;
    }
  }
  return runs == 0 ? 0 : double(pixels) / runs / ratio;
}

// Whether `area` of `image` is made of uniform blocks of `block` x `block` pixels: a picture drawn
// at 1x and enlarged.
bool PixelDoubled(const QImage& image, QRect area, int block) {
  for (int y = area.top(); y + block <= area.bottom() + 1; y += block) {
    for (int x = area.left(); x + block <= area.right() + 1; x += block) {
      for (int dy = 0; dy < block; ++dy) {
        for (int dx = 0; dx < block; ++dx) {
          if (image.pixel(x + dx, y + dy) != image.pixel(x, y)) {
            return false;
          }
        }
      }
    }
  }
  return true;
}

// The device pixels of a control's logical rectangle in a grab of its window.
QRect DeviceRect(QRect logical, qreal ratio) {
  return {qRound(logical.x() * ratio), qRound(logical.y() * ratio), qRound(logical.width() * ratio),
          qRound(logical.height() * ratio)};
}

// `text` drawn at 1x in the font that draws `requested` on a screen of ratio 1.
QImage AtOneX(const QFont& requested, const QString& text) {
  const ScreenFont font = ScreenFontFor(requested, 1.0);
  QImage image(400, 40, QImage::Format_ARGB32);
  image.setDevicePixelRatio(1);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setFont(font.font);
  painter.setPen(Qt::black);
  for (int dx = 0; dx <= (font.overstrike ? 1 : 0); ++dx) {
    painter.drawText(QPoint(2 + dx, 30), text);
  }
  return image;
}

}  // namespace

class ScreenDensityTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    ratio_ = qApp->devicePixelRatio();
    qInfo("device pixel ratio %g", ratio_);
  }

  void captionsAreDrawnAtTheScaledHeight_data() {
    QTest::addColumn<QString>("name");
    for (const char* name :
         {"Label1", "Label4", "Label9", "Label10", "Label12", "lblProgressText"}) {
      QTest::newRow(name) << QString::fromLatin1(name);
    }
  }
  void captionsAreDrawnAtTheScaledHeight() {
    QFETCH(QString, name);
    frmMain window;
    auto* label = window.findChild<QLabel*>(name);
    QVERIFY(label != nullptr);
    if (label->text().isEmpty()) {
      label->setText(QStringLiteral("Extraccion Finalizada"));
    }
    const QImage shot = window.grab().toImage();
    QCOMPARE(shot.devicePixelRatio(), ratio_);
    const QRect area = DeviceRect(label->geometry(), ratio_);
    const QRect ink = InkBounds(shot, area);
    const QImage reference = AtOneX(RequestedFont(label), label->text());
    const QRect referenceInk = InkBounds(reference, reference.rect());
    QVERIFY(!ink.isNull() && !referenceInk.isNull());
    // Capitals and ascenders as high as at 1x times the ratio, within a device pixel.
    QVERIFY2(std::abs(ink.height() - referenceInk.height() * ratio_) <= 1.0,
             qPrintable(QStringLiteral("%1 device pixels high, %2 at 1x")
                            .arg(ink.height())
                            .arg(referenceInk.height())));
    if (ratio_ >= 2) {
      QVERIFY(!PixelDoubled(shot, ink, int(ratio_)));
    }
  }

  void boldCaptionsAreHeavierThanRegularOnes() {
    frmMain extractor;
    const QImage shot = extractor.grab().toImage();
    const auto weight = [&](const char* name) {
      const QLabel* label = extractor.findChild<QLabel*>(QString::fromLatin1(name));
      return StrokeWeight(shot, DeviceRect(label->geometry(), ratio_), ratio_);
    };
    const double bold = weight("Label9");      // "Audio:", MS Sans Serif 8.25 bold
    const double regular = weight("Label10");  // "Codec:" below it
    qInfo("stroke weight: bold %.2f, regular %.2f logical pixels", bold, regular);
    QVERIFY(bold >= regular + 0.6);

    // The start window's grey title, MS Sans Serif 12 bold, against the same text drawn regular.
    frmindex start;
    QLabel* title = start.lbltitulo();
    const QImage startShot = start.grab().toImage();
    const QRect titleArea = DeviceRect(title->geometry(), ratio_);
    const double titleWeight = StrokeWeight(startShot, titleArea, ratio_, kGreyInk);
    QFont regularFont = RequestedFont(title);
    regularFont.setBold(false);
    QImage plain(titleArea.size(), QImage::Format_ARGB32);
    plain.setDevicePixelRatio(ratio_);
    plain.fill(Qt::white);
    {
      QPainter painter(&plain);
      painter.setFont(ScreenFontFor(regularFont, ratio_).font);
      painter.setPen(title->palette().color(QPalette::WindowText));
      painter.drawText(QRect(QPoint(0, 0), title->size()), Qt::AlignHCenter | Qt::AlignTop,
                       title->text());
    }
    const double plainWeight = StrokeWeight(plain, plain.rect(), ratio_, kGreyInk);
    qInfo("title stroke weight: bold %.2f, regular %.2f", titleWeight, plainWeight);
    QVERIFY(titleWeight >= plainWeight + 0.6);
  }

  void progressBarRendersAtTheDevicePixelRatio() {
    frmMain window;
    auto* bar = window.findChild<ProgressBar*>(QStringLiteral("progreso"));
    QVERIFY(bar != nullptr);
    bar->SetValue(50);
    const QSize logical = bar->size();  // 569 x 17
    const QImage image = bar->Image();
    QCOMPARE(image.devicePixelRatio(), ratio_);
    QCOMPARE(image.size(),
             QSize(qRound(logical.width() * ratio_), qRound(logical.height() * ratio_)));
    const QImage grab = bar->grab().toImage();
    QCOMPARE(grab.size(), image.size());

    // Same geometry in logical pixels: the bar ends after 284 of 569 pixels (284.5 to even).
    const int barEnd = qRound(284 * ratio_);
    const int row = qRound(12 * ratio_);
    QVERIFY(image.pixelColor(barEnd - 1, row) != image.pixelColor(barEnd, row));
    QCOMPARE(image.pixelColor(barEnd - 1, row), image.pixelColor(barEnd - 2, row));
    // The corners lie outside the rounded region; the middle is drawn.
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(image.pixel(image.width() / 2, image.height() / 2)), 255);

    // The text at its scaled height, drawn in the face for this density.
    const QRect textInk = InkBounds(image, image.rect());
    const QImage reference = AtOneX(bar->TextFont(), QStringLiteral("50%"));
    const QRect referenceInk = InkBounds(reference, reference.rect());
    QVERIFY(std::abs(textInk.height() - referenceInk.height() * ratio_) <= 1.0);

    if (ratio_ >= 2) {
      // Each device row of the gradient has its own colour: not a 1x picture enlarged.
      const int column = image.width() / 4;
      QVERIFY(image.pixel(column, 2) != image.pixel(column, 3));
      QVERIFY(!PixelDoubled(image, image.rect(), int(ratio_)));
    }
  }

  // The symbol of each kind of message box is drawn for the screen's density: its picture holds
  // 32 logical pixels at the device pixel ratio, not a 32-pixel picture enlarged.
  void messageBoxSymbolsAreDrawnAtTheDevicePixelRatio() {
    for (const tunelift::MessageIcon icon :
         {tunelift::MessageIcon::kCritical, tunelift::MessageIcon::kExclamation,
          tunelift::MessageIcon::kInformation}) {
      const auto box = tunelift::platform::qt::MakeMessageBox(
          nullptr, {"text", "Warning", icon, tunelift::MessageButtons::kOk});
      box->show();
      QVERIFY(QTest::qWaitForWindowExposed(box.get()));
      const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label"));
      QVERIFY(label != nullptr);
      const QPixmap symbol = label->pixmap();
      QCOMPARE(symbol.devicePixelRatio(), ratio_);
      QCOMPARE(symbol.size(), QSize(qRound(32 * ratio_), qRound(32 * ratio_)));
      QCOMPARE(label->size(), QSize(32, 32));
      const QImage shot = box->grab().toImage();
      const QRect area = DeviceRect(label->geometry(), ratio_);
      if (ratio_ >= 2) {
        QVERIFY(!PixelDoubled(shot, area, int(ratio_)));
      }
      const QString saved = qEnvironmentVariable("TUNELIFT_SCREENSHOT_FOLDER");
      if (!saved.isEmpty()) {
        QVERIFY(shot.save(QStringLiteral("%1/box-%2-%3x.png")
                              .arg(saved)
                              .arg(static_cast<int>(icon))
                              .arg(ratio_)));
      }
    }
  }

  void windowMovedToADenserScreenIsDrawnForIt() {
    const QList<QScreen*> screens = QGuiApplication::screens();
    const auto ordinary = std::find_if(screens.begin(), screens.end(),
                                       [](QScreen* s) { return s->devicePixelRatio() == 1; });
    const auto dense = std::find_if(screens.begin(), screens.end(),
                                    [](QScreen* s) { return s->devicePixelRatio() == 2; });
    if (ordinary == screens.end() || dense == screens.end()) {
      QSKIP("needs a screen at 1x and one at 2x");
    }
    frmMain window;
    window.move((*ordinary)->geometry().topLeft() + QPoint(50, 50));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* title = window.findChild<QLabel*>(QStringLiteral("Label1"));
    auto* bar = window.findChild<ProgressBar*>(QStringLiteral("progreso"));
    QTRY_COMPARE(window.devicePixelRatioF(), 1.0);
    QCOMPARE(title->font().family(), QString::fromLatin1(tunelift::platform::qt::kMsSansSerif));
    QCOMPARE(bar->Image().devicePixelRatio(), 1.0);

    window.move((*dense)->geometry().topLeft() + QPoint(50, 50));
    QTRY_COMPARE(window.devicePixelRatioF(), 2.0);
    QCOMPARE(title->font().family(),
             QString::fromLatin1(tunelift::platform::qt::kMsSansSerifStandIn));
    QCOMPARE(bar->Image().devicePixelRatio(), 2.0);
    QCOMPARE(bar->Image().size(), bar->size() * 2);
    const QImage shot = window.grab().toImage();
    const QRect ink = InkBounds(shot, DeviceRect(title->geometry(), 2));
    const QImage reference = AtOneX(RequestedFont(title), title->text());
    QVERIFY(std::abs(ink.height() - 2 * InkBounds(reference, reference.rect()).height()) <= 1);
  }

 private:
  qreal ratio_ = 1;
};

QTEST_MAIN(ScreenDensityTest)
#include "ScreenDensityTest.moc"

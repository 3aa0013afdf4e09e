// Checks the artwork against the places and sizes the windows rely on.
#include "assets/Artwork.h"

#include <QBitmap>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmapCache>
#include <QSet>
#include <QtTest>
#include <vector>

using tunelift::assets::Language;
namespace assets = tunelift::assets;

namespace {

enum class Hue { Red, Yellow, Green, Blue, White };

bool HasHue(QColor c, Hue hue) {
  const int r = c.red(), g = c.green(), b = c.blue();
  switch (hue) {
    case Hue::Red:
      return r > 150 && g < 80 && b < 80;
    case Hue::Yellow:
      return r > 200 && g > 150 && b < 80;
    case Hue::Green:
      return g > r + 40 && g > b + 40;
    case Hue::Blue:
      return b > r + 60 && b > g + 40;
    case Hue::White:
      return r > 240 && g > 240 && b > 240;
  }
  return false;
}

// The device pixel at the centre of a logical pixel.
QColor LogicalPixel(const QImage& image, int x, int y) {
  const qreal ratio = image.devicePixelRatio();
  return image.pixelColor(int((x + 0.5) * ratio), int((y + 0.5) * ratio));
}

// True where the cursor's bitmap is set (for the mask: opaque; for the shape: black).
bool IsSet(const QImage& bitmap, int x, int y) {
  return qGray(bitmap.pixel(x, y)) < 128;
}

}  // namespace

Q_DECLARE_METATYPE(Language)
Q_DECLARE_METATYPE(Hue)

class ArtworkTest : public QObject {
  Q_OBJECT

 private slots:
  void backgroundHasItsLogicalSizeAtEveryRatio_data();
  void backgroundHasItsLogicalSizeAtEveryRatio();
  void backgroundLeavesTheControlsTheirPlaces_data();
  void backgroundLeavesTheControlsTheirPlaces();
  void flagsAreSixteenByElevenAndPixelSharp_data();
  void flagsAreSixteenByElevenAndPixelSharp();
  void flagsShowTheirKeyColours_data();
  void flagsShowTheirKeyColours();
  void iconsOfferTheWindowSizes_data();
  void iconsOfferTheWindowSizes();
  void handCursorPointsWithItsFingertip();
  void renderSvgRejectsWhatItCannotDraw();
  void picturesAreRenderedOnce();
  void startWindowPicturesAreRenderedAhead();
  void desktopEntryOpensFlvFiles();
};

void ArtworkTest::backgroundHasItsLogicalSizeAtEveryRatio_data() {
  QTest::addColumn<qreal>("ratio");
  QTest::addColumn<QSize>("deviceSize");
  QTest::newRow("1x") << 1.0 << QSize(573, 300);
  QTest::newRow("1.5x") << 1.5 << QSize(860, 450);
  QTest::newRow("2x") << 2.0 << QSize(1146, 600);
}

void ArtworkTest::backgroundHasItsLogicalSizeAtEveryRatio() {
  QFETCH(qreal, ratio);
  QFETCH(QSize, deviceSize);
  const QPixmap picture = assets::BackgroundPicture(ratio);
  QVERIFY(!picture.isNull());
  QCOMPARE(picture.size(), deviceSize);
  QCOMPARE(picture.devicePixelRatio(), ratio);
  QCOMPARE(picture.deviceIndependentSize().toSize(), assets::kBackgroundSize);
}

void ArtworkTest::backgroundLeavesTheControlsTheirPlaces_data() {
  QTest::addColumn<qreal>("ratio");
  QTest::newRow("1x") << 1.0;
  QTest::newRow("2x") << 2.0;
}

void ArtworkTest::backgroundLeavesTheControlsTheirPlaces() {
  QFETCH(qreal, ratio);
  const QImage image = assets::BackgroundPicture(ratio).toImage();
  QCOMPARE(image.devicePixelRatio(), ratio);

  // The grey title label and the flags need a plain white ground.
  for (const QRect area : {QRect(56, 80, 457, 25), QRect(470, 290, 103, 10)}) {
    for (int y = area.top(); y <= area.bottom(); ++y) {
      for (int x = area.left(); x <= area.right(); ++x) {
        QVERIFY2(HasHue(LogicalPixel(image, x, y), Hue::White),
                 qPrintable(QStringLiteral("not plain at %1,%2").arg(x).arg(y)));
      }
    }
  }

  // The maker's logo lies inside the hot spot that opens the maker's site:
  // in the right half of the header band, everything outside it is band.
  const QRect hot_spot(376, 8, 194, 50);
  const QColor band = LogicalPixel(image, 300, 30);
  int logo_pixels = 0;
  for (int y = 0; y < 62; ++y) {
    for (int x = 290; x < assets::kBackgroundSize.width(); ++x) {
      const QColor c = LogicalPixel(image, x, y);
      const bool is_band = qAbs(c.red() - band.red()) + qAbs(c.green() - band.green()) +
                               qAbs(c.blue() - band.blue()) <
                           12;
      if (!is_band) {
        QVERIFY2(hot_spot.contains(x, y),
                 qPrintable(QStringLiteral("logo outside the hot spot at %1,%2").arg(x).arg(y)));
        ++logo_pixels;
      }
    }
  }
  QVERIFY(logo_pixels > 1000);

  // Each large button sits inside a panel: the panel, tinted off the window's
  // white, shows around all its sides.
  for (const QRect button : {QRect(64, 216, 169, 33), QRect(336, 216, 169, 33)}) {
    const QRect around = button.adjusted(-6, -6, 6, 6);
    for (const QPoint p :
         {around.topLeft(), around.topRight(), around.bottomLeft(), around.bottomRight()}) {
      QVERIFY2(LogicalPixel(image, p.x(), p.y()) != QColor(Qt::white),
               qPrintable(QStringLiteral("no panel at %1,%2").arg(p.x()).arg(p.y())));
    }
  }
}

void ArtworkTest::flagsAreSixteenByElevenAndPixelSharp_data() {
  QTest::addColumn<Language>("language");
  QTest::addColumn<qreal>("ratio");
  for (const auto& [name, language] :
       {std::pair{"es", Language::Spanish}, std::pair{"en", Language::English},
        std::pair{"pt", Language::Portuguese}}) {
    QTest::addRow("%s 1x", name) << language << 1.0;
    QTest::addRow("%s 2x", name) << language << 2.0;
  }
}

void ArtworkTest::flagsAreSixteenByElevenAndPixelSharp() {
  QFETCH(Language, language);
  QFETCH(qreal, ratio);
  const QPixmap flag = assets::Flag(language, ratio);
  QCOMPARE(flag.deviceIndependentSize().toSize(), assets::kFlagSize);
  QCOMPARE(flag.size(), assets::kFlagSize * ratio);

  // Opaque to the edge, and no blended colours: every shape sits on the grid.
  const QImage image = flag.toImage();
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      QCOMPARE(qAlpha(image.pixel(x, y)), 255);
      colours.insert(image.pixel(x, y));
    }
  }
  QVERIFY2(colours.size() <= 6, qPrintable(QStringLiteral("%1 colours").arg(colours.size())));
}

void ArtworkTest::flagsShowTheirKeyColours_data() {
  QTest::addColumn<Language>("language");
  QTest::addColumn<QPoint>("pixel");
  QTest::addColumn<Hue>("hue");
  QTest::newRow("es top row") << Language::Spanish << QPoint(8, 0) << Hue::Red;
  QTest::newRow("es middle") << Language::Spanish << QPoint(10, 5) << Hue::Yellow;
  QTest::newRow("es bottom row") << Language::Spanish << QPoint(8, 10) << Hue::Red;
  QTest::newRow("en centre") << Language::English << QPoint(7, 5) << Hue::Red;
  QTest::newRow("en cross border") << Language::English << QPoint(2, 6) << Hue::White;
  QTest::newRow("en field") << Language::English << QPoint(4, 0) << Hue::Blue;
  QTest::newRow("pt left") << Language::Portuguese << QPoint(1, 5) << Hue::Green;
  QTest::newRow("pt right") << Language::Portuguese << QPoint(14, 5) << Hue::Red;
}

void ArtworkTest::flagsShowTheirKeyColours() {
  QFETCH(Language, language);
  QFETCH(QPoint, pixel);
  QFETCH(Hue, hue);
  for (const qreal ratio : {1.0, 2.0}) {
    const QColor c = LogicalPixel(assets::Flag(language, ratio).toImage(), pixel.x(), pixel.y());
    QVERIFY2(HasHue(c, hue), qPrintable(QStringLiteral("%1 at %2x").arg(c.name()).arg(ratio)));
  }
}

void ArtworkTest::iconsOfferTheWindowSizes_data() {
  QTest::addColumn<QIcon>("icon");
  QTest::addColumn<QList<int>>("sizes");
  QTest::newRow("window") << assets::WindowIcon() << QList<int>{16, 32, 48, 64, 128, 256};
  QTest::newRow("window, small") << assets::SmallWindowIcon() << QList<int>{16, 32, 48};
  QTest::newRow("download window") << assets::DownloadWindowIcon() << QList<int>{16, 32, 48};
}

void ArtworkTest::iconsOfferTheWindowSizes() {
  QFETCH(QIcon, icon);
  QFETCH(QList<int>, sizes);
  const QList<QSize> available = icon.availableSizes();
  for (const int size : sizes) {
    QVERIFY2(available.contains(QSize(size, size)), qPrintable(QString::number(size)));
    const QImage image = icon.pixmap(QSize(size, size), 1.0).toImage();
    QCOMPARE(image.size(), QSize(size, size));
    QCOMPARE(qAlpha(image.pixel(size / 2, size / 2)), 255);
  }
}

void ArtworkTest::handCursorPointsWithItsFingertip() {
  const QCursor cursor = assets::HandCursor();
  QCOMPARE(cursor.shape(), Qt::BitmapCursor);
  QCOMPARE(cursor.hotSpot(), QPoint(13, 6));
  const QImage shape = cursor.bitmap().toImage();
  const QImage mask = cursor.mask().toImage();
  QCOMPARE(shape.size(), QSize(32, 32));
  QCOMPARE(mask.size(), QSize(32, 32));

  // The hot spot is the top of the finger: black outline, white below it,
  // nothing drawn above it.
  QVERIFY(IsSet(mask, 13, 6));
  QVERIFY(IsSet(shape, 13, 6));
  for (int y = 7; y <= 10; ++y) {
    for (int x = 12; x <= 14; ++x) {
      QVERIFY(IsSet(mask, x, y));
      QVERIFY(!IsSet(shape, x, y));
    }
  }
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 32; ++x) {
      QVERIFY(!IsSet(mask, x, y));
    }
  }

  // Two colours only: a black pixel is never transparent (that would invert
  // the screen on some systems), and the hand has both colours.
  int black = 0, white = 0;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      if (IsSet(shape, x, y)) {
        QVERIFY2(IsSet(mask, x, y), qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
        ++black;
      } else if (IsSet(mask, x, y)) {
        ++white;
      }
    }
  }
  QVERIFY(black > 50);
  QVERIFY(white > 100);
}

void ArtworkTest::renderSvgRejectsWhatItCannotDraw() {
  QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("missing\\.svg")));
  QVERIFY(assets::RenderSvg(QStringLiteral(":/tunelift/missing.svg"), {16, 16}, 1.0).isNull());
  QVERIFY(assets::RenderSvg(QString::fromLatin1(assets::kWindowIconPath), {0, 16}, 1.0).isNull());
  QVERIFY(assets::RenderSvg(QString::fromLatin1(assets::kWindowIconPath), {16, 16}, 0.0).isNull());
}

// A second call hands out the picture the first one rendered.
void ArtworkTest::picturesAreRenderedOnce() {
  using tunelift::assets::Language;
  QCOMPARE(tunelift::assets::BackgroundPicture(2.0).cacheKey(),
           tunelift::assets::BackgroundPicture(2.0).cacheKey());
  QCOMPARE(tunelift::assets::Flag(Language::English, 1.0).cacheKey(),
           tunelift::assets::Flag(Language::English, 1.0).cacheKey());
  QVERIFY(tunelift::assets::Flag(Language::English, 1.0).cacheKey() !=
          tunelift::assets::Flag(Language::English, 2.0).cacheKey());
}

// "Open with" of a file manager: the entry takes one file and declares the FLV type.
// The start window's pictures rendered on a thread of their own are what the window thread would
// have drawn (the background without its alpha channel, as it is opaque), taken when asked for.
void ArtworkTest::startWindowPicturesAreRenderedAhead() {
  constexpr qreal kRatio = 3.0;  // asked for by no other test, so nothing is in the cache yet
  std::vector<QImage> flags;
  {
    const assets::StartWindowPictures ahead(kRatio);
    const QImage background = assets::BackgroundPicture(kRatio).toImage();
    QVERIFY(!background.hasAlphaChannel());
    QCOMPARE(background.devicePixelRatio(), kRatio);
    const QImage drawn = assets::RenderSvg(QStringLiteral(":/tunelift/background.svg"),
                                           assets::kBackgroundSize, kRatio)
                             .toImage();
    QCOMPARE(background.convertToFormat(QImage::Format_ARGB32),
             drawn.convertToFormat(QImage::Format_ARGB32));
    for (const Language language : {Language::Spanish, Language::English, Language::Portuguese}) {
      flags.push_back(assets::Flag(language, kRatio).toImage());
    }
    QCOMPARE(assets::SmallWindowIcon().availableSizes(),
             (QList<QSize>{{16, 16}, {32, 32}, {48, 48}}));
  }
  // The same flags as drawn on this thread (taken from the cache now).
  QPixmapCache::clear();
  for (const Language language : {Language::Spanish, Language::English, Language::Portuguese}) {
    QCOMPARE(assets::Flag(language, kRatio).toImage(), flags[static_cast<std::size_t>(language)]);
  }
}

void ArtworkTest::desktopEntryOpensFlvFiles() {
  QFile entry(QStringLiteral(TUNELIFT_DESKTOP_ENTRY));
  QVERIFY(entry.open(QIODevice::ReadOnly | QIODevice::Text));
  const QList<QByteArray> lines = entry.readAll().split('\n');
  QVERIFY(lines.contains("Exec=tunelift %f"));
  QVERIFY(lines.contains("MimeType=video/x-flv;"));
  QVERIFY(lines.contains("Type=Application"));
}

QTEST_MAIN(ArtworkTest)
#include "artwork_test.moc"

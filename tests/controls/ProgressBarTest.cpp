/*
 * Qt Test suite that pins the behaviour of ProgressBar: its static drawing helpers (gradients,
 * theme palettes, greys, bar geometry, text content, text placement and effects), its widget
 * setters and signals, and its save and load through PropertyBag. Helpers in the anonymous
 * namespace build a text-free, square-cornered property set and render it into a fresh ARGB image,
 * either with a throwaway palette or with one the caller keeps between draws. Data-driven checks
 * pair each `_data` slot, which adds columns and rows, with a slot of the same name that reads a
 * row through QFETCH. `init` runs before every test function and resets the default locale,
 * because textContent changes it.
 */
#include <QColor>
#include <QFont>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <optional>

#include "ui/controls/ProgressBar.h"
#include "ui/controls/PropertyBag.h"

using tunelift::ui::BgrColour;
using tunelift::ui::MakeBgr;
using tunelift::ui::ProgressBar;
using tunelift::ui::PropertyBag;
using tunelift::ui::ThemePalette;
using tunelift::ui::ToQColor;

// One drawing of the text: offset from the text's origin and colour.
struct TextCopy {
  // Pixel offset added to every glyph pixel when textEffects builds its expected image.
  int dx = 0;
  int dy = 0;
  // Colour this copy is painted in, converted through ToQColor when the expected pixels are set.
  BgrColour colour = 0;
};
using TextCopies = QList<TextCopy>;

// Registering both types lets them serve as QTest data columns and be read back with QFETCH.
Q_DECLARE_METATYPE(ThemePalette)
Q_DECLARE_METATYPE(TextCopies)

namespace {

// The two effect colours the text rows expect: white is set as the effect colour, and the grey
// shows up as a fixed second colour in the raised and sunken effects.
constexpr BgrColour kWhite = MakeBgr(255, 255, 255);
constexpr BgrColour kGrey = MakeBgr(128, 128, 128);

// A font whose glyphs have no antialiased pixels, so text pixels carry exactly the text colour.
QFont CrispFont() {
  // A pixel size, unlike a point size, does not depend on the screen's DPI, so the glyph pixels
  // are the same on every test machine.
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(12);
  font.setStyleStrategy(QFont::NoAntialias);
  return font;
}

// Theme 1, square corners, no text: only the bands and the outline.
ProgressBar::Properties Plain() {
  // A default Properties has value 50 of 0..100 and theme 1, which several geometry checks rely
  // on.
  ProgressBar::Properties props;
  // Rounded value 0 keeps the corner pixels opaque, so they show the outline and bands instead of
  // transparency.
  props.rounded_value = 0;
  // Text style 0 makes TextContent return no text, so nothing is drawn over the bands.
  props.text_style = 0;
  props.text_font = CrispFont();
  return props;
}

// Without a palette argument each call starts from a freshly constructed ThemePalette. Passing one
// lets successive draws share it, which unknownThemeKeepsThePreviousPalette relies on.
QImage Draw(QSize size, const ProgressBar::Properties& props, ThemePalette* palette = nullptr) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  ThemePalette own;
  ProgressBar::Render(image, props, palette != nullptr ? *palette : own, Qt::magenta);
  return image;
}

// The result carries alpha, so comparisons against QColor values also check that the pixel is
// opaque.
QColor At(const QImage& image, int x, int y) {
  return QColor::fromRgba(image.pixel(x, y));
}

// The optional is dereferenced unchecked, so this may only be called with a theme that
// PaletteOfTheme accepts.
ThemePalette Theme(int theme) {
  return *ProgressBar::PaletteOfTheme(theme, 0, 0);
}

}  // namespace

class ProgressBarTest : public QObject {
  Q_OBJECT

 private slots:
  // Resetting here keeps number formatting independent of test order, since textContent installs
  // other default locales.
  void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

  // --- Gradients ---

  void gradientTwoColourFillsUpToTheSecondCorner_data();
  void gradientTwoColourFillsUpToTheSecondCorner();
  void drawGradientFourColourNeverReachesTheFarCorners();

  // --- Palettes and greys ---

  void paletteOfTheme_data();
  void paletteOfTheme();
  void unknownThemeKeepsThePreviousPalette();
  void greyOf_data();
  void greyOf();
  void disabledDrawsInGreyAndEnablingRestores();

  // --- Geometry ---

  void bandsStartOnTheirColours();
  void barLength_data();
  void barLength();
  void verticalBarGrowsDownward();
  void squareCornersWithoutRounding();
  void roundedCornersAreTransparent();

  // --- Text ---

  void textContent_data();
  void textContent();
  void textOrigin_data();
  void textOrigin();
  void textEffects_data();
  void textEffects();
  void unknownEffectDrawsNoText_data();
  void unknownEffectDrawsNoText();

  // --- Widget ---

  void settersClamp_data();
  void settersClamp();
  void settersAnnounceAndRedraw();
  void widgetShowsItsImageAndFollowsResizes();

  // --- Persistence ---

  void propertyBagNamesIgnoreCase();
  void newControlSavesOnlyItsDifferences();
  void saveAndLoadKeepEveryProperty();
  void missingPropertiesLoadStoredDefaults();
  void unreadableValuesAreSkipped();
  void loadingReadsMaxBeforeValue();
  void extractorInstance();
};

// --- Gradients ---

void ProgressBarTest::gradientTwoColourFillsUpToTheSecondCorner_data() {
  QTest::addColumn<int>("direction");
  QTest::newRow("left to right") << ProgressBar::kGradientLeftToRight;
  QTest::newRow("top to bottom") << ProgressBar::kGradientTopToBottom;
}

void ProgressBarTest::gradientTwoColourFillsUpToTheSecondCorner() {
  QFETCH(int, direction);
  // Left to right runs the steps along x. Top to bottom runs them along y.
  const bool across = direction == ProgressBar::kGradientLeftToRight;
  // The magenta fill marks every pixel the gradient leaves untouched.
  QImage image(8, 8, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::magenta);
  {
    // The painter lives in its own block so it has finished painting before any pixel is read.
    QPainter painter(&image);
    // Three steps along the gradient, four across it: (2, 1)-(5, 5) or (1, 2)-(5, 5).
    ProgressBar::GradientTwoColour(painter, direction, MakeBgr(10, 200, 0), MakeBgr(250, 0, 100),
                                   across ? 2 : 1, across ? 1 : 2, 5, 5);
  }
  // Position `k` steps along the gradient, `j` across it.
  const auto along = [across](int k, int j) {
    // For left to right, k moves x from 2 and j moves y from 1. Top to bottom swaps the axes.
    return across ? QPoint(2 + k, 1 + j) : QPoint(1 + j, 2 + k);
  };
  const auto colour = [&image](QPoint p) { return At(image, p.x(), p.y()); };
  // The band starts exactly on the start colour; a falling channel rounds down (200 - 66.7 -> 133).
  QCOMPARE(colour(along(0, 0)), QColor(10, 200, 0));
  QCOMPARE(colour(along(0, 3)), QColor(10, 200, 0));
  QCOMPARE(colour(along(1, 2)), QColor(90, 133, 33));
  // Each step adds a third of the span: red 10 + 2 * 80 = 170, green 200 - 133.3 gives 66, and
  // blue 2 * 33.3 = 66.7 also gives 66, so both channels land on the lower integer.
  QCOMPARE(colour(along(2, 1)), QColor(170, 66, 66));
  // The second corner is exclusive: nothing is drawn at k = 3 nor past the last line across.
  QCOMPARE(colour(along(3, 0)), QColor(Qt::magenta));
  QCOMPARE(colour(along(0, 4)), QColor(Qt::magenta));

  // An empty or inverted rectangle and an unknown direction draw nothing.
  const QImage before = image;
  QPainter painter(&image);
  // Zero width: both x coordinates are 5.
  ProgressBar::GradientTwoColour(painter, direction, 0, kWhite, 5, 5, 5, 7);
  // The second corner lies above and to the left of the first.
  ProgressBar::GradientTwoColour(painter, direction, 0, kWhite, 6, 6, 2, 2);
  ProgressBar::GradientTwoColour(painter, 2, 0, kWhite, 0, 0, 8, 8);
  painter.end();
  QCOMPARE(image, before);
}

void ProgressBarTest::drawGradientFourColourNeverReachesTheFarCorners() {
  QImage image(4, 4, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::magenta);
  QPainter painter(&image);
  // The first colour lands on the top-left pixel. With two pixels per side each step is 255 / 2,
  // so the last pixel stops halfway and the far colours are never drawn.
  ProgressBar::DrawGradientFourColour(painter, 1, 1, 2, 2, 0, kWhite, kWhite, kWhite);
  painter.end();
  QCOMPARE(At(image, 1, 1), QColor(0, 0, 0));
  // Half a step of 255 is 127.5, which rounds to the even 128, on the top row and the left edge.
  QCOMPARE(At(image, 2, 1), QColor(128, 128, 128));
  QCOMPARE(At(image, 1, 2), QColor(128, 128, 128));
  // The second row runs from its rounded left edge 128 to 255: 191.5 rounds to the even 192.
  QCOMPARE(At(image, 2, 2), QColor(192, 192, 192));
  // Pixels outside the 2 x 2 area keep the fill.
  QCOMPARE(At(image, 3, 3), QColor(Qt::magenta));
  QCOMPARE(At(image, 3, 1), QColor(Qt::magenta));
}

// --- Palettes and greys ---

void ProgressBarTest::paletteOfTheme_data() {
  QTest::addColumn<int>("theme");
  QTest::addColumn<BgrColour>("custom1");
  QTest::addColumn<BgrColour>("custom2");
  QTest::addColumn<ThemePalette>("expected");

  // Themes other than 10 take no notice of the custom colours, so zeros are passed.
  QTest::newRow("theme 1") << 1 << BgrColour{0} << BgrColour{0}
                           << ThemePalette{MakeBgr(248, 246, 242), MakeBgr(233, 227, 211),
                                           MakeBgr(226, 215, 182), MakeBgr(239, 233, 215),
                                           MakeBgr(251, 244, 223), MakeBgr(239, 213, 133),
                                           MakeBgr(203, 166, 57),  MakeBgr(237, 224, 187),
                                           MakeBgr(204, 168, 62)};
  QTest::newRow("theme 8") << 8 << BgrColour{0} << BgrColour{0}
                           << ThemePalette{MakeBgr(250, 253, 254), MakeBgr(228, 243, 252),
                                           MakeBgr(199, 230, 249), MakeBgr(237, 247, 253),
                                           MakeBgr(225, 247, 255), MakeBgr(67, 208, 255),
                                           MakeBgr(63, 112, 233),  MakeBgr(63, 226, 246),
                                           MakeBgr(23, 139, 211)};
  // Custom colours: bar and outline from the first, background from the second, each channel
  // capped at 255.
  QTest::newRow("theme 10") << 10 << MakeBgr(100, 200, 30) << MakeBgr(10, 90, 240)
                            << ThemePalette{MakeBgr(190, 255, 255), MakeBgr(60, 140, 255),
                                            MakeBgr(10, 90, 240),   MakeBgr(90, 170, 255),
                                            MakeBgr(255, 255, 210), MakeBgr(150, 250, 80),
                                            MakeBgr(100, 200, 30),  MakeBgr(180, 255, 110),
                                            MakeBgr(100, 200, 30)};
}

void ProgressBarTest::paletteOfTheme() {
  QFETCH(int, theme);
  QFETCH(BgrColour, custom1);
  QFETCH(BgrColour, custom2);
  QFETCH(ThemePalette, expected);
  const std::optional<ThemePalette> palette = ProgressBar::PaletteOfTheme(theme, custom1, custom2);
  QVERIFY(palette.has_value());
  // The palettes are compared with QVERIFY on `==` rather than with QCOMPARE.
  QVERIFY(*palette == expected);
}

void ProgressBarTest::unknownThemeKeepsThePreviousPalette() {
  // Themes 0 and 11 lie outside the accepted range and yield an empty optional.
  QVERIFY(!ProgressBar::PaletteOfTheme(0, 0, 0));
  QVERIFY(!ProgressBar::PaletteOfTheme(11, 0, 0));

  ProgressBar::Properties props = Plain();
  props.theme = 8;
  // One palette is shared by all the draws below, so a draw with an invalid theme reuses whatever
  // an earlier valid theme left in it.
  ThemePalette palette;
  const QImage theme8 = Draw({100, 17}, props, &palette);
  // Theme 11 is rejected, so the theme 8 colours are still in the palette and the image is
  // identical.
  props.theme = 11;
  QCOMPARE(Draw({100, 17}, props, &palette), theme8);
  // Disabling does not leave greys behind for the next redraw.
  props.enabled = false;
  // This draw greys its output, but the shared palette must keep the theme 8 colours, as the next
  // comparison shows.
  Draw({100, 17}, props, &palette);
  props.enabled = true;
  QCOMPARE(Draw({100, 17}, props, &palette), theme8);

  // Before any valid theme everything is black.
  props.theme = 0;
  // No palette is passed, so the draw starts from a fresh palette, which is black. The three
  // points are the outline, the background and the bar.
  const QImage black = Draw({100, 17}, props);
  QCOMPARE(At(black, 0, 5), QColor(Qt::black));
  QCOMPARE(At(black, 99, 0), QColor(Qt::black));
  QCOMPARE(At(black, 1, 8), QColor(Qt::black));
}

void ProgressBarTest::greyOf_data() {
  QTest::addColumn<BgrColour>("colour");
  QTest::addColumn<int>("level");
  // White and black are fixed points of GreyOf. Every other row pins an exact level.
  QTest::newRow("white stays white") << MakeBgr(255, 255, 255) << 255;
  QTest::newRow("black stays black") << MakeBgr(0, 0, 0) << 0;
  QTest::newRow("red carries into green") << MakeBgr(255, 0, 0) << 85;
  QTest::newRow("blue") << MakeBgr(0, 0, 255) << 85;
  QTest::newRow("theme 1 background") << MakeBgr(248, 246, 242) << 246;
  // (256 * 2 + 128) / 256 = 2.5 and 2 + 32768 / 65536 = 2.5 round to the even 2.
  QTest::newRow("half in the first carry") << MakeBgr(128, 2, 0) << 43;
  QTest::newRow("half in the second carry") << MakeBgr(0, 128, 2) << 43;
}

void ProgressBarTest::greyOf() {
  QFETCH(BgrColour, colour);
  QFETCH(int, level);
  // Every row expects the same level in all three channels.
  QCOMPARE(ProgressBar::GreyOf(colour), MakeBgr(level, level, level));
}

void ProgressBarTest::disabledDrawsInGreyAndEnablingRestores() {
  ProgressBar::Properties props = Plain();
  props.enabled = false;
  const ThemePalette theme = Theme(1);
  const QImage grey = Draw({100, 17}, props);
  // Each part of a disabled bar shows GreyOf of its theme colour: background at column 99, bar at
  // column 1, outline at column 0.
  QCOMPARE(At(grey, 99, 8), ToQColor(ProgressBar::GreyOf(theme.back_bottom_start)));
  QCOMPARE(At(grey, 1, 8), ToQColor(ProgressBar::GreyOf(theme.bar_bottom_start)));
  QCOMPARE(At(grey, 0, 5), ToQColor(ProgressBar::GreyOf(theme.outline)));

  props.enabled = true;
  const QImage coloured = Draw({100, 17}, props);
  QCOMPARE(At(coloured, 1, 8), ToQColor(theme.bar_bottom_start));
}

// --- Geometry ---

void ProgressBarTest::bandsStartOnTheirColours() {
  const ThemePalette theme = Theme(1);
  const QImage image = Draw({100, 17}, Plain());  // Value 50: the bar covers columns 0..49.
  // Row 0 of the last column (outside the outline) starts the first background band.
  QCOMPARE(At(image, 99, 0), ToQColor(theme.back_top_start));
  // Height 17: 8.5 rounds to the even 8, so the second bands start on row 8. Row 7 is step 7 of
  // 8 of the first band.
  QCOMPARE(At(image, 99, 8), ToQColor(theme.back_bottom_start));
  QCOMPARE(At(image, 1, 8), ToQColor(theme.bar_bottom_start));
  QCOMPARE(At(image, 99, 7), QColor(234, 229, 214));
  // Column 0 on the middle row is the outline, not a band.
  QCOMPARE(At(image, 0, 8), ToQColor(theme.outline));
}

void ProgressBarTest::barLength_data() {
  QTest::addColumn<int>("width");
  QTest::addColumn<int>("min");
  QTest::addColumn<int>("max");
  QTest::addColumn<int>("value");
  QTest::addColumn<int>("length");
  // The bar length is width * value / max, with halves going to the even neighbour: 569 * 50 / 100
  // = 284.5 gives 284, and 571 * 50 / 100 = 285.5 gives 286.
  QTest::newRow("284.5 rounds down to even") << 569 << 0 << 100 << 50 << 284;
  QTest::newRow("285.5 rounds up to even") << 571 << 0 << 100 << 50 << 286;
  // Min is not subtracted: 100 * 20 / 100 = 20 columns even though value equals min.
  QTest::newRow("Min plays no part") << 100 << 20 << 100 << 20 << 20;
  // 100 * 1 / 3 = 33.3 gives 33 columns.
  QTest::newRow("a third") << 100 << 0 << 3 << 1 << 33;
  QTest::newRow("value 0 draws no bar") << 100 << 0 << 100 << 0 << 0;
  QTest::newRow("full") << 100 << 0 << 100 << 100 << 100;
}

void ProgressBarTest::barLength() {
  QFETCH(int, width);
  QFETCH(int, min);
  QFETCH(int, max);
  QFETCH(int, value);
  QFETCH(int, length);
  ProgressBar::Properties props = Plain();
  props.min = min;
  props.max = max;
  props.value = value;
  const ThemePalette theme = Theme(1);
  const QImage image = Draw({width, 17}, props);
  if (length > 0) {
    // The bar's last column, length - 1, must still be bar colour.
    QCOMPARE(At(image, length - 1, 8), ToQColor(theme.bar_bottom_start));
  }
  if (length < width) {
    // Column 0 holds the outline, so when there is no bar the first background pixel is checked at
    // column 1.
    QCOMPARE(At(image, std::max(length, 1), 8), ToQColor(theme.back_bottom_start));
  }
}

void ProgressBarTest::verticalBarGrowsDownward() {
  ProgressBar::Properties props = Plain();
  props.orientations = ProgressBar::kVertical;
  props.value = 30;
  const ThemePalette theme = Theme(1);
  const QImage image = Draw({17, 100}, props);
  // Width 17: the second bands start on column 8; the bar covers rows 0..29.
  QCOMPARE(At(image, 8, 1), ToQColor(theme.bar_bottom_start));
  QCOMPARE(At(image, 8, 29), ToQColor(theme.bar_bottom_start));
  // Row 30, just past value 30 of 100 on 100 rows, is the first background row.
  QCOMPARE(At(image, 8, 30), ToQColor(theme.back_bottom_start));
  QCOMPARE(At(image, 8, 99), ToQColor(theme.back_bottom_start));
}

void ProgressBarTest::squareCornersWithoutRounding() {
  const QSize size(100, 17);
  // Rounding 0 gives the whole widget rectangle.
  QCOMPARE(ProgressBar::RoundedRegion(size, 0), QRegion(0, 0, 100, 17));
  const QColor outline = ToQColor(Theme(1).outline);
  const QImage image = Draw(size, Plain());
  QCOMPARE(At(image, 0, 0), outline);
  // The outline covers columns 0 to 98 and rows 0 to 15, not the full 100 x 17.
  QCOMPARE(At(image, 98, 0), outline);
  QCOMPARE(At(image, 0, 15), outline);
  QCOMPARE(At(image, 98, 15), outline);
  // The outline ends one pixel short of the right and bottom edges, which show the bands.
  QCOMPARE(At(image, 99, 8), ToQColor(Theme(1).back_bottom_start));
  QVERIFY(At(image, 99, 15) != outline);
  QVERIFY(At(image, 50, 16) != outline);
}

void ProgressBarTest::roundedCornersAreTransparent() {
  const QSize size(100, 17);
  const QRegion region = ProgressBar::RoundedRegion(size, 5);
  ProgressBar::Properties props = Plain();
  props.rounded_value = 5;
  const QImage image = Draw(size, props);
  // The region excludes all four corner pixels, and Render leaves them fully transparent. The
  // failure message names the corner.
  for (const QPoint corner : {QPoint(0, 0), QPoint(99, 0), QPoint(0, 16), QPoint(99, 16)}) {
    QVERIFY2(!region.contains(corner),
             qPrintable(QStringLiteral("%1,%2").arg(corner.x()).arg(corner.y())));
    QCOMPARE(qAlpha(image.pixel(corner)), 0);
  }
  QVERIFY(region.contains(QPoint(50, 0)));
  // Rounding trims only the corners: the middle of the top edge and the middle of the left edge
  // still show the outline.
  QCOMPARE(At(image, 50, 0), ToQColor(Theme(1).outline));
  QCOMPARE(At(image, 0, 8), ToQColor(Theme(1).outline));

  // The window mask follows the same region.
  ProgressBar bar;
  // The mask is checked after the resize, so it reflects the widget's current size for both
  // rounding values.
  bar.resize(size);
  bar.SetRoundedValue(0);
  QCOMPARE(bar.mask(), QRegion(0, 0, 100, 17));
  bar.SetRoundedValue(5);
  QCOMPARE(bar.mask(), region);
}

// --- Text ---

void ProgressBarTest::textContent_data() {
  QTest::addColumn<int>("style");
  QTest::addColumn<int>("min");
  QTest::addColumn<int>("max");
  QTest::addColumn<int>("value");
  QTest::addColumn<QString>("locale");
  QTest::addColumn<QString>("expected");  // null: no text

  const QString en = QStringLiteral("en_US");
  const QString de = QStringLiteral("de_DE");
  // Style 1 shows the raw value, style 2 a percentage of Max, and style 3 the Text property.
  // Styles 0 and 4 show nothing.
  QTest::newRow("value") << 1 << 0 << 100 << 42 << en << "42";
  QTest::newRow("percentage 0") << 2 << 0 << 100 << 0 << en << "0%";
  QTest::newRow("percentage whole") << 2 << 0 << 100 << 100 << en << "100%";
  // The percentage keeps up to 15 significant digits: 1 / 3 * 100 gives 33.3333333333333.
  QTest::newRow("15 significant digits") << 2 << 0 << 3 << 1 << en << "33.3333333333333%";
  QTest::newRow("relative to Max only") << 2 << 20 << 100 << 20 << en << "20%";
  // The decimal separator comes from the default locale: 1 / 8 * 100 = 12.5 is written with a
  // comma.
  QTest::newRow("german separator") << 2 << 0 << 8 << 1 << de << "12,5%";
  QTest::newRow("german 15 digits") << 2 << 0 << 3 << 1 << de << "33,3333333333333%";
  QTest::newRow("tiny ratio in exponent form")
      << 2 << 0 << 2147483647 << 1 << en << "4.6566128752458e-08%";
  // The caption row shows the Text that a default Properties carries.
  QTest::newRow("caption") << 3 << 0 << 100 << 50 << en << "Tq4N ProgressBar";
  QTest::newRow("style 0") << 0 << 0 << 100 << 50 << en << QString();
  QTest::newRow("style 4") << 4 << 0 << 100 << 50 << en << QString();
}

void ProgressBarTest::textContent() {
  QFETCH(int, style);
  QFETCH(int, min);
  QFETCH(int, max);
  QFETCH(int, value);
  QFETCH(QString, locale);
  QFETCH(QString, expected);
  // This changes the process-wide default locale, and init puts it back before the next test.
  QLocale::setDefault(QLocale(locale));
  ProgressBar::Properties props;
  props.text_style = style;
  props.min = min;
  props.max = max;
  props.value = value;
  const std::optional<QString> text = ProgressBar::TextContent(props);
  // A null expected string marks the rows where TextContent must return an empty optional.
  QCOMPARE(text.has_value(), !expected.isNull());
  if (text) {
    QCOMPARE(*text, expected);
  }
}

void ProgressBarTest::textOrigin_data() {
  QTest::addColumn<int>("alignment");
  QTest::addColumn<QPoint>("origin");
  // Area 100 x 30, text 21 x 13: the middle column is 38.5 -> 38, the middle row 7.5 -> 8, the
  // right column 100 - 21 - 3, the bottom row 30 - 13 - 1.
  QTest::newRow("1 top left") << 1 << QPoint(1, 0);
  // Alignments 1 to 9 go down each column first: 1 to 3 are left, 4 to 6 centre, 7 to 9 right,
  // each top, middle, bottom. Left starts at column 1, not 0.
  QTest::newRow("2 middle left") << 2 << QPoint(1, 8);
  QTest::newRow("3 bottom left") << 3 << QPoint(1, 16);
  QTest::newRow("4 top centre") << 4 << QPoint(38, 0);
  // Both halves go to the even neighbour: 38.5 gives 38 and 7.5 gives 8.
  QTest::newRow("5 centre") << 5 << QPoint(38, 8);
  QTest::newRow("6 bottom centre") << 6 << QPoint(38, 16);
  QTest::newRow("7 top right") << 7 << QPoint(76, 0);
  QTest::newRow("8 middle right") << 8 << QPoint(76, 8);
  QTest::newRow("9 bottom right") << 9 << QPoint(76, 16);
  // Alignments outside 1 to 9 put the text at the very corner, with no left margin.
  QTest::newRow("0 corner") << 0 << QPoint(0, 0);
  QTest::newRow("10 corner") << 10 << QPoint(0, 0);
}

void ProgressBarTest::textOrigin() {
  QFETCH(int, alignment);
  QFETCH(QPoint, origin);
  QCOMPARE(ProgressBar::TextOrigin(alignment, {100, 30}, {21, 13}), origin);
}

void ProgressBarTest::textEffects_data() {
  QTest::addColumn<int>("effect");
  QTest::addColumn<bool>("enabled");
  QTest::addColumn<BgrColour>("fore");
  QTest::addColumn<BgrColour>("shownFore");
  QTest::addColumn<TextCopies>("copies");

  const BgrColour black = 0;
  const BgrColour red = MakeBgr(255, 0, 0);
  const BgrColour redGrey = MakeBgr(85, 85, 85);
  QTest::newRow("none") << 1 << true << black << black << TextCopies{};
  // Copies are listed in drawing order. Raised puts the white copy up-left and the fixed grey
  // down-right.
  QTest::newRow("raised") << 2 << true << black << black
                          << TextCopies{{-1, -1, kWhite}, {1, 1, kGrey}};
  QTest::newRow("sunken: grey moves left only")
      << 3 << true << black << black << TextCopies{{1, 1, kWhite}, {-1, 0, kGrey}};
  QTest::newRow("outline") << 4 << true << black << black
                           << TextCopies{
                                  {1, 0, kWhite}, {-1, 0, kWhite}, {0, -1, kWhite}, {0, 1, kWhite}};
  // Shadow is a single copy in the effect colour, down-right.
  QTest::newRow("shadow") << 5 << true << black << black << TextCopies{{1, 1, kWhite}};
  // Disabled: the text colour turns grey, white stays white, the fixed grey stays.
  QTest::newRow("raised, disabled")
      << 2 << false << red << redGrey << TextCopies{{-1, -1, kWhite}, {1, 1, kGrey}};
}

// Draws the text with each effect and checks the result against the bare image with the glyph
// pixels of the plain text painted at each copy's offset, in drawing order, then the text itself.
void ProgressBarTest::textEffects() {
  QFETCH(int, effect);
  QFETCH(bool, enabled);
  QFETCH(BgrColour, fore);
  QFETCH(BgrColour, shownFore);
  QFETCH(TextCopies, copies);

  const QSize size(100, 30);
  ProgressBar::Properties props = Plain();
  props.text = QStringLiteral("Hg|W");
  props.text_effect_color = kWhite;
  // Black text lets every glyph pixel be recognised by its exact colour.
  props.text_fore_color = 0;
  props.text_effect = ProgressBar::kEffectNone;

  // The glyph pixels: where plain black text differs from no text.
  const QImage noText = Draw(size, props);
  props.text_style = ProgressBar::kStyleText;
  const QImage plain = Draw(size, props);
  QList<QPoint> glyph;
  for (int y = 0; y < size.height(); ++y) {
    for (int x = 0; x < size.width(); ++x) {
      if (plain.pixel(x, y) != noText.pixel(x, y)) {
        // Every changed pixel must be exactly black. That holds only because CrispFont disables
        // antialiasing, and the glyph mask below depends on it.
        QCOMPARE(At(plain, x, y), QColor(Qt::black));
        glyph.append(QPoint(x, y));
      }
    }
  }
  // Guards against an empty mask, which would make the final comparison trivially true.
  QVERIFY(glyph.size() > 20);

  props.enabled = enabled;
  // The base image uses the row's enabled state, so the bands and outline match the greyed or
  // coloured result.
  props.text_style = 0;
  QImage expected = Draw(size, props);
  // The text itself goes last, so it covers the effect copies wherever they overlap, just as in
  // the real drawing.
  copies.append({0, 0, shownFore});
  for (const TextCopy& copy : copies) {
    for (const QPoint p : glyph) {
      expected.setPixel(p + QPoint(copy.dx, copy.dy), ToQColor(copy.colour).rgba());
    }
  }
  props.text_style = ProgressBar::kStyleText;
  props.text_effect = effect;
  props.text_fore_color = fore;
  // Equality holds only if the copies are drawn in exactly the listed order, with the listed
  // offsets and colours.
  QCOMPARE(Draw(size, props), expected);
}

void ProgressBarTest::unknownEffectDrawsNoText_data() {
  QTest::addColumn<int>("effect");
  // Effects 0 and 6 fall outside the known range, and no text is drawn at all.
  QTest::newRow("0") << 0;
  QTest::newRow("6") << 6;
}

void ProgressBarTest::unknownEffectDrawsNoText() {
  QFETCH(int, effect);
  ProgressBar::Properties props = Plain();
  const QImage bare = Draw({100, 30}, props);
  props.text_style = ProgressBar::kStylePercentage;
  props.text_effect = effect;
  QCOMPARE(Draw({100, 30}, props), bare);
  props.text_effect = ProgressBar::kEffectNone;
  // Drawing the same text with a valid effect does change the image, which shows the equality
  // above is not trivial.
  QVERIFY(Draw({100, 30}, props) != bare);
}

// --- Widget ---

void ProgressBarTest::settersClamp_data() {
  QTest::addColumn<QString>("steps");  // "Name=value" in order
  QTest::addColumn<int>("min");
  QTest::addColumn<int>("max");
  QTest::addColumn<int>("value");
  // Value is clamped into [Min, Max].
  QTest::newRow("Value above Max") << "Value=150" << 0 << 100 << 100;
  QTest::newRow("Value below Min") << "Value=-5" << 0 << 100 << 0;
  QTest::newRow("Value below a raised Min") << "Min=20 Value=5" << 20 << 100 << 20;
  QTest::newRow("Value inside") << "Min=20 Max=40 Value=30" << 20 << 40 << 30;
  // Max is raised to at least 1, and Value 50 is pulled down to it.
  QTest::newRow("Max below 1") << "Max=0" << 0 << 1 << 1;
  // Max must exceed Min, so 10 becomes Min + 1 = 21 and Value follows.
  QTest::newRow("Max not above Min") << "Min=20 Max=10" << 20 << 21 << 21;
  QTest::newRow("Max pulls Value down") << "Value=80 Max=60" << 0 << 60 << 60;
  // Min must stay below Max, so 100 becomes Max - 1 = 99.
  QTest::newRow("Min not below Max") << "Min=100" << 99 << 100 << 99;
  // Min is raised to at least 0. Value 50 already lies in range and is kept.
  QTest::newRow("Min below 0") << "Min=-3" << 0 << 100 << 50;
  QTest::newRow("Min pulls Value up") << "Value=10 Min=30" << 30 << 100 << 30;
}

void ProgressBarTest::settersClamp() {
  QFETCH(QString, steps);
  QFETCH(int, min);
  QFETCH(int, max);
  QFETCH(int, value);
  ProgressBar bar;
  // Steps run in the order written. Any name other than Value or Max is treated as Min.
  for (const QString& step : steps.split(QLatin1Char(' '))) {
    const QStringList parts = step.split(QLatin1Char('='));
    const int argument = parts[1].toInt();
    if (parts[0] == QLatin1String("Value")) {
      bar.SetValue(argument);
    } else if (parts[0] == QLatin1String("Max")) {
      bar.SetMax(argument);
    } else {
      bar.SetMin(argument);
    }
  }
  QCOMPARE(bar.Min(), min);
  QCOMPARE(bar.Max(), max);
  QCOMPARE(bar.Value(), value);
}

void ProgressBarTest::settersAnnounceAndRedraw() {
  ProgressBar bar;
  bar.resize(100, 17);
  QSignalSpy changed(&bar, &ProgressBar::propertyChanged);

  bar.SetTheme(3);
  bar.SetValue(80);
  bar.SetMax(60);
  // Four signals for three calls: lowering Max to 60 pulls Value down from 80, and that Value
  // change is announced before Max.
  QCOMPARE(changed.size(), 4);
  QCOMPARE(changed[0][0].toString(), QStringLiteral("Theme"));
  QCOMPARE(changed[1][0].toString(), QStringLiteral("Value"));
  QCOMPARE(changed[2][0].toString(), QStringLiteral("Value"));
  QCOMPARE(changed[3][0].toString(), QStringLiteral("Max"));

  // The same value again is announced but draws nothing new; another value redraws.
  const qint64 picture = bar.Image().cacheKey();
  bar.SetValue(60);
  // Setting the current value still emits propertyChanged, but the image keeps its key.
  QCOMPARE(changed.size(), 5);
  QCOMPARE(bar.Image().cacheKey(), picture);
  bar.SetValue(59);
  QVERIFY(bar.Image().cacheKey() != picture);
}

void ProgressBarTest::widgetShowsItsImageAndFollowsResizes() {
  QWidget form;
  form.resize(640, 100);
  ProgressBar bar(&form);
  bar.setGeometry(32, 24, 569, 17);
  bar.SetTextStyle(0);
  bar.SetRoundedValue(0);
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  QCOMPARE(bar.Image().size(), QSize(569, 17));
  // The widget paints exactly its Image. The grab is converted to the same format so the pixels
  // compare directly.
  QCOMPARE(bar.Image(), bar.grab().toImage().convertToFormat(bar.Image().format()));

  bar.resize(200, 30);
  // A resize renders a new image at the new size and also resets the mask to the full rectangle.
  QCOMPARE(bar.Image().size(), QSize(200, 30));
  QCOMPARE(bar.mask(), QRegion(0, 0, 200, 30));
  // Value 50 of 100 on 200 columns: the bar ends at column 99.
  QCOMPARE(At(bar.Image(), 99, 15), ToQColor(Theme(1).bar_bottom_start));
  QCOMPARE(At(bar.Image(), 100, 15), ToQColor(Theme(1).back_bottom_start));
}

// --- Persistence ---

void ProgressBarTest::propertyBagNamesIgnoreCase() {
  PropertyBag bag;
  bag.Write(QStringLiteral("Theme"), 2);
  bag.Write(QStringLiteral("Value"), 7);
  bag.Write(QStringLiteral("THEME"), 3);
  // Names match without regard to case. The first spelling is kept, and a later write replaces
  // only the value.
  QCOMPARE(bag.Names(), QStringList({QStringLiteral("Theme"), QStringLiteral("Value")}));
  QCOMPARE(bag.Read(QStringLiteral("theme")).value_or(QVariant()).toInt(), 3);
  // A name that was never written reads as an empty optional.
  QVERIFY(!bag.Read(QStringLiteral("Max")));

  ProgressBar bar;
  PropertyBag stored;
  stored.Write(QStringLiteral("VALUE"), 7);
  stored.Write(QStringLiteral("textstyle"), 2);
  stored.Write(QStringLiteral("tEXTeFFECT"), 4);
  // LoadProperties also matches the stored names without regard to case.
  bar.LoadProperties(stored);
  QCOMPARE(bar.Value(), 7);
  QCOMPARE(bar.TextStyle(), 2);
  QCOMPARE(bar.TextEffect(), 4);
}

void ProgressBarTest::newControlSavesOnlyItsDifferences() {
  QWidget form;
  QFont formFont(QStringLiteral("DejaVu Serif"), 11);
  form.setFont(formFont);
  ProgressBar bar(&form);
  QCOMPARE(bar.Value(), 50);
  QCOMPARE(bar.TextStyle(), ProgressBar::kStyleText);
  // A new control under a form takes the form's font as its text font, and as its own widget font.
  QCOMPARE(bar.TextFont(), formFont);
  QCOMPARE(bar.font(), formFont);

  PropertyBag bag;
  bar.SaveProperties(bag);
  // Only the values that differ from the defaults used on load are written: Value 50 and the
  // form's font match those defaults, while the text style, caption, effect colour and effect
  // differ.
  QCOMPARE(bag.Names(),
           QStringList({QStringLiteral("TextStyle"), QStringLiteral("Text"),
                        QStringLiteral("TextEffectColor"), QStringLiteral("TextEffect")}));
  QCOMPARE(bag.Read(QStringLiteral("TextStyle"))->toInt(), 3);
  QCOMPARE(bag.Read(QStringLiteral("Text"))->toString(), QStringLiteral("Tq4N ProgressBar"));
  QCOMPARE(bag.Read(QStringLiteral("TextEffectColor"))->toLongLong(), 16777215);
  QCOMPARE(bag.Read(QStringLiteral("TextEffect"))->toInt(), 5);
}

void ProgressBarTest::saveAndLoadKeepEveryProperty() {
  ProgressBar bar;
  bar.SetOrientations(2);
  bar.SetMax(200);
  bar.SetMin(10);
  bar.SetValue(150);
  bar.SetRoundedValue(0);
  bar.SetEnabledLook(false);
  bar.SetTheme(10);
  bar.SetTextStyle(2);
  QFont font(QStringLiteral("DejaVu Serif"), 14);
  font.setItalic(true);
  bar.SetTextFont(font);
  bar.SetTextForeColor(MakeBgr(1, 2, 3));
  bar.SetTextAlignment(9);
  bar.SetText(QStringLiteral("Caption"));
  bar.SetTextEffectColor(MakeBgr(4, 5, 6));
  bar.SetTextEffect(4);
  bar.SetPBSCustomeColor2(MakeBgr(7, 8, 9));
  // Every setter here moves away from its load default, so all sixteen names are written, in the
  // fixed order listed below.
  bar.SetPBSCustomeColor1(0xFFFFFFFF);

  PropertyBag bag;
  bar.SaveProperties(bag);
  QCOMPARE(bag.Names(),
           QStringList({"Orientations", "Max", "Min", "Value", "RoundedValue", "Enabled", "Theme",
                        "TextStyle", "TextFont", "TextForeColor", "TextAlignment", "Text",
                        "TextEffectColor", "TextEffect", "PBSCustomeColor2", "PBSCustomeColor1"}));

  ProgressBar copy;
  copy.LoadProperties(bag);
  // The loaded copy must match field by field.
  const ProgressBar::Properties& a = bar.AllProperties();
  const ProgressBar::Properties& b = copy.AllProperties();
  QCOMPARE(b.orientations, a.orientations);
  QCOMPARE(b.max, a.max);
  QCOMPARE(b.min, a.min);
  QCOMPARE(b.value, a.value);
  QCOMPARE(b.rounded_value, a.rounded_value);
  QCOMPARE(b.enabled, a.enabled);
  QCOMPARE(b.theme, a.theme);
  QCOMPARE(b.text_style, a.text_style);
  QCOMPARE(b.text_font, a.text_font);
  QCOMPARE(b.text_fore_color, a.text_fore_color);
  QCOMPARE(b.text_alignment, a.text_alignment);
  QCOMPARE(b.text, a.text);
  QCOMPARE(b.text_effect_color, a.text_effect_color);
  QCOMPARE(b.text_effect, a.text_effect);
  QCOMPARE(b.custom_colour2, a.custom_colour2);
  QCOMPARE(b.custom_colour1, a.custom_colour1);
}

void ProgressBarTest::missingPropertiesLoadStoredDefaults() {
  QWidget form;
  form.setFont(QFont(QStringLiteral("DejaVu Serif"), 11));
  ProgressBar bar(&form);
  bar.setObjectName(QStringLiteral("pbCopy"));
  // An empty Text is left out of the bag, while the non-form font is written.
  bar.SetText(QString());
  bar.SetTextFont(QFont(QStringLiteral("DejaVu Sans Mono"), 20));
  bar.SetTheme(4);

  PropertyBag bag;
  bar.SaveProperties(bag);
  QVERIFY(!bag.Contains(QStringLiteral("Text")));
  QVERIFY(bag.Contains(QStringLiteral("TextFont")));

  // Loading an empty bag does not keep the current values: every property falls back to its load
  // default, which can differ from a new control's starting value.
  bar.LoadProperties(PropertyBag());
  QCOMPARE(bar.Value(), 50);
  QCOMPARE(bar.Max(), 100);
  QCOMPARE(bar.Theme(), 1);
  // Text style 1 is the load default, unlike the text style 3 of a new control.
  QCOMPARE(bar.TextStyle(), ProgressBar::kStyleValue);
  QCOMPARE(bar.TextEffect(), ProgressBar::kEffectNone);
  QCOMPARE(bar.TextEffectColor(), MakeBgr(200, 200, 200));
  QCOMPARE(bar.TextFont(), form.font());
  // A missing Text reads as the control's own name, which style 3 then shows.
  QCOMPARE(bar.Text(), QStringLiteral("pbCopy"));
  bar.SetTextStyle(ProgressBar::kStyleText);
  QCOMPARE(ProgressBar::TextContent(bar.AllProperties()), std::optional(QStringLiteral("pbCopy")));
}

void ProgressBarTest::unreadableValuesAreSkipped() {
  ProgressBar bar;
  bar.SetValue(30);
  bar.SetTheme(4);
  const QFont font = bar.TextFont();

  PropertyBag bag;
  // Each value below has a type or content that cannot be read. Each such property keeps its
  // current value, and loading goes on with the next name.
  bag.Write(QStringLiteral("Value"), QFont());
  bag.Write(QStringLiteral("Theme"), QStringLiteral("blue"));
  bag.Write(QStringLiteral("Enabled"), QStringLiteral("maybe"));
  bag.Write(QStringLiteral("Text"), QVariant());
  bag.Write(QStringLiteral("TextFont"), 12);
  // A negative colour is rejected, so the text colour stays 0.
  bag.Write(QStringLiteral("TextForeColor"), -1);
  bag.Write(QStringLiteral("TextEffect"), 2);
  bar.LoadProperties(bag);

  QCOMPARE(bar.Value(), 30);
  QCOMPARE(bar.Theme(), 4);
  QCOMPARE(bar.EnabledLook(), true);
  QCOMPARE(bar.Text(), QStringLiteral("Tq4N ProgressBar"));
  QCOMPARE(bar.TextFont(), font);
  QCOMPARE(bar.TextForeColor(), BgrColour{0});
  QCOMPARE(bar.TextEffect(), 2);  // Loading went on after the failures.
}

void ProgressBarTest::loadingReadsMaxBeforeValue() {
  ProgressBar bar;
  PropertyBag bag;
  // The default Max is 100. Max is read first regardless of write order, so Value 150 is not
  // clamped to 100.
  bag.Write(QStringLiteral("Value"), 150);
  bag.Write(QStringLiteral("Max"), 200);
  // Enabled accepts the string "False", unlike "maybe" in the previous test.
  bag.Write(QStringLiteral("Enabled"), QStringLiteral("False"));
  bar.LoadProperties(bag);
  QCOMPARE(bar.Value(), 150);
  QCOMPARE(bar.EnabledLook(), false);
}

// The extractor window's bar as its form stores it: percentage text, value 0, no effect.
void ProgressBarTest::extractorInstance() {
  QWidget form;
  ProgressBar progreso(&form);
  progreso.setObjectName(QStringLiteral("progreso"));
  progreso.setGeometry(32, 224, 569, 17);
  PropertyBag stored;
  stored.Write(QStringLiteral("Value"), 0);
  stored.Write(QStringLiteral("TextStyle"), 2);
  stored.Write(QStringLiteral("Text"), QStringLiteral("Tq4N ProgressBar"));
  stored.Write(QStringLiteral("TextEffectColor"), 16777215);
  QFont msSansSerif(QStringLiteral("MS Sans Serif"));
  msSansSerif.setPointSizeF(8.25);
  stored.Write(QStringLiteral("TextFont"), msSansSerif);
  progreso.LoadProperties(stored);

  QCOMPARE(ProgressBar::TextContent(progreso.AllProperties()), std::optional(QStringLiteral("0%")));
  QCOMPARE(progreso.TextEffect(), ProgressBar::kEffectNone);
  QCOMPARE(progreso.Theme(), 1);
  // Value 0 draws no bar, so column 1 shows the background.
  QCOMPARE(At(progreso.Image(), 1, 8), ToQColor(Theme(1).back_bottom_start));

  PropertyBag saved;
  progreso.SaveProperties(saved);
  // Value 0 differs from 50. The font differs from the form's. Text is written because the load
  // default is the object name. Text style 2 and the effect colour also differ, while the missing
  // effect already equals its default.
  QCOMPARE(saved.Names(),
           QStringList({"Value", "TextStyle", "TextFont", "Text", "TextEffectColor"}));

  progreso.SetValue(100);
  QCOMPARE(ProgressBar::TextContent(progreso.AllProperties()),
           std::optional(QStringLiteral("100%")));
  // Value 100 fills every column, so column 568, the last of 569, shows the bar.
  QCOMPARE(At(progreso.Image(), 568, 8), ToQColor(Theme(1).bar_bottom_start));
}

QTEST_MAIN(ProgressBarTest)
#include "ProgressBarTest.moc"

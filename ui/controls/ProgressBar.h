#ifndef TUNELIFT_UI_CONTROLS_PROGRESSBAR_H_
#define TUNELIFT_UI_CONTROLS_PROGRESSBAR_H_

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRegion>
#include <QSize>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <optional>

class QPainter;

namespace tunelift::ui {

class PropertyBag;

// A colour as the control stores it: 24-bit RGB with red in the low byte (0x00BBGGRR).
using BgrColour = std::uint32_t;

constexpr BgrColour MakeBgr(int red, int green, int blue) {
  return static_cast<BgrColour>((red & 0xFF) | (green & 0xFF) << 8 | (blue & 0xFF) << 16);
}
constexpr int RedOf(BgrColour colour) {
  return static_cast<int>(colour & 0xFF);
}
constexpr int GreenOf(BgrColour colour) {
  return static_cast<int>(colour >> 8 & 0xFF);
}
constexpr int BlueOf(BgrColour colour) {
  return static_cast<int>(colour >> 16 & 0xFF);
}

// The opaque QColor of the low 24 bits of `colour`.
QColor ToQColor(BgrColour colour);

// The nine colours a redraw paints with. Every band runs from its start to its end colour.
struct ThemePalette {
  BgrColour back_top_start = 0;
  BgrColour back_top_end = 0;
  BgrColour back_bottom_start = 0;
  BgrColour back_bottom_end = 0;
  BgrColour bar_top_start = 0;
  BgrColour bar_top_end = 0;
  BgrColour bar_bottom_start = 0;
  BgrColour bar_bottom_end = 0;
  BgrColour outline = 0;

  bool operator==(const ThemePalette&) const = default;
};

// The program's own progress bar: a child window with rounded corners showing two background
// bands, a bar of two bands whose length follows Value against Max, a one-pixel rounded outline and
// an optional text with one of five effects, in one of ten themes.
//
// The control draws everything into a persistent image of its client area; paintEvent only shows
// that image. The image and the window mask are rebuilt completely by Redraw(), which runs after
// every setter that changes something and after every resize.
class ProgressBar : public QWidget {
  Q_OBJECT

 public:
  // Values of TextStyle.
  static constexpr int kStyleValue = 1;
  static constexpr int kStylePercentage = 2;
  static constexpr int kStyleText = 3;

  // Values of Orientations.
  static constexpr int kHorizontal = 1;
  static constexpr int kVertical = 2;

  // Values of TextEffect.
  static constexpr int kEffectNone = 1;
  static constexpr int kEffectRaised = 2;
  static constexpr int kEffectSunken = 3;
  static constexpr int kEffectOutline = 4;
  static constexpr int kEffectShadow = 5;

  // Directions of GradientTwoColour.
  static constexpr int kGradientLeftToRight = 0;
  static constexpr int kGradientTopToBottom = 1;

  // Every property of the control. The member initialisers are the values a newly placed control
  // gets, except text_font, which is the container's font.
  struct Properties {
    int value = 50;
    int max = 100;
    int min = 0;
    int rounded_value = 5;
    bool enabled = true;
    int theme = 1;
    int text_style = kStyleText;
    int orientations = kHorizontal;
    int text_alignment = 5;
    QString text = QStringLiteral("Tq4N ProgressBar");
    BgrColour text_effect_color = MakeBgr(255, 255, 255);
    int text_effect = kEffectShadow;
    BgrColour text_fore_color = 0;
    QFont text_font;
    BgrColour custom_colour1 = 0;
    BgrColour custom_colour2 = 0;
  };

  // A new control holds the values a newly placed control gets (see InitNew).
  explicit ProgressBar(QWidget* parent = nullptr);

  // --- Properties, in the order of the control's interface. ---
  // Each setter stores the value (Value, Max and Min clamped as described at each), emits
  // propertyChanged with the property's name and redraws.

  int Value() const { return props_.value; }
  // Kept within Min..Max: above Max becomes Max, then below Min becomes Min.
  void SetValue(int value);

  int Max() const { return props_.max; }
  // At least 1 and above Min (else Min + 1); a Value above the new Max is pulled down to it.
  void SetMax(int max);

  int Min() const { return props_.min; }
  // Below Max (else Max - 1) and at least 0; a Value below the new Min is pulled up to it.
  void SetMin(int min);

  // Width and height of the ellipse that rounds the corners of the window region and the outline;
  // 0 (or less) gives square corners.
  int RoundedValue() const { return props_.rounded_value; }
  void SetRoundedValue(int rounded_value);

  // The stored property "Enabled": false draws the whole control in grey. It is named apart from
  // QWidget::isEnabled()/setEnabled() because it only changes the colours; the widget's own enabled
  // state is left alone (the control takes no input anyway).
  bool EnabledLook() const { return props_.enabled; }
  void SetEnabledLook(bool enabled);

  // 1 to 9 are fixed palettes, 10 is derived from the two custom colours; any other value keeps the
  // palette of the previous redraw.
  int Theme() const { return props_.theme; }
  void SetTheme(int theme);

  // kStyleValue, kStylePercentage, kStyleText; any other value shows no text.
  int TextStyle() const { return props_.text_style; }
  void SetTextStyle(int text_style);

  // kHorizontal or kVertical; any other value draws no band.
  int Orientations() const { return props_.orientations; }
  void SetOrientations(int orientations);

  // Position of the text, 1 to 9 (see TextOrigin); any other value is the top-left corner.
  int TextAlignment() const { return props_.text_alignment; }
  void SetTextAlignment(int text_alignment);

  // The caption shown with kStyleText.
  QString Text() const { return props_.text; }
  void SetText(const QString& text);

  BgrColour TextEffectColor() const { return props_.text_effect_color; }
  void SetTextEffectColor(BgrColour colour);

  // kEffectNone .. kEffectShadow; any other value draws no text at all.
  int TextEffect() const { return props_.text_effect; }
  void SetTextEffect(int text_effect);

  BgrColour TextForeColor() const { return props_.text_fore_color; }
  void SetTextForeColor(BgrColour colour);

  // The font of the text; the setter also makes it the widget's font.
  QFont TextFont() const { return props_.text_font; }
  void SetTextFont(const QFont& font);

  // Bar and outline colour of theme 10.
  BgrColour PBSCustomeColor1() const { return props_.custom_colour1; }
  void SetPBSCustomeColor1(BgrColour colour);

  // Background colour of theme 10.
  BgrColour PBSCustomeColor2() const { return props_.custom_colour2; }
  void SetPBSCustomeColor2(BgrColour colour);

  const Properties& AllProperties() const { return props_; }

  // --- Public drawing methods, in the order of the control's interface. ---

  // Fills the rectangle at (left, top) of size width x height with a four-corner gradient, row by
  // row. The left edge runs from top_left to bottom_left and the right edge from top_right to
  // bottom_right in steps of (end - start) / height per row; each row runs from its left to its
  // right edge colour in steps of (end - start) / width per pixel. Every channel value, the edge
  // colours included, is start + i * step rounded to a byte (nearest, halves to even). Rows 0 to
  // height - 1 and pixels 0 to width - 1 are drawn, so the bottom and right corner colours are
  // never reached. Nothing is drawn when width or height is not positive.
  static void DrawGradientFourColour(QPainter& painter, int left, int top, int width, int height,
                                     BgrColour top_left, BgrColour top_right, BgrColour bottom_left,
                                     BgrColour bottom_right);

  // Fills the rectangle from (left, top) to (right, bottom), right and bottom exclusive, with a
  // two-colour linear gradient: kGradientLeftToRight changes colour from column to column,
  // kGradientTopToBottom from row to row. The last two arguments are the coordinates of the second
  // corner, not sizes. With n the band's length and k the offset of a column (or row) in it, each
  // channel is start + (end - start) * k / n rounded down, so the first column (row) is exactly
  // `start` and `end` itself is never reached. An empty rectangle or another direction draws
  // nothing.
  static void GradientTwoColour(QPainter& painter, int direction, BgrColour start, BgrColour end,
                                int left, int top, int right, int bottom);

  // --- Container events. ---

  // Gives every property the value a newly placed control gets; TextFont becomes the container's
  // font. Redraws.
  void InitNew();
  // Reads the properties from `bag` through their setters (so clamping applies), in the order
  // Max, Min, Value, RoundedValue, Enabled, Theme, TextStyle, Orientations, Text, TextEffectColor,
  // TextEffect, TextAlignment, TextFont, TextForeColor, PBSCustomeColor2, PBSCustomeColor1.
  // A property the bag lacks takes its stored default: as for a new control, except TextStyle 1,
  // TextEffect 1, TextEffectColor RGB(200, 200, 200), and Text the control's objectName(). A value
  // that cannot be read as the property's type is skipped and the property keeps its value.
  void LoadProperties(const PropertyBag& bag);
  // Writes each property that differs from its stored default into `bag` (Text unless empty,
  // TextFont unless it is the container's font), in the order Orientations, Max, Min, Value,
  // RoundedValue, Enabled, Theme, TextStyle, TextFont, TextForeColor, TextAlignment, Text,
  // TextEffectColor, TextEffect, PBSCustomeColor2, PBSCustomeColor1. Numbers are stored as int,
  // Enabled as bool, colours as uint, Text as QString and TextFont as QFont.
  void SaveProperties(PropertyBag& bag) const;

  // The font of the form the control sits on: the parent's font, or the application font when the
  // control has no parent.
  QFont ContainerFont() const;

  // --- Drawing. ---

  // Rebuilds the window mask and the image from the properties, the current size and the device
  // pixel ratio of the control's screen, then asks for a repaint.
  void Redraw();

  // The picture paintEvent shows: ARGB, transparent outside the rounded region, DeviceSize(size(),
  // devicePixelRatioF()) pixels carrying that ratio.
  const QImage& Image() const { return image_; }

  // The size in device pixels of a picture of `logical` pixels at `device_pixel_ratio`: each side
  // rounded to the nearest pixel.
  static QSize DeviceSize(QSize logical, qreal device_pixel_ratio);

  // Draws the whole control for `props` into `image` (any size, an ARGB format), starting from a
  // fully transparent image; nothing outside the rounded region is touched. The image's device
  // pixel ratio r says how it is drawn: the geometry (bar length, band boundary, outline, text
  // place) is that of a control of image.size() / r logical pixels, drawn in device pixels: the
  // gradients change colour from device row to device row (column to column), the rounded region
  // is RoundedRegion(image.size(), props.rounded_value * r), the outline is one logical pixel wide
  // and the text is drawn in the face that serves TextFont at ratio r
  // (platform::qt::ScreenFontFor). At ratio 1 the region is RoundedRegion(image.size(),
  // props.rounded_value). `theme_palette` carries the theme's colours from one redraw to the next:
  // it is refilled from a theme in 1..10 and kept as it is for any other theme (all black before
  // the first valid one). It always holds the theme's own colours; a disabled control draws with
  // their greys without storing them, so that redrawing the same properties gives the same picture.
  // `background` shows only where no band is drawn.
  static void Render(QImage& image, const Properties& props, ThemePalette& theme_palette,
                     const QColor& background);

  // The region of a rounded rectangle from (0, 0) to (size.width(), size.height()), exclusive,
  // with corner ellipse rounded_value x rounded_value (clamped to the size): a pixel belongs to it
  // when its centre lies inside the rounded outline.
  static QRegion RoundedRegion(QSize size, int rounded_value);
  static QRegion RoundedRegion(QSize size, double rounded_value);

  // The control's window region at `device_pixel_ratio`: RoundedRegion(logical, rounded_value) at
  // ratio 1; elsewhere every logical pixel that holds a device pixel of the rounded region at
  // device resolution (the picture is transparent outside that finer region).
  static QRegion WindowRegion(QSize logical, int rounded_value, qreal device_pixel_ratio);

  // The palette of `theme` (1..10) or nothing for another theme. Theme 10 derives from custom
  // colour 1 (bar, outline) and 2 (background), adding to each channel with a cap at 255.
  static std::optional<ThemePalette> PaletteOfTheme(int theme, BgrColour custom_colour1,
                                                    BgrColour custom_colour2);

  // The grey a colour turns into when the control is disabled. The lower channels can carry into
  // the higher ones; white stays white and black stays black.
  static BgrColour GreyOf(BgrColour colour);

  // The text a redraw shows, or nothing for a TextStyle without text. The percentage is
  // 100 * Value / Max (Min plays no part) in its shortest general form with at most 15
  // significant digits and the decimal separator of QLocale(), followed by "%".
  static std::optional<QString> TextContent(const Properties& props);

  // Top-left point of a text of size `text` in an area of size `area` for a TextAlignment. Halves
  // round to even; the right-hand column keeps 3 pixels off the edge, the left-hand column 1.
  static QPoint TextOrigin(int text_alignment, QSize area, QSize text);

 signals:
  // A property has changed, so that the form stores it; `name` is the stored property's name.
  void propertyChanged(const QString& name);

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Rebuilds the image alone for `device_pixel_ratio`.
  void RenderImage(qreal device_pixel_ratio);

  // Emits propertyChanged(name) and redraws when `changed`.
  void Announce(QLatin1String name, bool changed);

  template <typename T>
  void Assign(T& field, const T& value, QLatin1String name);

  Properties props_;
  ThemePalette theme_palette_;
  QImage image_;
};

// Makes assistive technology see every ProgressBar as a progress bar with its value (done once).
void InstallProgressBarAccessibility();

}  // namespace tunelift::ui

#endif  // TUNELIFT_UI_CONTROLS_PROGRESSBAR_H_

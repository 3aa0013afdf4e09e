#include "ui/controls/ProgressBar.h"

#include <QAccessible>
#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QLocale>
#include <QPaintEvent>
#include <QPainter>
#include <QPen>
#include <QRect>
#include <QResizeEvent>
#include <QVariant>
#include <QtMath>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "platform/qt/Fonts.h"
#include "ui/controls/PropertyBag.h"

namespace tunelift::ui {

namespace {

// Names under which the properties are announced and stored.
constexpr QLatin1String kValueName("Value");
constexpr QLatin1String kMaxName("Max");
constexpr QLatin1String kMinName("Min");
constexpr QLatin1String kRoundedValueName("RoundedValue");
constexpr QLatin1String kEnabledName("Enabled");
constexpr QLatin1String kThemeName("Theme");
constexpr QLatin1String kTextStyleName("TextStyle");
constexpr QLatin1String kOrientationsName("Orientations");
constexpr QLatin1String kTextAlignmentName("TextAlignment");
constexpr QLatin1String kTextName("Text");
constexpr QLatin1String kTextEffectColorName("TextEffectColor");
constexpr QLatin1String kTextEffectName("TextEffect");
constexpr QLatin1String kTextForeColorName("TextForeColor");
constexpr QLatin1String kTextFontName("TextFont");
constexpr QLatin1String kCustomColour1Name("PBSCustomeColor1");
constexpr QLatin1String kCustomColour2Name("PBSCustomeColor2");

// Values assumed for a property the store lacks, and therefore not written when saving. Text (the
// empty text when saving, the control's name when loading) and TextFont (the container's font) are
// handled where they are saved and loaded.
constexpr int kStoredValue = 50;
constexpr int kStoredMax = 100;
constexpr int kStoredMin = 0;
constexpr int kStoredRoundedValue = 5;
constexpr bool kStoredEnabled = true;
constexpr int kStoredTheme = 1;
constexpr int kStoredTextStyle = ProgressBar::kStyleValue;
constexpr int kStoredOrientations = ProgressBar::kHorizontal;
constexpr int kStoredTextAlignment = 5;
constexpr BgrColour kStoredTextEffectColor = MakeBgr(200, 200, 200);
constexpr int kStoredTextEffect = ProgressBar::kEffectNone;
constexpr BgrColour kStoredTextForeColor = 0;
constexpr BgrColour kStoredCustomColour = 0;

// The fixed grey of the second copy of the raised and sunken effects; disabling does not change it.
constexpr BgrColour kEffectGrey = MakeBgr(128, 128, 128);

constexpr int kFirstTheme = 1;
constexpr int kCustomTheme = 10;

// Themes 1 to 9, in the order of the ThemePalette members.
constexpr std::array<std::array<BgrColour, 9>, 9> kFixedThemes = {{
    {MakeBgr(248, 246, 242), MakeBgr(233, 227, 211), MakeBgr(226, 215, 182), MakeBgr(239, 233, 215),
     MakeBgr(251, 244, 223), MakeBgr(239, 213, 133), MakeBgr(203, 166, 57), MakeBgr(237, 224, 187),
     MakeBgr(204, 168, 62)},
    {MakeBgr(247, 248, 242), MakeBgr(231, 233, 211), MakeBgr(222, 226, 182), MakeBgr(237, 239, 215),
     MakeBgr(249, 251, 223), MakeBgr(230, 239, 133), MakeBgr(190, 203, 57), MakeBgr(233, 237, 187),
     MakeBgr(192, 204, 62)},
    {MakeBgr(242, 248, 243), MakeBgr(211, 233, 213), MakeBgr(182, 226, 186), MakeBgr(215, 239, 217),
     MakeBgr(223, 251, 225), MakeBgr(133, 239, 142), MakeBgr(57, 203, 70), MakeBgr(187, 237, 191),
     MakeBgr(62, 204, 74)},
    {MakeBgr(242, 248, 247), MakeBgr(211, 233, 231), MakeBgr(182, 226, 222), MakeBgr(215, 239, 237),
     MakeBgr(223, 251, 249), MakeBgr(133, 239, 230), MakeBgr(57, 203, 190), MakeBgr(187, 237, 233),
     MakeBgr(62, 204, 192)},
    {MakeBgr(243, 242, 248), MakeBgr(213, 211, 233), MakeBgr(186, 182, 226), MakeBgr(217, 215, 239),
     MakeBgr(225, 223, 251), MakeBgr(142, 133, 239), MakeBgr(70, 57, 203), MakeBgr(191, 187, 237),
     MakeBgr(74, 62, 204)},
    {MakeBgr(248, 242, 247), MakeBgr(233, 211, 231), MakeBgr(226, 182, 222), MakeBgr(239, 215, 237),
     MakeBgr(251, 223, 249), MakeBgr(239, 133, 230), MakeBgr(203, 57, 190), MakeBgr(237, 187, 233),
     MakeBgr(204, 62, 192)},
    {MakeBgr(248, 242, 242), MakeBgr(233, 211, 211), MakeBgr(226, 182, 182), MakeBgr(239, 215, 215),
     MakeBgr(251, 223, 223), MakeBgr(239, 133, 133), MakeBgr(203, 57, 57), MakeBgr(237, 187, 187),
     MakeBgr(204, 62, 62)},
    {MakeBgr(250, 253, 254), MakeBgr(228, 243, 252), MakeBgr(199, 230, 249), MakeBgr(237, 247, 253),
     MakeBgr(225, 247, 255), MakeBgr(67, 208, 255), MakeBgr(63, 112, 233), MakeBgr(63, 226, 246),
     MakeBgr(23, 139, 211)},
    {MakeBgr(231, 243, 232), MakeBgr(225, 219, 225), MakeBgr(179, 189, 179), MakeBgr(226, 238, 226),
     MakeBgr(223, 251, 223), MakeBgr(108, 255, 108), MakeBgr(26, 228, 26), MakeBgr(217, 244, 217),
     MakeBgr(188, 184, 188)},
}};

// Nearest integer, halves to even (the default floating-point rounding mode).
int RoundHalfEven(double value) {
  return static_cast<int>(std::nearbyint(value));
}

int RoundToByte(double value) {
  return std::clamp(RoundHalfEven(value), 0, 255);
}

// `colour` with `amount` added to each channel, each capped at 255.
BgrColour Lighten(BgrColour colour, int amount) {
  return MakeBgr(std::min(RedOf(colour) + amount, 255), std::min(GreenOf(colour) + amount, 255),
                 std::min(BlueOf(colour) + amount, 255));
}

ThemePalette GreyPalette(const ThemePalette& palette) {
  return {ProgressBar::GreyOf(palette.back_top_start),
          ProgressBar::GreyOf(palette.back_top_end),
          ProgressBar::GreyOf(palette.back_bottom_start),
          ProgressBar::GreyOf(palette.back_bottom_end),
          ProgressBar::GreyOf(palette.bar_top_start),
          ProgressBar::GreyOf(palette.bar_top_end),
          ProgressBar::GreyOf(palette.bar_bottom_start),
          ProgressBar::GreyOf(palette.bar_bottom_end),
          ProgressBar::GreyOf(palette.outline)};
}

// a / b rounded towards minus infinity, for b > 0.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t quotient = a / b;
  return (a % b != 0 && a < 0) ? quotient - 1 : quotient;
}

// The colour at offset k of a band of length n from `start` to `end`: per channel
// start + (end - start) * k / n, rounded down.
QColor BandColour(BgrColour start, BgrColour end, int k, int n) {
  const auto channel = [k, n](int from, int to) {
    return static_cast<int>(from + FloorDiv(static_cast<std::int64_t>(to - from) * k, n));
  };
  return QColor(channel(RedOf(start), RedOf(end)), channel(GreenOf(start), GreenOf(end)),
                channel(BlueOf(start), BlueOf(end)));
}

// Percentage of the bar: relative to Max alone. Setters keep Max at least 1; a hand-built
// Properties with a Max of 0 or less counts as 0 %.
double Ratio(const ProgressBar::Properties& props) {
  return props.max > 0 ? 100.0 * props.value / props.max : 0.0;
}

// `ratio` like printf's %.15g (whatever the C locale), with the user's decimal separator.
QString FormatPercentage(double ratio) {
  std::array<char, 64> digits{};
  const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), ratio,
                                    std::chars_format::general, 15);
  QString text = QString::fromLatin1(digits.data(), result.ptr - digits.data());
  text.replace(QLatin1Char('.'), QLocale().decimalPoint());
  return text + QLatin1Char('%');
}

// The four bands in device pixels: `middle` is where the second half of the bands starts (a row
// for a horizontal bar, a column for a vertical one).
void DrawBands(QPainter& painter, const ProgressBar::Properties& props, const ThemePalette& palette,
               int width, int height, int bar_length, int middle) {
  const bool has_bar = props.value > 0;
  if (props.orientations == ProgressBar::kHorizontal) {
    constexpr int kDown = ProgressBar::kGradientTopToBottom;
    ProgressBar::GradientTwoColour(painter, kDown, palette.back_top_start, palette.back_top_end, 0,
                                   0, width, middle);
    ProgressBar::GradientTwoColour(painter, kDown, palette.back_bottom_start,
                                   palette.back_bottom_end, 0, middle, width, height);
    if (has_bar) {
      ProgressBar::GradientTwoColour(painter, kDown, palette.bar_top_start, palette.bar_top_end, 0,
                                     0, bar_length, middle);
      ProgressBar::GradientTwoColour(painter, kDown, palette.bar_bottom_start,
                                     palette.bar_bottom_end, 0, middle, bar_length, height);
    }
  } else if (props.orientations == ProgressBar::kVertical) {
    // The bar grows from the top edge downward.
    constexpr int kAcross = ProgressBar::kGradientLeftToRight;
    ProgressBar::GradientTwoColour(painter, kAcross, palette.back_top_start, palette.back_top_end,
                                   0, 0, middle, height);
    ProgressBar::GradientTwoColour(painter, kAcross, palette.back_bottom_start,
                                   palette.back_bottom_end, middle, 0, width, height);
    if (has_bar) {
      ProgressBar::GradientTwoColour(painter, kAcross, palette.bar_top_start, palette.bar_top_end,
                                     0, 0, middle, bar_length);
      ProgressBar::GradientTwoColour(painter, kAcross, palette.bar_bottom_start,
                                     palette.bar_bottom_end, middle, 0, width, bar_length);
    }
  }
}

// The one-pixel outline of a rounded rectangle from (0, 0) to (width - 1, height - 1) with the
// right and bottom edges exclusive, as the window system's rounded rectangle draws it: the
// outline's right edge lies in column width - 2 and its bottom edge in row height - 2, so the last
// column and row show the bands. Interior not filled. `logical` is the control's size; on a
// screen of another device pixel ratio than 1 the pen is one logical pixel wide over the same
// logical pixels, antialiased so that the corners stay smooth.
void DrawOutline(QPainter& painter, QSize logical, int rounded_value, BgrColour colour,
                 qreal ratio) {
  const int outline_width = logical.width() - 1;
  const int outline_height = logical.height() - 1;
  if (outline_width < 1 || outline_height < 1) {
    return;
  }
  const bool scaled = !qFuzzyCompare(ratio, qreal{1});
  painter.save();
  painter.scale(ratio, ratio);
  painter.setRenderHint(QPainter::Antialiasing, scaled);
  painter.setPen(QPen(ToQColor(colour), 1));
  painter.setBrush(Qt::NoBrush);
  // Without antialiasing a 1-pixel pen outlines the rectangle (x, y, w, h) on columns x..x + w;
  // with it, the pen runs through the centres of those pixels.
  const double inset = scaled ? 0.5 : 0.0;
  const QRectF outline(inset, inset, outline_width - 1, outline_height - 1);
  const double radius_x = std::clamp(rounded_value, 0, outline_width) / 2.0;
  const double radius_y = std::clamp(rounded_value, 0, outline_height) / 2.0;
  if (radius_x > 0 && radius_y > 0) {
    painter.drawRoundedRect(outline, radius_x, radius_y, Qt::AbsoluteSize);
  } else {
    painter.drawRect(outline);
  }
  painter.restore();
}

struct TextCopy {
  int dx;
  int dy;
  BgrColour colour;
};

// Draws the text into `area` logical pixels; the painter maps logical to device pixels.
void DrawText(QPainter& painter, const ProgressBar::Properties& props, QSize area, qreal ratio) {
  const std::optional<QString> text = ProgressBar::TextContent(props);
  if (!text) {
    return;
  }
  const BgrColour fore =
      props.enabled ? props.text_fore_color : ProgressBar::GreyOf(props.text_fore_color);
  const BgrColour effect =
      props.enabled ? props.text_effect_color : ProgressBar::GreyOf(props.text_effect_color);

  // Copies drawn before the text itself, in drawing order.
  std::vector<TextCopy> copies;
  switch (props.text_effect) {
    case ProgressBar::kEffectNone:
      break;
    case ProgressBar::kEffectRaised:
      copies = {{-1, -1, effect}, {1, 1, kEffectGrey}};
      break;
    case ProgressBar::kEffectSunken:
      // The grey copy moves left only, not up.
      copies = {{1, 1, effect}, {-1, 0, kEffectGrey}};
      break;
    case ProgressBar::kEffectOutline:
      copies = {{1, 0, effect}, {-1, 0, effect}, {0, -1, effect}, {0, 1, effect}};
      break;
    case ProgressBar::kEffectShadow:
      copies = {{1, 1, effect}};
      break;
    default:
      return;  // An unknown effect draws nothing, not even the text.
  }
  copies.push_back({0, 0, fore});

  // The face that draws TextFont on this screen; a bold one without a bold face is overstruck.
  const platform::qt::ScreenFont font = platform::qt::ScreenFontFor(props.text_font, ratio);
  painter.save();
  painter.scale(ratio, ratio);
  painter.setFont(font.font);
  painter.setBackgroundMode(Qt::TransparentMode);
  const QFontMetrics metrics = painter.fontMetrics();
  const QPoint origin = ProgressBar::TextOrigin(
      props.text_alignment, area, QSize(metrics.horizontalAdvance(*text), metrics.height()));
  for (const TextCopy& copy : copies) {
    painter.setPen(ToQColor(copy.colour));
    // drawText takes the baseline; the origin is the top-left corner of the text.
    const QPoint baseline(origin.x() + copy.dx, origin.y() + copy.dy + metrics.ascent());
    painter.drawText(baseline, *text);
    if (font.overstrike) {
      painter.drawText(baseline + QPoint(1, 0), *text);
    }
  }
  painter.restore();
}

// Readers of stored values. Each gives nothing for a value that cannot be read as its type.

std::optional<int> ReadInt(const QVariant& stored) {
  bool ok = false;
  const qlonglong number = stored.toLongLong(&ok);
  if (!ok || number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max()) {
    return std::nullopt;
  }
  return static_cast<int>(number);
}

// A boolean, "true"/"false" in any case, or a whole number (non-zero is true).
std::optional<bool> ReadBool(const QVariant& stored) {
  if (stored.typeId() == QMetaType::Bool) {
    return stored.toBool();
  }
  if (stored.typeId() == QMetaType::QString) {
    const QString word = stored.toString().trimmed();
    if (word.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
      return true;
    }
    if (word.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
      return false;
    }
  }
  if (const std::optional<int> number = ReadInt(stored)) {
    return *number != 0;
  }
  return std::nullopt;
}

// A whole number from 0 to 0xFFFFFFFF.
std::optional<BgrColour> ReadColour(const QVariant& stored) {
  bool ok = false;
  const qlonglong number = stored.toLongLong(&ok);
  if (!ok || number < 0 || number > std::numeric_limits<BgrColour>::max()) {
    return std::nullopt;
  }
  return static_cast<BgrColour>(number);
}

std::optional<QString> ReadText(const QVariant& stored) {
  if (stored.typeId() == QMetaType::QString || stored.typeId() == QMetaType::QByteArray) {
    return stored.toString();
  }
  return std::nullopt;
}

// A QFont, or the text form of QFont::toString().
std::optional<QFont> ReadFont(const QVariant& stored) {
  if (stored.typeId() == QMetaType::QFont) {
    return stored.value<QFont>();
  }
  if (stored.typeId() == QMetaType::QString) {
    QFont font;
    if (font.fromString(stored.toString())) {
      return font;
    }
  }
  return std::nullopt;
}

// Two fonts count as the same when they ask for the same face, size and style.
bool SameFont(const QFont& a, const QFont& b) {
  return a.family() == b.family() && a.pointSizeF() == b.pointSizeF() &&
         a.pixelSize() == b.pixelSize() && a.weight() == b.weight() && a.italic() == b.italic() &&
         a.underline() == b.underline() && a.strikeOut() == b.strikeOut();
}

// Reads property `name` from `bag` and hands it to `set`: the stored default when the bag lacks
// it; nothing at all when the stored value cannot be read, so the property keeps its value.
template <typename T, typename Reader, typename Setter>
void LoadOne(const PropertyBag& bag, QLatin1String name, const T& stored_default, Reader read,
             Setter set) {
  const std::optional<QVariant> stored = bag.Read(name);
  if (!stored) {
    set(stored_default);
    return;
  }
  if (const std::optional<T> value = read(*stored)) {
    set(*value);
  }
}

}  // namespace

QColor ToQColor(BgrColour colour) {
  return QColor(RedOf(colour), GreenOf(colour), BlueOf(colour));
}

ProgressBar::ProgressBar(QWidget* parent) : QWidget(parent) {
  InitNew();
  InstallProgressBarAccessibility();
}

// --- Properties ---

void ProgressBar::Announce(QLatin1String name, bool changed) {
  emit propertyChanged(name);
  // The picture is a function of the properties and the size alone, so a setter that leaves every
  // property as it was would draw the very same image again: that redraw is skipped. The
  // extraction run sets Value many thousands of times, nearly always to the value already shown.
  // (A change of the user's locale therefore shows in the percentage at the next real redraw.)
  if (changed) {
    Redraw();
  }
}

template <typename T>
void ProgressBar::Assign(T& field, const T& value, QLatin1String name) {
  const bool changed = !(field == value);
  field = value;
  Announce(name, changed);
}

void ProgressBar::SetValue(int value) {
  if (value > props_.max) {
    value = props_.max;
  }
  if (value < props_.min) {
    value = props_.min;
  }
  const bool changed = value != props_.value;
  Assign(props_.value, value, kValueName);
  if (changed && QAccessible::isActive()) {
    QAccessibleValueChangeEvent event(this, value);
    QAccessible::updateAccessibility(&event);
  }
}

void ProgressBar::SetMax(int max) {
  if (max < 1) {
    max = 1;
  }
  if (max <= props_.min) {
    max = props_.min + 1;
  }
  const bool changed = max != props_.max;
  props_.max = max;
  const bool pull_value = props_.value > props_.max;
  if (pull_value) {
    SetValue(props_.max);  // Redraws, with the new Max already in place.
  }
  Announce(kMaxName, changed && !pull_value);
}

void ProgressBar::SetMin(int min) {
  if (min >= props_.max) {
    min = props_.max - 1;
  }
  if (min < 0) {
    min = 0;
  }
  const bool changed = min != props_.min;
  props_.min = min;
  const bool pull_value = props_.value < props_.min;
  if (pull_value) {
    SetValue(props_.min);  // Redraws, with the new Min already in place.
  }
  Announce(kMinName, changed && !pull_value);
}

void ProgressBar::SetRoundedValue(int rounded_value) {
  Assign(props_.rounded_value, rounded_value, kRoundedValueName);
}

void ProgressBar::SetEnabledLook(bool enabled) {
  Assign(props_.enabled, enabled, kEnabledName);
}

void ProgressBar::SetTheme(int theme) {
  Assign(props_.theme, theme, kThemeName);
}

void ProgressBar::SetTextStyle(int text_style) {
  Assign(props_.text_style, text_style, kTextStyleName);
}

void ProgressBar::SetOrientations(int orientations) {
  Assign(props_.orientations, orientations, kOrientationsName);
}

void ProgressBar::SetTextAlignment(int text_alignment) {
  Assign(props_.text_alignment, text_alignment, kTextAlignmentName);
}

void ProgressBar::SetText(const QString& text) {
  Assign(props_.text, text, kTextName);
}

void ProgressBar::SetTextEffectColor(BgrColour colour) {
  Assign(props_.text_effect_color, colour, kTextEffectColorName);
}

void ProgressBar::SetTextEffect(int text_effect) {
  Assign(props_.text_effect, text_effect, kTextEffectName);
}

void ProgressBar::SetTextForeColor(BgrColour colour) {
  Assign(props_.text_fore_color, colour, kTextForeColorName);
}

void ProgressBar::SetTextFont(const QFont& font) {
  setFont(font);
  Assign(props_.text_font, font, kTextFontName);
}

void ProgressBar::SetPBSCustomeColor1(BgrColour colour) {
  Assign(props_.custom_colour1, colour, kCustomColour1Name);
}

void ProgressBar::SetPBSCustomeColor2(BgrColour colour) {
  Assign(props_.custom_colour2, colour, kCustomColour2Name);
}

// --- Container events ---

QFont ProgressBar::ContainerFont() const {
  return parentWidget() != nullptr ? parentWidget()->font() : QApplication::font();
}

void ProgressBar::InitNew() {
  props_ = Properties{};
  props_.text_font = ContainerFont();
  setFont(props_.text_font);
  Redraw();
}

// Loading goes through the setters, so Max, Min and Value are clamped and every setter redraws.
// A property the bag lacks takes its stored default (Text: the control's objectName()); one whose
// stored value cannot be read keeps its value. Max comes before Min and Value so that a stored
// Value above the current Max survives.
void ProgressBar::LoadProperties(const PropertyBag& bag) {
  const auto set_int = [this](void (ProgressBar::*setter)(int)) {
    return [this, setter](int value) { (this->*setter)(value); };
  };
  const auto set_colour = [this](void (ProgressBar::*setter)(BgrColour)) {
    return [this, setter](BgrColour value) { (this->*setter)(value); };
  };
  LoadOne(bag, kMaxName, kStoredMax, ReadInt, set_int(&ProgressBar::SetMax));
  LoadOne(bag, kMinName, kStoredMin, ReadInt, set_int(&ProgressBar::SetMin));
  LoadOne(bag, kValueName, kStoredValue, ReadInt, set_int(&ProgressBar::SetValue));
  LoadOne(bag, kRoundedValueName, kStoredRoundedValue, ReadInt,
          set_int(&ProgressBar::SetRoundedValue));
  LoadOne(bag, kEnabledName, kStoredEnabled, ReadBool,
          [this](bool value) { SetEnabledLook(value); });
  LoadOne(bag, kThemeName, kStoredTheme, ReadInt, set_int(&ProgressBar::SetTheme));
  LoadOne(bag, kTextStyleName, kStoredTextStyle, ReadInt, set_int(&ProgressBar::SetTextStyle));
  LoadOne(bag, kOrientationsName, kStoredOrientations, ReadInt,
          set_int(&ProgressBar::SetOrientations));
  LoadOne(bag, kTextName, objectName(), ReadText, [this](const QString& text) { SetText(text); });
  LoadOne(bag, kTextEffectColorName, kStoredTextEffectColor, ReadColour,
          set_colour(&ProgressBar::SetTextEffectColor));
  LoadOne(bag, kTextEffectName, kStoredTextEffect, ReadInt, set_int(&ProgressBar::SetTextEffect));
  LoadOne(bag, kTextAlignmentName, kStoredTextAlignment, ReadInt,
          set_int(&ProgressBar::SetTextAlignment));
  LoadOne(bag, kTextFontName, ContainerFont(), ReadFont,
          [this](const QFont& font) { SetTextFont(font); });
  LoadOne(bag, kTextForeColorName, kStoredTextForeColor, ReadColour,
          set_colour(&ProgressBar::SetTextForeColor));
  LoadOne(bag, kCustomColour2Name, kStoredCustomColour, ReadColour,
          set_colour(&ProgressBar::SetPBSCustomeColor2));
  LoadOne(bag, kCustomColour1Name, kStoredCustomColour, ReadColour,
          set_colour(&ProgressBar::SetPBSCustomeColor1));
}

void ProgressBar::SaveProperties(PropertyBag& bag) const {
  const auto write_int = [&bag](QLatin1String name, int value, int stored_default) {
    if (value != stored_default) {
      bag.Write(name, value);
    }
  };
  const auto write_colour = [&bag](QLatin1String name, BgrColour value, BgrColour stored_default) {
    if (value != stored_default) {
      bag.Write(name, QVariant::fromValue(static_cast<uint>(value)));
    }
  };
  write_int(kOrientationsName, props_.orientations, kStoredOrientations);
  write_int(kMaxName, props_.max, kStoredMax);
  write_int(kMinName, props_.min, kStoredMin);
  write_int(kValueName, props_.value, kStoredValue);
  write_int(kRoundedValueName, props_.rounded_value, kStoredRoundedValue);
  if (props_.enabled != kStoredEnabled) {
    bag.Write(kEnabledName, props_.enabled);
  }
  write_int(kThemeName, props_.theme, kStoredTheme);
  write_int(kTextStyleName, props_.text_style, kStoredTextStyle);
  if (!SameFont(props_.text_font, ContainerFont())) {
    bag.Write(kTextFontName, props_.text_font);
  }
  write_colour(kTextForeColorName, props_.text_fore_color, kStoredTextForeColor);
  write_int(kTextAlignmentName, props_.text_alignment, kStoredTextAlignment);
  if (!props_.text.isEmpty()) {
    bag.Write(kTextName, props_.text);
  }
  write_colour(kTextEffectColorName, props_.text_effect_color, kStoredTextEffectColor);
  write_int(kTextEffectName, props_.text_effect, kStoredTextEffect);
  write_colour(kCustomColour2Name, props_.custom_colour2, kStoredCustomColour);
  write_colour(kCustomColour1Name, props_.custom_colour1, kStoredCustomColour);
}

// --- Drawing ---

void ProgressBar::DrawGradientFourColour(QPainter& painter, int left, int top, int width,
                                         int height, BgrColour top_left, BgrColour top_right,
                                         BgrColour bottom_left, BgrColour bottom_right) {
  if (width <= 0 || height <= 0) {
    return;
  }
  using ChannelOf = int (*)(BgrColour);
  constexpr std::array<ChannelOf, 3> kChannels = {RedOf, GreenOf, BlueOf};
  QImage rows(width, height, QImage::Format_RGB888);
  for (int y = 0; y < height; ++y) {
    uchar* row = rows.scanLine(y);
    for (int c = 0; c < 3; ++c) {
      const ChannelOf channel = kChannels[static_cast<std::size_t>(c)];
      const double left_step = (channel(bottom_left) - channel(top_left)) / double(height);
      const double right_step = (channel(bottom_right) - channel(top_right)) / double(height);
      const int row_left = RoundToByte(channel(top_left) + y * left_step);
      const int row_right = RoundToByte(channel(top_right) + y * right_step);
      const double step = (row_right - row_left) / double(width);
      for (int x = 0; x < width; ++x) {
        row[3 * x + c] = static_cast<uchar>(RoundToByte(row_left + x * step));
      }
    }
  }
  painter.drawImage(left, top, rows);
}

void ProgressBar::GradientTwoColour(QPainter& painter, int direction, BgrColour start,
                                    BgrColour end, int left, int top, int right, int bottom) {
  const int width = right - left;
  const int height = bottom - top;
  if (width <= 0 || height <= 0) {
    return;
  }
  if (direction == kGradientLeftToRight) {
    for (int k = 0; k < width; ++k) {
      painter.fillRect(QRect(left + k, top, 1, height), BandColour(start, end, k, width));
    }
  } else if (direction == kGradientTopToBottom) {
    for (int k = 0; k < height; ++k) {
      painter.fillRect(QRect(left, top + k, width, 1), BandColour(start, end, k, height));
    }
  }
}

QRegion ProgressBar::RoundedRegion(QSize size, int rounded_value) {
  return RoundedRegion(size, static_cast<double>(rounded_value));
}

QRegion ProgressBar::RoundedRegion(QSize size, double rounded_value) {
  const int width = size.width();
  const int height = size.height();
  if (width <= 0 || height <= 0) {
    return {};
  }
  // Semi-axes of the corner ellipse.
  const double semi_x = std::clamp(rounded_value, 0.0, double(width)) / 2.0;
  const double semi_y = std::clamp(rounded_value, 0.0, double(height)) / 2.0;
  // Pixels cut off at each end of a row `from_edge` rows away from the top or bottom edge: those
  // whose centre lies outside the corner ellipse.
  const auto inset_of_row = [&](int from_edge) {
    const double centre_y = from_edge + 0.5;
    if (centre_y >= semi_y) {
      return 0;
    }
    const double dy = (semi_y - centre_y) / semi_y;
    const double half_chord = semi_x * std::sqrt(1.0 - dy * dy);
    return std::max(0, static_cast<int>(std::ceil(semi_x - half_chord - 0.5)));
  };
  // One rectangle per run of rows with the same inset, top to bottom.
  std::vector<QRect> rects;
  for (int y = 0; y < height; ++y) {
    const int inset = inset_of_row(std::min(y, height - 1 - y));
    if (2 * inset >= width) {
      continue;
    }
    if (!rects.empty() && rects.back().left() == inset && rects.back().bottom() == y - 1) {
      rects.back().setBottom(y);
    } else {
      rects.emplace_back(inset, y, width - 2 * inset, 1);
    }
  }
  QRegion region;
  region.setRects(rects.data(), static_cast<int>(rects.size()));
  return region;
}

std::optional<ThemePalette> ProgressBar::PaletteOfTheme(int theme, BgrColour custom_colour1,
                                                        BgrColour custom_colour2) {
  if (theme == kCustomTheme) {
    return ThemePalette{
        Lighten(custom_colour2, 180), Lighten(custom_colour2, 50),  Lighten(custom_colour2, 0),
        Lighten(custom_colour2, 80),  Lighten(custom_colour1, 180), Lighten(custom_colour1, 50),
        Lighten(custom_colour1, 0),   Lighten(custom_colour1, 80),  Lighten(custom_colour1, 0)};
  }
  if (theme < kFirstTheme || theme > kCustomTheme) {
    return std::nullopt;
  }
  const auto& c = kFixedThemes[static_cast<std::size_t>(theme - kFirstTheme)];
  return ThemePalette{c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8]};
}

BgrColour ProgressBar::GreyOf(BgrColour colour) {
  const int red = RedOf(colour);
  const int green = GreenOf(colour);
  const int blue = BlueOf(colour);
  const int g1 = RoundHalfEven((256.0 * green + red) / 256.0);
  const int g2 = RoundHalfEven((65536.0 * blue + 256.0 * green + red) / 65536.0);
  const int level = std::min(RoundHalfEven((red + g1 + g2) / 3.0), 255);
  return MakeBgr(level, level, level);
}

std::optional<QString> ProgressBar::TextContent(const Properties& props) {
  switch (props.text_style) {
    case kStyleValue:
      return QString::number(props.value);
    case kStylePercentage:
      return FormatPercentage(Ratio(props));
    case kStyleText:
      return props.text;
    default:
      return std::nullopt;
  }
}

QPoint ProgressBar::TextOrigin(int text_alignment, QSize area, QSize text) {
  if (text_alignment < 1 || text_alignment > 9) {
    return {0, 0};
  }
  const double width = area.width();
  const double height = area.height();
  const double text_width = text.width();
  const double text_height = text.height();
  // Alignments 1-3 are the left column, 4-6 the middle, 7-9 the right; within each column top,
  // middle, bottom.
  const int column = (text_alignment - 1) / 3;
  const int row = (text_alignment - 1) % 3;
  const std::array<double, 3> xs = {1.0, width / 2 - text_width / 2 - 1, width - text_width - 3};
  const std::array<double, 3> ys = {0.0, height / 2 - text_height / 2 - 1,
                                    height - text_height - 1};
  return {RoundHalfEven(xs[static_cast<std::size_t>(column)]),
          RoundHalfEven(ys[static_cast<std::size_t>(row)])};
}

QSize ProgressBar::DeviceSize(QSize logical, qreal device_pixel_ratio) {
  return {qRound(logical.width() * device_pixel_ratio),
          qRound(logical.height() * device_pixel_ratio)};
}

void ProgressBar::Render(QImage& image, const Properties& props, ThemePalette& theme_palette,
                         const QColor& background) {
  if (image.isNull()) {
    return;
  }
  // Everything is placed in logical pixels and drawn in device pixels: the bands row by device
  // row, the region at device resolution, the text in the face for this density. At ratio 1 both
  // are the same.
  const qreal ratio = image.devicePixelRatio();
  image.setDevicePixelRatio(1);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    if (painter.isActive()) {
      const int width = image.width();
      const int height = image.height();
      const QSize logical(qRound(width / ratio), qRound(height / ratio));
      const auto to_device = [ratio](int logical_pixels) { return qRound(logical_pixels * ratio); };

      // The rounded region: nothing outside it is drawn, so the corners stay transparent.
      painter.setClipRegion(RoundedRegion(image.size(), props.rounded_value * ratio));

      // Bar length. Value never exceeds Max, so the clamp only guards hand-built properties.
      const bool vertical = props.orientations == kVertical;
      const int extent = vertical ? logical.height() : logical.width();
      const int bar_length = std::clamp(RoundHalfEven(extent * Ratio(props) / 100.0), 0, extent);
      const int middle = RoundHalfEven((vertical ? logical.width() : logical.height()) / 2.0);

      if (const std::optional<ThemePalette> themed =
              PaletteOfTheme(props.theme, props.custom_colour1, props.custom_colour2)) {
        theme_palette = *themed;
      }
      const ThemePalette palette = props.enabled ? theme_palette : GreyPalette(theme_palette);

      painter.fillRect(image.rect(), background);
      DrawBands(painter, props, palette, width, height, to_device(bar_length), to_device(middle));
      DrawOutline(painter, logical, props.rounded_value, palette.outline, ratio);
      DrawText(painter, props, logical, ratio);
    }
  }
  image.setDevicePixelRatio(ratio);
}

QRegion ProgressBar::WindowRegion(QSize logical, int rounded_value, qreal device_pixel_ratio) {
  if (qFuzzyCompare(device_pixel_ratio, qreal{1})) {
    return RoundedRegion(logical, rounded_value);
  }
  // Every logical pixel that holds a device pixel of the rounded region: the picture itself is
  // transparent outside the region, at device resolution.
  QRegion cover;
  const QRegion device =
      RoundedRegion(DeviceSize(logical, device_pixel_ratio), rounded_value * device_pixel_ratio);
  for (const QRect& rect : device) {
    const int left = qFloor(rect.left() / device_pixel_ratio);
    const int top = qFloor(rect.top() / device_pixel_ratio);
    const int right = qCeil((rect.right() + 1) / device_pixel_ratio);
    const int bottom = qCeil((rect.bottom() + 1) / device_pixel_ratio);
    cover += QRect(left, top, right - left, bottom - top);
  }
  return cover & QRegion(QRect(QPoint(0, 0), logical));
}

void ProgressBar::Redraw() {
  const QSize area = size();
  const qreal ratio = devicePixelRatioF();
  // An empty region (an empty control) removes the mask; there is nothing to show then anyway.
  setMask(WindowRegion(area, props_.rounded_value, ratio));
  RenderImage(ratio);
  update();
}

void ProgressBar::RenderImage(qreal device_pixel_ratio) {
  const QSize area = size();
  if (area.isEmpty()) {
    image_ = QImage();
    return;
  }
  const QSize device = DeviceSize(area, device_pixel_ratio);
  if (image_.size() != device) {
    image_ = QImage(device, QImage::Format_ARGB32_Premultiplied);
  }
  image_.setDevicePixelRatio(device_pixel_ratio);
  Render(image_, props_, theme_palette_, palette().color(backgroundRole()));
}

bool ProgressBar::event(QEvent* event) {
  if (event->type() == QEvent::ScreenChangeInternal) {
    Redraw();  // another density: the picture and the region are made for it
  }
  return QWidget::event(event);
}

void ProgressBar::paintEvent(QPaintEvent* event) {
  const qreal ratio = devicePixelRatioF();
  if (!qFuzzyCompare(image_.devicePixelRatio(), ratio)) {
    RenderImage(ratio);
  }
  static_cast<void>(event);  // the painter is clipped to the region to repaint
  QPainter painter(this);
  painter.drawImage(QPoint(0, 0), image_);
}

void ProgressBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Redraw();
}

}  // namespace tunelift::ui

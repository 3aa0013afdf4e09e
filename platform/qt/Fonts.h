// The program's fonts. Tahoma and MS Sans Serif come from the Wine font folder when it is
// installed; Verdana is drawn with DejaVu Sans. A font that cannot be had falls back to the
// system's sans-serif face without any message.
//
// Wine's MS Sans Serif is a bitmap face with one size that Qt can draw: 8.25 points at 96 dots
// per inch (13-pixel cells). It serves there, on screens of device pixel ratio 1. At any other
// size or ratio Qt would draw its 1x glyphs at scaled positions, so a scalable face stands in:
// Tahoma, drawn to the same metrics (its capitals as high and its text as wide as MS Sans
// Serif's, within a pixel). A bold MS Sans Serif is drawn as the bitmap face has no bold: the
// regular glyphs twice, one logical pixel apart, each character one pixel wider (overstrike).
#pragma once

#include <QFont>
#include <QString>
#include <thread>

namespace tunelift::platform::qt {

inline constexpr char kTahoma[] = "Tahoma";
inline constexpr char kMsSansSerif[] = "MS Sans Serif";
inline constexpr char kVerdana[] = "Verdana";
inline constexpr char kVerdanaStandIn[] = "DejaVu Sans";
inline constexpr char kMsSansSerifStandIn[] = "Tahoma";
inline constexpr double kDefaultPointSize = 8.25;

inline constexpr char kWineFontFolder[] = "/usr/share/wine/fonts";

// Registers Tahoma (regular and bold) and MS Sans Serif from `folder`, where present, and puts
// DejaVu Sans in for Verdana. Needs the application object. Files already registered are not
// loaded again. Returns the number of font files newly registered.
int InstallFonts(const QString& folder = QString::fromLatin1(kWineFontFolder));

// Reads the system's font configuration (fontconfig's configuration files and font lists, about
// 10 ms of one processor) on a thread of its own, so that it is ready when the first text is
// drawn, and registers the font files of `folder` (InstallFonts's) with fontconfig there, so that
// Qt finds them among the system's fonts and InstallFonts need not read them again. The window
// program starts it before Qt connects to the display, which takes longer, and waits for it
// after, before any font is used. fontconfig is thread-safe: whoever needs it first waits for it
// there. Should Qt have read its font lists before the files were registered, InstallFonts
// registers them with Qt as it does without this.
class FontConfigurationLoad {
 public:
  explicit FontConfigurationLoad(const QString& folder = QString::fromLatin1(kWineFontFolder));
  ~FontConfigurationLoad() { Wait(); }
  FontConfigurationLoad(const FontConfigurationLoad&) = delete;
  FontConfigurationLoad& operator=(const FontConfigurationLoad&) = delete;

  void Wait();

 private:
  std::thread thread_;
};

// A font of `family` at `points`, bold or not, as a control asks for it. InstallFonts is run
// first. What draws it on a given screen is ScreenFontFor's business.
QFont MakeFont(const char* family, double points = kDefaultPointSize, bool bold = false);

// The windows' default font: MS Sans Serif 8.25.
QFont DefaultWindowFont();

// How a font is drawn on a screen of one device pixel ratio.
struct ScreenFont {
  QFont font;               // the face and size to draw with
  bool overstrike = false;  // bold from a face without bold: draw twice, 1 logical pixel apart
};

// The face, size and boldness that draw `requested` (family, point size, bold) on a screen of
// `device_pixel_ratio`. Fonts other than MS Sans Serif are drawn as asked.
ScreenFont ScreenFontFor(const QFont& requested, qreal device_pixel_ratio);

}  // namespace tunelift::platform::qt

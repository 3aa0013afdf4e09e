// The program's fonts. Tahoma and MS Sans Serif come from the Wine font folder when it is
// installed; Verdana is drawn with DejaVu Sans. A font that cannot be had falls back to the
// system's sans-serif face without any message.
#pragma once

#include <QFont>
#include <QString>

namespace tunelift::platform::qt {

inline constexpr char kTahoma[] = "Tahoma";
inline constexpr char kMsSansSerif[] = "MS Sans Serif";
inline constexpr char kVerdana[] = "Verdana";
inline constexpr char kVerdanaStandIn[] = "DejaVu Sans";
inline constexpr double kDefaultPointSize = 8.25;

inline constexpr char kWineFontFolder[] = "/usr/share/wine/fonts";

// Registers Tahoma (regular and bold) and MS Sans Serif from `folder`, where present, and puts
// DejaVu Sans in for Verdana. Needs the application object. Files already registered are not
// loaded again. Returns the number of font files newly registered.
int InstallFonts(const QString& folder = QString::fromLatin1(kWineFontFolder));

// A font of `family` at `points`, bold or not. InstallFonts is run first.
QFont MakeFont(const char* family, double points = kDefaultPointSize, bool bold = false);

// The windows' default font: MS Sans Serif 8.25.
QFont DefaultWindowFont();

}  // namespace tunelift::platform::qt

// The program's pictures: the start window background, the language flags,
// the window icons and the hand cursor.  All of them are drawn from SVG files
// compiled into the library (or, for the cursor, from a pixel map in code).
// Each picture is rendered once per size and device pixel ratio, the first
// time it is asked for, and then taken from Qt's pixmap cache.
#pragma once

#include <QCursor>
#include <QIcon>
#include <QPixmap>
#include <QPoint>
#include <QSize>
#include <QString>
#include <thread>

namespace tunelift::assets {

enum class Language { Spanish, English, Portuguese };

// Logical sizes, in device-independent pixels.
inline constexpr QSize kBackgroundSize{573, 300};
inline constexpr QSize kFlagSize{16, 11};
inline constexpr QSize kCursorSize{32, 32};
inline constexpr QPoint kHandHotSpot{13, 6};

// The start window background, kBackgroundSize logical pixels, rendered for
// the given device pixel ratio (the pixmap carries that ratio).  Without an
// argument the highest ratio of the application's screens is used; pass the
// window's devicePixelRatioF() to match one screen exactly.
QPixmap BackgroundPicture(qreal device_pixel_ratio);
QPixmap BackgroundPicture();

// A flag, kFlagSize logical pixels.  At ratios from 1.5 up the flag is drawn
// from its 32 x 22 pixel design; below that from its 16 x 11 one.
QPixmap Flag(Language language, qreal device_pixel_ratio);
QPixmap Flag(Language language);

// Icon of the start and extractor windows: 16, 32, 48, 64, 128 and 256.
QIcon WindowIcon();

// The same icon in its three small sizes (16, 32 and 48): enough for a window to come up with.
// Rendering the large sizes and handing them all to the window system takes about as long as the
// rest of the start window, so the start window takes WindowIcon() once it is on the screen.
inline constexpr int kSmallIconSizes[] = {16, 32, 48};
QIcon SmallWindowIcon();

// The start window's pictures (the flags and the background at `device_pixel_ratio`, the window
// icon's small sizes) rendered on a thread of its own from the creation of this object on, while
// the window thread sets the window up. What Flag, BackgroundPicture and SmallWindowIcon ask for
// is then taken from these renderings (waiting for one that is still being drawn). The
// application object must exist first (painting reads its font), and must outlive this object,
// whose end waits for the thread.
class StartWindowPictures {
 public:
  explicit StartWindowPictures(qreal device_pixel_ratio);
  ~StartWindowPictures();
  StartWindowPictures(const StartWindowPictures&) = delete;
  StartWindowPictures& operator=(const StartWindowPictures&) = delete;

 private:
  std::thread thread_;
};

// Icon of the download window: 16, 32 and 48 (plus 64 and 96 for
// high-density screens).
QIcon DownloadWindowIcon();

// The symbol of a message box: an error, a warning or an information, kMessageSymbolSize
// logical pixels, rendered for the given device pixel ratio.
enum class MessageSymbol { Stop, Warning, Information };
inline constexpr QSize kMessageSymbolSize{32, 32};
QPixmap MessageBoxSymbol(MessageSymbol symbol, qreal device_pixel_ratio);

// The hand with the pointing finger: 32 x 32, black and white, hot spot at the
// fingertip (kHandHotSpot).
QCursor HandCursor();

// Renders an SVG file (a resource path such as ":/tunelift/flag_es.svg" or a
// file name) into a pixmap of `logical_size` at `device_pixel_ratio`, on a
// transparent background.  Returns a null pixmap when the file cannot be read.
QPixmap RenderSvg(const QString& path, QSize logical_size, qreal device_pixel_ratio);

// Resource paths of the SVG files, for callers that need the scalable source.
inline constexpr char kWindowIconPath[] = ":/tunelift/tunelift.svg";
inline constexpr char kDownloadIconPath[] = ":/tunelift/download.svg";

}  // namespace tunelift::assets

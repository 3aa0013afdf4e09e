/*
 * Renders the program's SVG resources into pixmaps and icons kept in Qt's pixmap cache, and builds
 * the hand cursor from a character map. CachedSvg serves the flags, background, icons and message
 * symbols. It looks first in the pixmap cache, then in a shared table of futures filled by
 * StartWindowPictures, and only then renders on the calling thread. StartWindowPictures enters
 * every key into that table under its mutex before its thread starts, so a request made right
 * after construction waits on that rendering instead of drawing the picture a second time.
 */
#include "assets/Artwork.h"

#include <QBitmap>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>
#include <array>
#include <future>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

namespace tunelift::assets {
namespace {

qreal ApplicationPixelRatio() {
  return qApp != nullptr ? qApp->devicePixelRatio() : 1.0;
}

QString FlagPath(Language language, bool high_density) {
  // The initial value keeps the path defined for a value outside the three cases.
  const char* code = "es";
  switch (language) {
    case Language::Spanish:
      code = "es";
      break;
    case Language::English:
      code = "en";
      break;
    case Language::Portuguese:
      code = "pt";
      break;
  }
  return QStringLiteral(":/tunelift/flag_%1%2.svg")
      .arg(QLatin1String(code), high_density ? QStringLiteral("@2x") : QString());
}

// StartWindowPictures and CachedSvg meet only through this key, so both must pass the same path,
// size and ratio value.
QString CacheKey(const QString& path, QSize logical_size, qreal device_pixel_ratio) {
  return QStringLiteral("tunelift-artwork:%1:%2x%3@%4")
      .arg(path)
      .arg(logical_size.width())
      .arg(logical_size.height())
      .arg(device_pixel_ratio);
}

// An SVG file rendered into an image at one size and ratio; null when the file cannot be read.
// Safe on any thread once the application object exists.
QImage RenderSvgImage(const QString& path, QSize logical_size, qreal device_pixel_ratio) {
  QSvgRenderer renderer(path);
  // An empty size or a ratio of zero or less gives a null image rather than a painter on an empty
  // target.
  if (!renderer.isValid() || logical_size.isEmpty() || device_pixel_ratio <= 0) {
    return {};
  }
  // Rounded per axis: the 573 x 300 background at 1.25 becomes 716 x 375 device pixels.
  const QSize device_size(qRound(logical_size.width() * device_pixel_ratio),
                          qRound(logical_size.height() * device_pixel_ratio));
  QImage image(device_size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds uninitialised memory, so it is cleared before SVG parts with transparency
  // are drawn over it.
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The ratio is not yet set on the image, so the painter works in device pixels and the full
    // device rectangle is the target.
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(device_size)));
  }
  // With the ratio set, the pixmap reports the logical size to layouts.
  image.setDevicePixelRatio(device_pixel_ratio);
  return image;
}

// `image` without its alpha channel when every pixel is opaque (the background): such a picture
// is copied onto the window, not blended.
QImage Opaque(QImage image) {
  // Only premultiplied ARGB, the format RenderSvgImage produces, is scanned; other images come
  // back unchanged.
  if (image.isNull() || image.format() != QImage::Format_ARGB32_Premultiplied) {
    return image;
  }
  // Returns at the first pixel that is not fully opaque, so only wholly opaque images pay for a
  // full scan.
  for (int y = 0; y < image.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(line[x]) != 255) {
        return image;
      }
    }
  }
  return image.convertToFormat(QImage::Format_RGB32);
}

// The renderings that a StartWindowPictures object has asked for, by cache key, until they are
// taken.
struct Ahead {
  // Guards `pending`; the constructor adds entries and CachedSvg removes them, possibly on
  // different threads.
  std::mutex mutex;
  std::map<QString, std::shared_future<QImage>> pending;
};

// A function-local static, built on first use by whichever of the two callers comes first.
Ahead& PicturesAhead() {
  static Ahead ahead;
  return ahead;
}

// An SVG file rendered at one size and ratio: drawn the first time it is asked for (or taken from
// the rendering made ahead on another thread), then taken from Qt's pixmap cache.
QPixmap CachedSvg(const QString& path, QSize logical_size, qreal device_pixel_ratio) {
  const QString key = CacheKey(path, logical_size, device_pixel_ratio);
  QPixmap pixmap;
  if (QPixmapCache::find(key, &pixmap)) {
    return pixmap;
  }
  std::shared_future<QImage> ahead;
  {
    Ahead& all = PicturesAhead();
    const std::lock_guard<std::mutex> lock(all.mutex);
    // The entry is erased when taken, so each future is consumed once and later requests hit the
    // pixmap cache.
    if (const auto found = all.pending.find(key); found != all.pending.end()) {
      ahead = found->second;
      all.pending.erase(found);
    }
  }
  // get() runs after the lock is released and blocks until the worker has set this image, without
  // holding up other callers.
  pixmap = ahead.valid()
               ? QPixmap::fromImage(ahead.get())
               : QPixmap::fromImage(RenderSvgImage(path, logical_size, device_pixel_ratio));
  // A null result is not cached, so a failed rendering is tried again on the next call.
  if (!pixmap.isNull()) {
    QPixmapCache::insert(key, pixmap);
  }
  return pixmap;
}

QIcon IconFromSvg(const QString& path, std::initializer_list<int> sizes) {
  QIcon icon;
  for (const int size : sizes) {
    // Every size is rendered at ratio 1.0; sizes that fail are left out of the icon.
    const QPixmap pixmap = CachedSvg(path, QSize(size, size), 1.0);
    if (!pixmap.isNull()) {
      icon.addPixmap(pixmap);
    }
  }
  return icon;
}

// The hand, one character a pixel: '#' black, '-' white, '.' transparent.
// The top of the index finger is the pixel (13, 6).
constexpr std::array<std::string_view, 32> kHand = {
    "................................",  //  0
    "................................",  //  1
    "................................",  //  2
    "................................",  //  3
    "................................",  //  4
    "................................",  //  5
    "............###.................",  //  6
    "...........#---#................",  //  7
    "...........#---#................",  //  8
    "...........#---#................",  //  9
    "...........#---#................",  // 10
    "...........#---####.............",  // 11
    "...........#---#---####.........",  // 12
    "...........#---#---#---###......",  // 13
    "....###....#---#---#---#--#.....",  // 14
    "...#---#...#---#---#---#--#.....",  // 15
    "...#----#..#---#---#---#--#.....",  // 16
    "....#----#.#--------------#.....",  // 17
    ".....#----#---------------#.....",  // 18
    "......#-------------------#.....",  // 19
    ".......#------------------#.....",  // 20
    "........#-----------------#.....",  // 21
    "........#----------------#......",  // 22
    ".........#---------------#......",  // 23
    ".........#--------------#.......",  // 24
    "..........#-------------#.......",  // 25
    "..........###############.......",  // 26
    "..........#-------------#.......",  // 27
    "..........#-------------#.......",  // 28
    "..........###############.......",  // 29
    "................................",  // 30
    "................................",  // 31
};

}  // namespace

// Uses neither the pixmap cache nor the table of renderings made ahead.
QPixmap RenderSvg(const QString& path, QSize logical_size, qreal device_pixel_ratio) {
  return QPixmap::fromImage(RenderSvgImage(path, logical_size, device_pixel_ratio));
}

StartWindowPictures::StartWindowPictures(qreal device_pixel_ratio) {
  struct Job {
    QString path;
    QSize size;
    qreal ratio;
    // The future of this promise is what CachedSvg waits on.
    std::promise<QImage> done;
  };
  // In the order the start window needs them: the flags while it makes its controls, the icon
  // at the end of that, the background when it is first drawn.
  auto jobs = std::make_shared<std::vector<Job>>();
  for (const Language language : {Language::Spanish, Language::English, Language::Portuguese}) {
    jobs->push_back(
        {FlagPath(language, device_pixel_ratio >= 1.5), kFlagSize, device_pixel_ratio, {}});
  }
  for (const int size : kSmallIconSizes) {
    jobs->push_back({QString::fromLatin1(kWindowIconPath), QSize(size, size), 1.0, {}});
  }
  jobs->push_back(
      {QStringLiteral(":/tunelift/background.svg"), kBackgroundSize, device_pixel_ratio, {}});
  {
    Ahead& all = PicturesAhead();
    const std::lock_guard<std::mutex> lock(all.mutex);
    for (Job& job : *jobs) {
      // emplace leaves an entry with the same key in place, so only the first registered future
      // for a key is handed out.
      all.pending.emplace(CacheKey(job.path, job.size, job.ratio), job.done.get_future().share());
    }
  }
  // Started only after every key is registered, so no request can miss a rendering that is under
  // way.
  thread_ = std::thread([jobs] {
    for (Job& job : *jobs) {
      // Rendered one after another in job order; each set_value wakes any caller already waiting
      // on that key.
      job.done.set_value(Opaque(RenderSvgImage(job.path, job.size, job.ratio)));
    }
  });
}

StartWindowPictures::~StartWindowPictures() {
  // Blocks until every job is rendered, including those no caller ever took.
  thread_.join();
}

QPixmap BackgroundPicture(qreal device_pixel_ratio) {
  return CachedSvg(QStringLiteral(":/tunelift/background.svg"), kBackgroundSize,
                   device_pixel_ratio);
}

QPixmap BackgroundPicture() {
  return BackgroundPicture(ApplicationPixelRatio());
}

QPixmap Flag(Language language, qreal device_pixel_ratio) {
  // Ratios from 1.5 up use the 32 x 22 design scaled into 16 x 11 logical pixels.
  return CachedSvg(FlagPath(language, device_pixel_ratio >= 1.5), kFlagSize, device_pixel_ratio);
}

QPixmap Flag(Language language) {
  return Flag(language, ApplicationPixelRatio());
}

QIcon WindowIcon() {
  // Its sizes 16, 32 and 48 share cache keys with SmallWindowIcon and the renderings made ahead.
  return IconFromSvg(QString::fromLatin1(kWindowIconPath), {16, 32, 48, 64, 128, 256});
}

QIcon SmallWindowIcon() {
  QIcon icon;
  for (const int size : kSmallIconSizes) {
    // Same path, sizes and ratio 1.0 as the constructor's icon jobs, so these requests take those
    // renderings.
    const QPixmap pixmap = CachedSvg(QString::fromLatin1(kWindowIconPath), QSize(size, size), 1.0);
    if (!pixmap.isNull()) {
      icon.addPixmap(pixmap);
    }
  }
  return icon;
}

QIcon DownloadWindowIcon() {
  return IconFromSvg(QString::fromLatin1(kDownloadIconPath), {16, 32, 48, 64, 96});
}

QPixmap MessageBoxSymbol(MessageSymbol symbol, qreal device_pixel_ratio) {
  // The initial value keeps the name defined for a value outside the three cases.
  const char* name = "message_stop";
  switch (symbol) {
    case MessageSymbol::Stop:
      name = "message_stop";
      break;
    case MessageSymbol::Warning:
      name = "message_warning";
      break;
    case MessageSymbol::Information:
      name = "message_information";
      break;
  }
  return CachedSvg(QStringLiteral(":/tunelift/%1.svg").arg(QLatin1String(name)), kMessageSymbolSize,
                   device_pixel_ratio);
}

QCursor HandCursor() {
  // One bit per pixel; index 1 is black in the shape and marks opaque pixels in the mask.
  QImage shape(kCursorSize, QImage::Format_MonoLSB);
  QImage mask(kCursorSize, QImage::Format_MonoLSB);
  // Index 1 is black in the shape and opaque in the mask.
  shape.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
  mask.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
  // Starting from 0 leaves every pixel white in the shape and transparent in the mask until the
  // map says otherwise.
  shape.fill(0);
  mask.fill(0);
  for (int y = 0; y < kCursorSize.height(); ++y) {
    for (int x = 0; x < kCursorSize.width(); ++x) {
      const char pixel = kHand[static_cast<size_t>(y)][static_cast<size_t>(x)];
      if (pixel == '.') {
        continue;
      }
      // Both '#' and '-' are opaque; '-' stays white because its shape bit remains 0.
      mask.setPixel(x, y, 1);
      if (pixel == '#') {
        shape.setPixel(x, y, 1);
      }
    }
  }
  // The hot spot (13, 6) is the middle '#' of row 6, the tip of the index finger.
  return QCursor(QBitmap::fromImage(shape), QBitmap::fromImage(mask), kHandHotSpot.x(),
                 kHandHotSpot.y());
}

}  // namespace tunelift::assets

// The two web addresses the program knows: the maker's web site, opened in the user's browser
// from the start window, and the download page shown inside the download window. The host names
// live here and nowhere else.
#pragma once

#include <QString>
#include <QUrl>

namespace tunelift::ui {

// Host of the maker's web site.
inline constexpr char kMakerSiteHost[] = "www.reelgrab.example";
// Host of the maker's download service.
inline constexpr char kDownloadServiceHost[] = "download.reelgrab.example";

// "http://<maker's host>/?ref=reelgrab": the link of the start window's logo and of its
// "more tools" button.
inline QUrl MakerSiteAddress() {
  return QUrl(QStringLiteral("http://%1/?ref=reelgrab").arg(QLatin1String(kMakerSiteHost)));
}

// "http://<download host>/tunelift.php": the page of the download window.
inline QUrl DownloadPageAddress() {
  return QUrl(QStringLiteral("http://%1/tunelift.php").arg(QLatin1String(kDownloadServiceHost)));
}

}  // namespace tunelift::ui

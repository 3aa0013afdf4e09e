// Hands a web address to the user's web browser. The window code calls OpenLink; tests put their
// own launcher in place with ScopedLinkLauncher and see every address that would have been opened.
#pragma once

#include <QUrl>
#include <functional>

namespace tunelift::platform::qt {

// Asks the desktop to open `url` and returns at once, without waiting for the browser. Returns
// false when the request could not be made (no browser, no desktop services).
using LinkLauncher = std::function<bool(const QUrl& url)>;

// Opens `url` through the current launcher: QDesktopServices::openUrl unless a test replaced it.
// No shell and no command line are involved.
bool OpenLink(const QUrl& url);

// Makes `launcher` the current launcher for the lifetime of the object; the previous one comes
// back afterwards.
class ScopedLinkLauncher {
 public:
  explicit ScopedLinkLauncher(LinkLauncher launcher);
  ~ScopedLinkLauncher();
  ScopedLinkLauncher(const ScopedLinkLauncher&) = delete;
  ScopedLinkLauncher& operator=(const ScopedLinkLauncher&) = delete;

 private:
  LinkLauncher previous_;
};

}  // namespace tunelift::platform::qt

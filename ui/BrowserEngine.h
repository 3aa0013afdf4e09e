// The embedded web browser of the download window, as the window sees it: a child control that
// is placed like any other and told to load one page. Its implementation, Qt WebEngine, lives in a
// plugin (ui/browser) that is opened the first time a browser is made, so that the program and
// its start window come up without loading the browser at all.
#pragma once

#include <QString>
#include <QUrl>
#include <QtPlugin>

class QWidget;

namespace tunelift::ui {

class BrowserEngine {
 public:
  virtual ~BrowserEngine() = default;
  // A new browser control without a page, a child of `parent`. It has the signals loadStarted()
  // and loadFinished(bool), as a QWebEngineView has.
  virtual QWidget* CreateBrowser(QWidget* parent) = 0;
  // Starts loading `page` in `browser` (made by CreateBrowser) and returns at once; the page then
  // loads and shows by itself while events run.
  virtual void Navigate(QWidget* browser, const QUrl& page) = 0;
};

// The plugin's file name without folder and suffix.
inline constexpr char kBrowserPluginName[] = "tunelift_browser";

// Qt WebEngine (6.4 at least) keeps the pages it shows out of the accessibility tree on Linux
// unless QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY is set when it starts: a screen reader would find
// the download page empty. Sets it, unless the user has set it (to anything). To be called before
// the application object is made; it costs nothing until a page is shown.
void EnableWebAccessibility();

// Whether the browser must not be started in this process: for the administrator (root),
// Chromium inside Qt WebEngine cannot start its sandbox and would end the whole program, unless
// the user switched the sandbox off (QTWEBENGINE_DISABLE_SANDBOX=1, or --no-sandbox among
// QTWEBENGINE_CHROMIUM_FLAGS). The program never switches it off by itself.
bool BrowserRefusedToRoot();

// The browser engine, loaded from the plugin on the first call (the busy pointer shows while it
// loads); null when the plugin cannot be loaded (the reason is written to standard error once)
// or when BrowserRefusedToRoot(). The plugin is looked for in the folder set with
// SetBrowserPluginFolder, else next to the program and in its installed library folder.
BrowserEngine* LoadBrowserEngine();

// Whether the plugin has been loaded by this process.
bool BrowserEngineLoaded();

// Looks for the plugin in `folder` only (for programs that do not sit next to it, such as tests).
// Has no effect once the plugin is loaded.
void SetBrowserPluginFolder(const QString& folder);

}  // namespace tunelift::ui

#define TUNELIFT_BROWSER_ENGINE_IID "org.tunelift.BrowserEngine/1.0"
Q_DECLARE_INTERFACE(tunelift::ui::BrowserEngine, TUNELIFT_BROWSER_ENGINE_IID)

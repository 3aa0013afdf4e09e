#include "ui/BrowserEngine.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QOpenGLContext>
#include <QPluginLoader>
#include <QStringList>
#include <cstdio>

#include "platform/qt/BusyCursor.h"

// Qt Gui's global share context, which Qt WebEngine draws through. QGuiApplication makes it at
// start-up when asked to (Qt::AA_ShareOpenGLContexts), at the cost of an OpenGL context before the
// first window is shown; the program asks for none and makes it here, just before the browser is
// loaded. Qt Gui exports these two functions for Qt's own modules (Qt WebEngine declares them
// alike).
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
Q_GUI_EXPORT QOpenGLContext* qt_gl_global_share_context();
QT_END_NAMESPACE

namespace tunelift::ui {
namespace {

// Makes the global share context as QGuiApplication would have made it, unless there is one.
void ShareOpenGLContexts() {
  if (qt_gl_global_share_context() != nullptr) {
    return;
  }
  // It lives as long as the application object, and Qt Gui forgets it when it goes.
  auto* context = new QOpenGLContext(QCoreApplication::instance());
  context->setFormat(QSurfaceFormat::defaultFormat());
  context->create();
  qt_gl_set_global_share_context(context);
  QObject::connect(context, &QObject::destroyed, [] { qt_gl_set_global_share_context(nullptr); });
}

struct PluginState {
  QString folder;  // set by SetBrowserPluginFolder, else empty
  BrowserEngine* engine = nullptr;
  bool tried = false;
};

PluginState& State() {
  static PluginState state;
  return state;
}

QStringList Folders() {
  if (!State().folder.isEmpty()) {
    return {State().folder};
  }
  const QDir program(QCoreApplication::applicationDirPath());
  return {program.path(),
          program.filePath(QStringLiteral(TUNELIFT_BROWSER_PLUGIN_RELATIVE_FOLDER))};
}

// Whether the user switched Chromium's sandbox off, as Qt WebEngine reads it.
bool SandboxSwitchedOff() {
  const QByteArray disable = qgetenv("QTWEBENGINE_DISABLE_SANDBOX");
  if (!disable.isEmpty() && disable != "0") {
    return true;
  }
  const QList<QByteArray> flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").split(' ');
  return flags.contains("--no-sandbox");
}

}  // namespace

void EnableWebAccessibility() {
  if (!qEnvironmentVariableIsSet("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY")) {
    qputenv("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY", "1");
  }
}

bool BrowserRefusedToRoot() {
  return ::geteuid() == 0 && !SandboxSwitchedOff();
}

BrowserEngine* LoadBrowserEngine() {
  PluginState& state = State();
  if (state.tried) {
    return state.engine;
  }
  if (BrowserRefusedToRoot()) {
    return nullptr;  // nothing is loaded: Chromium would end the program
  }
  state.tried = true;
  // Qt WebEngine takes seconds to load the first time, on the window thread.
  const platform::qt::ScopedBusyCursor wait(Qt::WaitCursor);
  ShareOpenGLContexts();
  QStringList reasons;
  for (const QString& folder : Folders()) {
    // The loader is not unloaded: the engine lives as long as the program.
    QPluginLoader loader(QDir(folder).filePath(QString::fromLatin1(kBrowserPluginName)));
    if (auto* engine = qobject_cast<BrowserEngine*>(loader.instance())) {
      state.engine = engine;
      return engine;
    }
    reasons << loader.errorString();
  }
  std::fprintf(stderr, "tunelift: the web browser could not be loaded: %s\n",
               qPrintable(reasons.join(QStringLiteral("; "))));
  return nullptr;
}

bool BrowserEngineLoaded() {
  return State().engine != nullptr;
}

void SetBrowserPluginFolder(const QString& folder) {
  State().folder = folder;
}

}  // namespace tunelift::ui

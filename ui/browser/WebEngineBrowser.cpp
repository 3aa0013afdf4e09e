// The browser engine plugin: the download window's browser control is a Qt WebEngine view.
#include <QObject>
#include <QWebEngineView>

#include "ui/BrowserEngine.h"

namespace tunelift::ui {

class WebEngineBrowser : public QObject, public BrowserEngine {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID TUNELIFT_BROWSER_ENGINE_IID)
  Q_INTERFACES(tunelift::ui::BrowserEngine)

 public:
  QWidget* CreateBrowser(QWidget* parent) override { return new QWebEngineView(parent); }

  void Navigate(QWidget* browser, const QUrl& page) override {
    if (auto* view = qobject_cast<QWebEngineView*>(browser)) {
      view->load(page);
    }
  }
};

}  // namespace tunelift::ui

#include "WebEngineBrowser.moc"

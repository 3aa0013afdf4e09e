// The progress bar as assistive technology sees it: a progress bar whose value is Value, from Min
// to Max, and whose text value is the percentage. Set up by ProgressBar's constructor.
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <cmath>

#include "ui/controls/ProgressBar.h"

namespace tunelift::ui {
namespace {

class AccessibleProgressBar : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit AccessibleProgressBar(ProgressBar* bar)
      : QAccessibleWidget(bar, QAccessible::ProgressBar) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ValueInterface) {
      return static_cast<QAccessibleValueInterface*>(this);
    }
    return QAccessibleWidget::interface_cast(type);
  }

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = true;
    return state;
  }

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) {
      const double percent = 100.0 * Bar()->Value() / Bar()->Max();
      return QStringLiteral("%1%").arg(std::lround(percent));
    }
    return QAccessibleWidget::text(t);
  }

  QVariant currentValue() const override { return Bar()->Value(); }
  // The run alone sets the value.
  void setCurrentValue(const QVariant&) override {}
  QVariant maximumValue() const override { return Bar()->Max(); }
  QVariant minimumValue() const override { return Bar()->Min(); }
  QVariant minimumStepSize() const override { return 1; }

 private:
  const ProgressBar* Bar() const { return static_cast<const ProgressBar*>(object()); }
};

QAccessibleInterface* ProgressBarInterface(const QString& className, QObject* object) {
  if (className == QLatin1String("tunelift::ui::ProgressBar") && object != nullptr &&
      object->isWidgetType()) {
    return new AccessibleProgressBar(static_cast<ProgressBar*>(object));
  }
  return nullptr;
}

}  // namespace

void InstallProgressBarAccessibility() {
  static const bool installed = [] {
    QAccessible::installFactory(ProgressBarInterface);
    return true;
  }();
  static_cast<void>(installed);
}

}  // namespace tunelift::ui

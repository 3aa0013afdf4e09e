#ifndef TUNELIFT_UI_CONTROLS_PROPERTYBAG_H_
#define TUNELIFT_UI_CONTROLS_PROPERTYBAG_H_

#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>
#include <utility>
#include <vector>

namespace tunelift::ui {

// The store a form keeps a control's properties in: name -> value, where names compare without
// regard to case ("TextFont", "textfont" and "TEXTFONT" are one entry). Entries keep the order in
// which they were first written.
class PropertyBag {
 public:
  // Stores `value` under `name`; an entry of the same name (in any case) is replaced in place and
  // keeps its position and its first spelling.
  void Write(const QString& name, const QVariant& value);

  // The value stored under `name`, or nothing when the bag has no such entry. A stored value may
  // itself be invalid or of a type its reader cannot use.
  std::optional<QVariant> Read(const QString& name) const;

  bool Contains(const QString& name) const { return Find(name) != entries_.end(); }
  bool IsEmpty() const { return entries_.empty(); }

  // The names in the order they were first written.
  QStringList Names() const;

 private:
  using Entry = std::pair<QString, QVariant>;

  std::vector<Entry>::const_iterator Find(const QString& name) const;

  std::vector<Entry> entries_;
};

}  // namespace tunelift::ui

#endif  // TUNELIFT_UI_CONTROLS_PROPERTYBAG_H_

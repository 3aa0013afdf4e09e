/*
 * Stores, looks up and lists a control's properties through a linear, case-insensitive scan of the
 * entries vector; Write and Read both go through Find, so a name matches whatever case it was
 * first stored in.
 */
#include "ui/controls/PropertyBag.h"

#include <algorithm>

namespace tunelift::ui {

std::vector<PropertyBag::Entry>::const_iterator PropertyBag::Find(const QString& name) const {
  return std::find_if(entries_.begin(), entries_.end(), [&name](const Entry& entry) {
    return entry.first.compare(name, Qt::CaseInsensitive) == 0;
  });
}

void PropertyBag::Write(const QString& name, const QVariant& value) {
  const auto found = Find(name);
  if (found == entries_.end()) {
    entries_.emplace_back(name, value);
    return;
  }
  // Find returns a const iterator, so its offset is used to index the vector for writing; the
  // entry keeps its position and first spelling.
  entries_[static_cast<std::size_t>(found - entries_.begin())].second = value;
}

std::optional<QVariant> PropertyBag::Read(const QString& name) const {
  const auto found = Find(name);
  if (found == entries_.end()) {
    return std::nullopt;
  }
  return found->second;
}

QStringList PropertyBag::Names() const {
  QStringList names;
  names.reserve(static_cast<qsizetype>(entries_.size()));
  for (const Entry& entry : entries_) {
    names.append(entry.first);
  }
  return names;
}

}  // namespace tunelift::ui

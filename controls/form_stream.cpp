/*
 * Keeps a registry of stored property defaults per class and sets streamed properties through Qt's
 * meta-object system, skipping any value that equals its default. A lookup walks from the object's
 * own class up through its superclasses and uses the first matching entry. Without a registered
 * default, zero floating-point values and empty strings or byte arrays count as defaults.
 */
#include "controls/form_stream.h"

#include <QMetaProperty>

#include <map>
#include <string>
#include <vector>

namespace controls {
namespace {

using DefaultsByClass = std::map<const QMetaObject*, std::vector<std::pair<std::string, QVariant>>>;

DefaultsByClass& Registry() {
  static DefaultsByClass registry;
  return registry;
}

// The value in the property's own type, for comparison and setting.
bool Normalise(const QMetaProperty& prop, QVariant& value) {
  if (prop.isEnumType()) {
    bool ok = false;
    int n = value.toInt(&ok);
    if (!ok) return false;
    value = QVariant(n);
    return true;
  }
  if (value.metaType() == prop.metaType()) return true;
  return value.convert(prop.metaType());
}

}  // namespace

// Entries are appended, so a name declared twice for one class keeps both entries, and lookups
// find the first one.
bool DeclareStoredDefaults(const QMetaObject* cls, StoredDefaultList defaults) {
  auto& list = Registry()[cls];
  for (const auto& [name, value] : defaults) list.emplace_back(name, value);
  return true;
}

QVariant StoredDefault(const QObject* object, const char* property) {
  const auto& registry = Registry();
  for (const QMetaObject* mo = object->metaObject(); mo != nullptr; mo = mo->superClass()) {
    auto it = registry.find(mo);
    if (it == registry.end()) continue;
    for (const auto& [name, value] : it->second)
      if (name == property) return value;
  }
  return {};
}

// Returns false when the property is unknown, the value cannot be converted or the value equals
// its default; otherwise returns the result of the write.
bool SetStreamedProperty(QObject* object, const char* property, const QVariant& value) {
  const QMetaObject* mo = object->metaObject();
  int index = mo->indexOfProperty(property);
  if (index < 0) return false;
  QMetaProperty prop = mo->property(index);
  QVariant v = value;
  if (!Normalise(prop, v)) return false;
  QVariant def = StoredDefault(object, property);
  if (def.isValid()) {
    // A default that cannot be converted to the property's type does not block the write.
    if (Normalise(prop, def) && def == v) return false;
  } else {
    const int type = prop.metaType().id();
    if ((type == QMetaType::Double || type == QMetaType::Float) && v.toDouble() == 0.0) return false;
    if ((type == QMetaType::QString && v.toString().isEmpty()) ||
        (type == QMetaType::QByteArray && v.toByteArray().isEmpty()))
      return false;
  }
  return prop.write(object, v);
}

}  // namespace controls

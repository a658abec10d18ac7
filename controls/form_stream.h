#pragma once

#include <QMetaObject>
#include <QObject>
#include <QVariant>

#include <initializer_list>
#include <utility>

namespace controls {

using StoredDefaultList = std::initializer_list<std::pair<const char*, QVariant>>;

// Declares the stored defaults of a class's published properties: a form
// stream held only the properties whose values differed from them. Base
// classes' declarations apply to derived classes unless redeclared. Returns
// true, so that a unit can declare its classes' defaults at load time.
bool DeclareStoredDefaults(const QMetaObject* cls, StoredDefaultList defaults);

// The stored default of a property for the object's class (invalid when the
// class and its bases declare none).
QVariant StoredDefault(const QObject* object, const char* property);

// Sets a published property as reading a form did: a value equal to the
// property's stored default was never written, so it is not set; for a
// property without a stored default a real of 0 and an empty text are not
// set either. Returns whether the property was set (false also for an
// unknown property or a value of the wrong type).
bool SetStreamedProperty(QObject* object, const char* property, const QVariant& value);

// Streams the properties in order, then calls the control's Loaded().
template <class Control>
void StreamIn(Control& control, StoredDefaultList properties) {
  for (const auto& [name, value] : properties) SetStreamedProperty(&control, name, value);
  control.Loaded();
}

}  // namespace controls

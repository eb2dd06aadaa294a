#pragma once

#include <QLatin1String>
#include <QString>

namespace nrv {

// Gives an object its object name (the name tests and automation find it by)
// and hands it back, so that a widget is made and named in one expression.
template <typename T>
T* named(T* object, const QString& name) {
    object->setObjectName(name);
    return object;
}

template <typename T>
T* named(T* object, const char* name) {
    object->setObjectName(QLatin1String(name));
    return object;
}

}  // namespace nrv

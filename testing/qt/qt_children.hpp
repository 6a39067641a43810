// Finding a named object in a scene in a way that fails the test, naming the
// object, instead of dereferencing nothing.
#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <source_location>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace tb::testing {

// The child of `root` of type T (a pointer type) and name, at any depth; the
// test ends with an exception that names it when there is none.
template <class T>
T child_named(const QObject* root, const QString& name = {},
              std::source_location at = std::source_location::current()) {
    static_assert(std::is_pointer_v<T>);
    const std::string what = std::string(std::remove_pointer_t<T>::staticMetaObject.className()) +
                             (name.isEmpty() ? std::string() : " \"" + name.toStdString() + "\"");
    const std::string place = std::string(at.file_name()) + ":" + std::to_string(at.line()) + ": ";
    if (!root) throw std::runtime_error(place + "no object to look for " + what + " in");
    T found = root->findChild<T>(name);
    if (!found) throw std::runtime_error(place + "no " + what + " in the scene");
    return found;
}

// The same under an owning pointer (a scene's window).
template <class T, class Owner>
    requires(!std::is_pointer_v<Owner>)
T child_named(const Owner& root, const QString& name = {},
              std::source_location at = std::source_location::current()) {
    return child_named<T>(static_cast<const QObject*>(root.get()), name, at);
}

}  // namespace tb::testing

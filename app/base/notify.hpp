// Stored properties of models notify only when the value changes: storing
// an equal value redraws nothing.
#pragma once

#include <utility>

namespace tb::app {

// Stores value into field and emits signal on obj when it differs; tells
// whether it did.
template <class T, class U, class Obj, class Signal>
bool assign(T& field, U&& value, Obj* obj, Signal signal) {
    if (field == value) return false;
    field = std::forward<U>(value);
    (obj->*signal)();
    return true;
}

}  // namespace tb::app

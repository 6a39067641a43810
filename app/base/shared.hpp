// Models that live for the whole run: one instance each, reached as
// T::shared() from C++ and handed to QML as the same object (QML_SINGLETON
// finds the inherited create()). T has no default constructor, only
// explicit T(QObject* parent): Qt 6.4 would make its own instance with one.
#pragma once

#include <QJSEngine>

class QQmlEngine;

namespace tb::app {

template <class T>
class Shared {
public:
    // Created on first use and never destroyed: QML and timers may still
    // hold it while the program ends.
    static T& shared() {
        static T* instance = new T(nullptr);
        return *instance;
    }
    static T* create(QQmlEngine*, QJSEngine*) {
        T* object = &shared();
        QJSEngine::setObjectOwnership(object, QJSEngine::CppOwnership);
        return object;
    }
};

}  // namespace tb::app

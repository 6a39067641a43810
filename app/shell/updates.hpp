// Updates: the "Check for Updates…" command. Linux programs are updated by
// the package manager, so there is no update controller and the command
// stays disabled.
#pragma once

#include <QObject>

#include "shared.hpp"

namespace tb::app {

class Updates : public QObject, public Shared<Updates> {
    Q_OBJECT

public:
    explicit Updates(QObject* parent) : QObject(parent) {}
    // Whether an update controller is present.
    bool hasController() const { return false; }
    // Asks the controller to check; nothing without one.
    void checkForUpdates() {}
};

}  // namespace tb::app

// UndoShortcuts: the one owner of Ctrl+Z for the banners that offer an undo.
// Two enabled Shortcuts with one sequence are ambiguous and neither fires,
// so a banner registers here while its undo shows, and the window's single
// Shortcut triggers the newest one. A focused text field keeps Ctrl+Z for
// its own undo: Qt offers the shortcut to it first.
#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <vector>

#include "shared.hpp"

namespace tb::app {

class UndoShortcuts : public QObject, public Shared<UndoShortcuts> {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // Whether any banner offers an undo now: the Shortcut's enabled.
    Q_PROPERTY(bool active READ active NOTIFY activeChanged)

public:
    explicit UndoShortcuts(QObject* parent) : QObject(parent) {}

    // The banner becomes the newest; one already registered moves there.
    // Ctrl+Z calls its invokable undo() (a QML function or a slot).
    Q_INVOKABLE void add(QObject* banner);
    // Unknown banners are ignored.
    Q_INVOKABLE void remove(QObject* banner);
    // Calls undo() on the newest banner still alive; false when none is.
    Q_INVOKABLE bool trigger();

    bool active() const;

signals:
    void activeChanged();

private:
    void prune();

    std::vector<QPointer<QObject>> banners_;
    bool active_ = false;
};

}  // namespace tb::app

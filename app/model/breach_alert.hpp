// The desktop notification about passwords newly found in leaks; a click
// on it brings up Password Health. Main thread only.
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include "shared.hpp"

namespace tb::app {

class Notifier;

class BreachAlert : public QObject, public Shared<BreachAlert> {
    Q_OBJECT

public:
    static inline const QString identifier = QStringLiteral("tambrel.breach");

    explicit BreachAlert(QObject* parent) : QObject(parent) {}

    // Where alerts go; with none, post does nothing.
    void bind(Notifier* notifier) { notifier_ = notifier; }
    Notifier* notifier() const { return notifier_; }

    // Shows the alert for count new leaks, replacing an earlier one. A
    // desktop without a notification service, or one that refuses, shows
    // nothing, and nothing is reported.
    QCoro::Task<> post(int count);

    static QString title(int count);
    static QString body();

private:
    Notifier* notifier_ = nullptr;
};

}  // namespace tb::app

// The user notification about newly leaked passwords. A stand-in until the
// leak alerts land: posting only records the call with its count.
#pragma once

#include <QCoroTask>
#include <QObject>

#include "call_log.hpp"
#include "shared.hpp"

namespace tb::app {

class BreachAlert : public QObject, public Shared<BreachAlert> {
    Q_OBJECT

public:
    explicit BreachAlert(QObject* parent) : QObject(parent) {}
    QCoro::Task<> post(int count) {
        CallLog::shared().add(QStringLiteral("BreachAlert.post(%1)").arg(count));
        co_return;
    }
};

}  // namespace tb::app

// The signed-in account's model. A stand-in: loading only records the call.
#pragma once

#include <QCoroTask>
#include <QObject>

#include "call_log.hpp"
#include "shared.hpp"

namespace tb::app {

class Account : public QObject, public Shared<Account> {
    Q_OBJECT

public:
    explicit Account(QObject* parent) : QObject(parent) {}
    QCoro::Task<> load() {
        CallLog::shared().add(QStringLiteral("Account.load"));
        co_return;
    }
};

}  // namespace tb::app

// The desktop services and AutoFill as the application model drives them,
// and the website-icon store. Stand-ins until those land: each operation
// only records the call.
#pragma once

#include <QCoroTask>
#include <QObject>

#include "call_log.hpp"
#include "shared.hpp"
#include "site_icons.hpp"

namespace tb::app {

// The local sockets and their approvals.
class Services : public QObject, public Shared<Services> {
    Q_OBJECT

public:
    explicit Services(QObject* parent) : QObject(parent) {}
    // Brings the sockets in line with the settings for the new phase.
    QCoro::Task<> apply() {
        CallLog::shared().add(QStringLiteral("Services.apply"));
        co_return;
    }
    // The vault locked: approvals and local agents' grants end.
    QCoro::Task<> locked() {
        CallLog::shared().add(QStringLiteral("Services.locked"));
        co_return;
    }
};

class Autofill : public QObject, public Shared<Autofill> {
    Q_OBJECT

public:
    explicit Autofill(QObject* parent) : QObject(parent) {}
    void watch() { CallLog::shared().add(QStringLiteral("Autofill.watch")); }
    QCoro::Task<> refresh() {
        CallLog::shared().add(QStringLiteral("Autofill.refresh"));
        co_return;
    }
    QCoro::Task<> clear() {
        CallLog::shared().add(QStringLiteral("Autofill.clear"));
        co_return;
    }
};

}  // namespace tb::app

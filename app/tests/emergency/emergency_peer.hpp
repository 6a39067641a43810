// The other side of an emergency relationship: a second account in tbscript
// runs on a data folder of its own.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include "real_core_calls.hpp"
#include "tbscript_run.hpp"

namespace tb::testing {

struct EmergencyPeer : TbscriptAccount {
    EmergencyPeer(QString base, QString email) : TbscriptAccount(std::move(base), std::move(email), key_a) {}
    // The "ok" values of each run.
    QList<QJsonValue> run(const QStringList& requests) {
        QList<QJsonValue> out;
        for (const QJsonObject& reply : TbscriptAccount::run(requests)) out << ok(reply);
        return out;
    }
    // The id of the relationship with that address on one of its lists.
    QString idOn(const QString& list, const QString& key, const QString& address) {
        const auto listed = run({tbscript_request("emergency_list", QJsonObject{})});
        for (const QJsonValue& c : listed.value(0).toObject().value(list).toArray())
            if (c.toObject().value(key).toString() == address) return c.toObject().value("id").toString();
        return {};
    }
};

}  // namespace tb::testing

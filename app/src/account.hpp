// The signed-in account's model. A stand-in apart from the workspace
// error texts: loading only records the call.
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <optional>

#include "call_log.hpp"
#include "shared.hpp"

namespace tb::app {

class Workspace;

class Account : public QObject, public Shared<Account> {
    Q_OBJECT

public:
    explicit Account(QObject* parent) : QObject(parent) {}
    QCoro::Task<> load() {
        CallLog::shared().add(QStringLiteral("Account.load"));
        co_return;
    }

    // The sentence for a workspace error code, about that workspace (may be
    // none); none for any other code. Codes compare exactly.
    static std::optional<QString> workspaceProblem(const QString& code, const Workspace* in);
};

}  // namespace tb::app

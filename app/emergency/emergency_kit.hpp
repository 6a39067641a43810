// The Emergency Kit's save: shows the save panel and writes the kit's PDF.
// A stand-in until the kit's own page exists: it logs the call, shows
// nothing and answers false. Tests put their own in.
#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

#include "call_log.hpp"
#include "recovery.hpp"

namespace tb::app {

class EmergencyKit {
public:
    virtual ~EmergencyKit() = default;
    // True when the kit was saved.
    virtual QCoro::Task<bool> offer(RecoveryKit kit, std::optional<QString> account) {
        (void)kit;
        (void)account;
        CallLog::shared().add(QStringLiteral("EmergencyKit.offer"));
        co_return false;
    }

    // The one in use; use(nullptr) goes back to the stand-in.
    static EmergencyKit& current() {
        EmergencyKit* in = slot();
        return in ? *in : standIn();
    }
    static void use(EmergencyKit* kit) { slot() = kit; }

private:
    static EmergencyKit*& slot() {
        static EmergencyKit* in = nullptr;
        return in;
    }
    static EmergencyKit& standIn() {
        static EmergencyKit kit;
        return kit;
    }
};

}  // namespace tb::app

// The cloud-agent notifications as the shell starts them. A stand-in until
// agent access lands: it only records the call.
#pragma once

#include <QObject>

#include "call_log.hpp"
#include "shared.hpp"

namespace tb::app {

// Started once at launch.
class CloudAgentNotifications : public QObject, public Shared<CloudAgentNotifications> {
    Q_OBJECT

public:
    explicit CloudAgentNotifications(QObject* parent) : QObject(parent) {}
    void start() { CallLog::shared().add(QStringLiteral("CloudAgentNotifications.start")); }
};

}  // namespace tb::app

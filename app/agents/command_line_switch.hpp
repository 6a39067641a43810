// What the AI Agents tab reads of the Settings window's model: whether the
// command line may use the vault, and when that changes.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <functional>

namespace tb::app {

class CommandLineSwitch {
public:
    virtual ~CommandLineSwitch() = default;
    virtual bool cliApp() const = 0;
    // Calls changed, in context's thread, each time the switch turns.
    virtual QMetaObject::Connection onCliAppChanged(QObject* context, std::function<void()> changed) = 0;
};

}  // namespace tb::app

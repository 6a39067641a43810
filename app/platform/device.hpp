// The name this computer goes by in device lists.
#pragma once

#include <QDBusConnection>
#include <QString>

namespace tb::app {

// Where the names come from; tests pass their own.
class HostNames {
public:
    // bus: where systemd-hostnamed answers.
    explicit HostNames(QDBusConnection bus = QDBusConnection::systemBus()) : bus_(std::move(bus)) {}
    virtual ~HostNames() = default;
    // systemd-hostnamed's pretty name; empty when there is none.
    virtual QString pretty() const;
    // The kernel's host name; empty when there is none.
    virtual QString host() const;

private:
    QDBusConnection bus_;
};

namespace Device {

// The pretty host name, else the host name, else "Computer", then " (Linux)".
QString name(const HostNames& names);
QString name();

}  // namespace Device

}  // namespace tb::app

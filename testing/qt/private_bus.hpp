// A dbus-daemon of a test's own, with python3-dbusmock services on it.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <memory>
#include <vector>

namespace tb::testing {

class PrivateBus {
public:
    // name: the connection's name in QtDBus, unique per live bus.
    explicit PrivateBus(const QString& name);
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool up() const { return connection_ && connection_->isConnected(); }
    QDBusConnection& bus() { return *connection_; }

    // Starts dbusmock with these arguments, this bus as both its session
    // and system bus, and waits until it owns the name.
    bool mock(const QString& name, const QStringList& arguments);
    // Ends the mocks started so far.
    void stopMocks();
    bool owned(const QString& name);
    // A call that must succeed.
    QDBusMessage call(const QString& service, const QString& path, const QString& interface, const QString& method,
                      const QVariantList& arguments = {});

private:
    QString name_;
    QString address_;
    QProcess daemon_;
    std::unique_ptr<QDBusConnection> connection_;
    std::vector<std::unique_ptr<QProcess>> mocks_;
};

inline const QString mock_interface = QStringLiteral("org.freedesktop.DBus.Mock");

}  // namespace tb::testing

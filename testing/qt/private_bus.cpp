/*
 * Runs a dbus-daemon as a child process, connects to the address it prints, and starts dbusmock
 * processes that see it as both of their buses. The constructor reports no error, so check up()
 * before using bus(), mock(), owned() or call(). Teardown goes from the mocks to the connection to
 * the daemon.
 */
#include "private_bus.hpp"

#include <QDBusReply>
#include <QProcessEnvironment>
#include <QTest>
#include <gtest/gtest.h>

#include "task_wait.hpp"

namespace tb::testing {
namespace {

constexpr char python[] = "/usr/bin/python3";  // Debian's, where python3-dbusmock lives

// Asks first and kills after 5 seconds; the second wait reaps the killed process.
void end(QProcess& process) {
    process.terminate();
    if (!process.waitForFinished(5000)) process.kill(), process.waitForFinished();
}

}  // namespace

PrivateBus::PrivateBus(const QString& name) : name_(name) {
    daemon_.setProgram(QStringLiteral("dbus-daemon"));
    // --nofork keeps the daemon our direct child, so end() reaches it; the address goes to stdout,
    // where readLine() picks it up.
    daemon_.setArguments({"--session", "--nofork", "--nopidfile", "--print-address=1"});
    daemon_.start();
    // Leaving early keeps connection_ null, which makes up() false.
    if (!daemon_.waitForStarted(10000) || !daemon_.waitForReadyRead(10000)) return;
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    connection_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address_, name_));
}

PrivateBus::~PrivateBus() {
    stopMocks();
    connection_.reset();
    // QtDBus keeps its own reference under the name, so dropping our handle alone would not close
    // the connection.
    QDBusConnection::disconnectFromBus(name_);
    end(daemon_);
}

bool PrivateBus::mock(const QString& name, const QStringList& arguments) {
    auto process = std::make_unique<QProcess>();
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SYSTEM_BUS_ADDRESS", address_);
    env.insert("DBUS_SESSION_BUS_ADDRESS", address_);
    process->setProcessEnvironment(env);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(QLatin1String(python), QStringList{"-m", "dbusmock"} + arguments);
    // Stored before the wait, so stopMocks() ends the process even if the name never appears.
    mocks_.push_back(std::move(process));
    return tb::testing::until([&] { return owned(name); });
}

void PrivateBus::stopMocks() {
    for (auto& mock : mocks_) end(*mock);
    mocks_.clear();
}

// Asks the daemon itself; an error reply counts as not owned.
bool PrivateBus::owned(const QString& name) {
    auto call = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                               "NameHasOwner");
    call << name;
    QDBusReply<bool> reply = bus().call(call);
    return reply.isValid() && reply.value();
}

QDBusMessage PrivateBus::call(const QString& service, const QString& path, const QString& interface,
                              const QString& method, const QVariantList& arguments) {
    auto message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    QDBusMessage reply = bus().call(message);
    // Not fatal: the test is marked failed, but the caller still gets the error message back as
    // the reply.
    EXPECT_NE(reply.type(), QDBusMessage::ErrorMessage) << method.toStdString() << ": "
                                                        << reply.errorMessage().toStdString();
    return reply;
}

}  // namespace tb::testing

// Desktop notifications behind one interface, and the freedesktop service
// on the session bus (org.freedesktop.Notifications) that the program
// uses: each names the program's desktop entry, and a click on it (the
// "default" action, offered where the service has actions) reaches the
// handler it was posted with. Main thread only.
#pragma once

#include <QCoroTask>
#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <functional>

namespace tb::app {

struct Notification {
    // A later notification with an equal identifier replaces this one.
    QString identifier;
    QString title;
    QString body;
    QVariantMap userInfo;
    // The desktop's default sound; false asks for none.
    bool sound = true;
};

class Notifier {
public:
    // Runs on the main thread with the clicked notification's user info.
    using Clicked = std::function<void(const QVariantMap& userInfo)>;

    virtual ~Notifier() = default;
    // Shows the notification; a click on it reaches clicked while owner
    // lives, and nothing else's handler. False when nothing was shown: no
    // service, or the service refused.
    virtual QCoro::Task<bool> post(Notification note, QObject* owner, Clicked clicked) = 0;

    // The session bus's notification service.
    static Notifier& system();
};

class DesktopNotifier final : public QObject, public Notifier {
    Q_OBJECT

public:
    DesktopNotifier(QDBusConnection bus, QObject* parent);

    QCoro::Task<bool> post(Notification note, QObject* owner, Clicked clicked) override;

private slots:
    void actionInvoked(uint id, const QString& action);
    void closed(uint id, uint reason);

private:
    struct Shown {
        QString identifier;
        QVariantMap userInfo;
        QPointer<QObject> owner;
        Clicked clicked;
    };
    QDBusConnection bus_;
    // The service's id of the notification shown under each identifier,
    // and what each shown one holds; both forget a closed notification.
    QHash<QString, uint> ids_;
    QHash<uint, Shown> shown_;
};

}  // namespace tb::app

// Whether this application is the one the user is working in, and the
// moment it becomes so again. Tests pass a fake.
#pragma once

#include <QObject>

namespace tb::app {

class AppActivity : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    virtual bool active() const = 0;
    // The application's state as the window system reports it.
    static AppActivity& system();

signals:
    // The application turned active (it was not before).
    void becameActive();
    // The application stopped being active.
    void resignedActive();
};

// Over QGuiApplication's applicationStateChanged.
class QtAppActivity final : public AppActivity {
    Q_OBJECT

public:
    explicit QtAppActivity(QObject* parent);
    bool active() const override { return active_; }

private:
    bool active_ = false;
};

}  // namespace tb::app

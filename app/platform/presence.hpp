// Asking the person at the computer to prove it is them before a secret is
// read. Tests answer through a seam.
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

namespace tb::app {

class Presence : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool prompting READ prompting NOTIFY promptingChanged)
    Q_PROPERTY(bool noPassword READ noPassword NOTIFY noPasswordChanged)

public:
    using QObject::QObject;
    // False on cancel or failure.
    virtual QCoro::Task<bool> confirm(QString reason) = 0;
    // The name of the check, for texts such as "Enter your password".
    virtual QString checkName() const { return tr("your password"); }
    bool prompting() const { return prompting_; }
    // The last check failed, and this computer account has no password it
    // could have taken (none set, or locked): nobody passes it by typing.
    bool noPassword() const { return noPassword_; }

signals:
    void promptingChanged();
    void noPasswordChanged();

protected:
    void setPrompting(bool on) {
        if (prompting_ == on) return;
        prompting_ = on;
        emit promptingChanged();
    }
    void setNoPassword(bool on) {
        if (noPassword_ == on) return;
        noPassword_ = on;
        emit noPasswordChanged();
    }

private:
    bool prompting_ = false;
    bool noPassword_ = false;
};

}  // namespace tb::app

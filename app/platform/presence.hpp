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

public:
    using QObject::QObject;
    // False on cancel or failure.
    virtual QCoro::Task<bool> confirm(QString reason) = 0;
    // The name of the check, for texts such as "Enter your password".
    virtual QString checkName() const { return tr("your password"); }
    bool prompting() const { return prompting_; }

signals:
    void promptingChanged();

protected:
    void setPrompting(bool on) {
        if (prompting_ == on) return;
        prompting_ = on;
        emit promptingChanged();
    }

private:
    bool prompting_ = false;
};

}  // namespace tb::app

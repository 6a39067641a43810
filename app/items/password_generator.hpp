// PasswordGeneratorModel: the generator popup's settings and the password
// the core made for them. While active, every change of the key (length,
// digits, symbols, round) asks "passgen" once; a replaced run's reply is
// dropped, so the password shown always matches the settings. Main thread.
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "tasks.hpp"

namespace tb::app {

class PasswordGeneratorModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    // Whole numbers from 8 to 64.
    Q_PROPERTY(double length READ length WRITE setLength NOTIFY lengthChanged)
    Q_PROPERTY(int wholeLength READ wholeLength NOTIFY keyChanged)
    Q_PROPERTY(bool digits READ digits WRITE setDigits NOTIFY digitsChanged)
    Q_PROPERTY(bool symbols READ symbols WRITE setSymbols NOTIFY symbolsChanged)
    Q_PROPERTY(int round READ round NOTIFY roundChanged)
    Q_PROPERTY(QString password READ password NOTIFY passwordChanged)
    Q_PROPERTY(QString key READ key NOTIFY keyChanged)

public:
    explicit PasswordGeneratorModel(QObject* parent = nullptr);

    bool active() const { return active_; }
    void setActive(bool on);
    double length() const { return length_; }
    void setLength(double length);
    bool digits() const { return digits_; }
    void setDigits(bool on);
    bool symbols() const { return symbols_; }
    void setSymbols(bool on);
    int round() const { return round_; }
    const QString& password() const { return password_; }
    // "length-digits-symbols-round", e.g. "20-true-true-0".
    QString key() const;
    int wholeLength() const;

    // Another password with the same settings.
    Q_INVOKABLE void newOne();
    QCoro::Task<> generate(CancelToken cancel = {});

signals:
    void activeChanged();
    void lengthChanged();
    void digitsChanged();
    void symbolsChanged();
    void roundChanged();
    void passwordChanged();
    void keyChanged();

private:
    void keyMoved();
    void setPassword(const QString& password);

    bool active_ = false;
    double length_ = 20;
    bool digits_ = true;
    bool symbols_ = true;
    int round_ = 0;
    QString password_;
    KeyedTask task_;
};

}  // namespace tb::app

/*
 * Asks the core for a password that fits the current settings and keeps the latest result. Setters
 * whose change alters the key go through one function, which announces the new key and, while
 * active, starts a keyed task. Deactivating cancels that task.
 */
#include "password_generator.hpp"

#include <QJsonObject>
#include <QPointer>
#include <cmath>

#include "core.hpp"
#include "notify.hpp"

namespace tb::app {
namespace {

QLatin1String member(const char* k) { return QLatin1String(k); }
QString flag(bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); }

}  // namespace

PasswordGeneratorModel::PasswordGeneratorModel(QObject* parent) : QObject(parent) {}

void PasswordGeneratorModel::setActive(bool on) {
    if (assign(active_, on, this, &PasswordGeneratorModel::activeChanged)) {
        if (on)
            keyMoved();
        else
            task_.cancel();
    }
}

void PasswordGeneratorModel::setLength(double length) {
    // NaN would pass through the clamp, and rounding it to an integer has no defined result.
    if (!std::isfinite(length)) return;
    // Taken before the assignment, so that only a change of the whole number asks again: 20.2 to
    // 20.4 stays 20, while 20.4 to 20.6 becomes 21.
    const int before = wholeLength();
    if (assign(length_, length, this, &PasswordGeneratorModel::lengthChanged) && wholeLength() != before) keyMoved();
}

void PasswordGeneratorModel::setDigits(bool on) {
    if (assign(digits_, on, this, &PasswordGeneratorModel::digitsChanged)) keyMoved();
}

void PasswordGeneratorModel::setSymbols(bool on) {
    if (assign(symbols_, on, this, &PasswordGeneratorModel::symbolsChanged)) keyMoved();
}

void PasswordGeneratorModel::newOne() {
    // The round is part of the key, so unchanged settings still give a new one: 20-true-true-0
    // becomes 20-true-true-1.
    ++round_;
    emit roundChanged();
    keyMoved();
}

// Limits only the number used: a length of 100 gives 64 here, while length() still reports 100.
int PasswordGeneratorModel::wholeLength() const { return int(std::lround(std::clamp(length_, 8.0, 64.0))); }

QString PasswordGeneratorModel::key() const {
    return QStringLiteral("%1-%2-%3-%4").arg(wholeLength()).arg(flag(digits_), flag(symbols_)).arg(round_);
}

void PasswordGeneratorModel::keyMoved() {
    // Sent even while inactive, because wholeLength and key are bound to this signal.
    emit keyChanged();
    if (active_) task_.start(key(), [this](CancelToken c) { return generate(c); });
}

void PasswordGeneratorModel::setPassword(const QString& password) {
    assign(password_, password, this, &PasswordGeneratorModel::passwordChanged);
}

QCoro::Task<> PasswordGeneratorModel::generate(CancelToken cancel) {
    QPointer self(this);
    QString method = QStringLiteral("passgen");
    QJsonObject params{{member("mode"), QStringLiteral("chars")},
                       {member("length"), wholeLength()},
                       {member("lower"), true},
                       {member("upper"), true},
                       {member("digits"), digits_},
                       {member("symbols"), symbols_},
                       {member("avoid_ambiguous"), false}};
    const auto reply = co_await Core::call(std::move(method), std::move(params));
    // A run for older settings shows nothing.
    if (!self || cancel.cancelled() || !reply) co_return;
    const QJsonValue password = reply->toObject().value(member("password"));
    if (password.isString()) setPassword(password.toString());
}

}  // namespace tb::app

#include "totp_row.hpp"

#include <QPointer>

#include "clipboard.hpp"
#include "clock.hpp"
#include "core.hpp"
#include "json.hpp"

namespace tb::app {
namespace {

TotpRowModel::Services& defaults() {
    static TotpRowModel::Services services;
    return services;
}

TotpRowModel::Services filled(TotpRowModel::Services s) {
    if (!s.clock) s.clock = defaults().clock ? defaults().clock : &Clock::system();
    if (!s.clipboard) s.clipboard = defaults().clipboard ? defaults().clipboard : &Clipboard::shared();
    if (!s.call) s.call = defaults().call ? defaults().call : TotpRowModel::Call(&Core::call);
    return s;
}

}  // namespace

TotpRowModel::TotpRowModel(QObject* parent) : TotpRowModel(Services{}, parent) {}

TotpRowModel::TotpRowModel(Services services, QObject* parent)
    : QObject(parent),
      clock_(*filled(services).clock),
      clipboard_(*filled(services).clipboard),
      call_(filled(services).call) {}

TotpRowModel::~TotpRowModel() { showing_.cancel(); }

void TotpRowModel::use(Services services) { defaults() = std::move(services); }

std::pair<QString, QJsonObject> TotpRowModel::command(const Entry& entry, bool readOnly) {
    if (readOnly) return {QStringLiteral("totp_parse"), QJsonObject{{QStringLiteral("uri"), entry.totpURIText()}}};
    return {QStringLiteral("secrets_totp"),
            QJsonObject{{QStringLiteral("vault"), entry.vault().id},
                        {QStringLiteral("name"), json::text(entry.raw(), QLatin1String("name"))}}};
}

QString TotpRowModel::display(const QString& code) {
    if (code.size() != 6) return code;
    return code.left(3) + QLatin1Char(' ') + code.right(3);
}

void TotpRowModel::setEntry(const Entry& entry) {
    if (entry_ == entry) return;
    entry_ = entry;
    emit entryChanged();
}

void TotpRowModel::setReadOnly(bool readOnly) {
    if (readOnly_ == readOnly) return;
    readOnly_ = readOnly;
    emit readOnlyChanged();
}

void TotpRowModel::setShown(bool shown) {
    if (shown_ == shown) return;
    shown_ = shown;
    showing_.cancel();
    if (shown_ && !building_) start();
    emit shownChanged();
}

void TotpRowModel::componentComplete() {
    building_ = false;
    if (shown_) start();
}

void TotpRowModel::start() {
    showing_ = CancelToken{};
    auto [method, params] = command(entry_, readOnly_);
    loop(showing_, method, params, readOnly_);
}

QCoro::Task<> TotpRowModel::loop(CancelToken token, QString method, QJsonObject params, bool readOnly) {
    // Nothing of the row is touched after an await unless it is still there.
    QPointer self(this);
    Clock& clock = clock_;
    auto flight = flight_;
    auto send = [call = call_, method, params] { return call(method, params); };
    while (!token.cancelled()) {
        Expected<QJsonValue> reply = co_await flight.join(send);
        if (token.cancelled() || !self) co_return;
        if (reply) {
            self->apply(*reply);
        } else if (readOnly) {
            // A setup the core cannot read will not read a second later.
            self->setCode({});
            co_return;
        }
        co_await clock.sleep(pause);
    }
}

void TotpRowModel::apply(const QJsonValue& reply) {
    const QJsonObject o = reply.toObject();
    setCode(json::text(o, QLatin1String("code")));
    const int remaining = int(json::number(o, QLatin1String("remaining")).value_or(0));
    if (remaining_ != remaining) {
        remaining_ = remaining;
        emit remainingChanged();
    }
    const int period = int(json::number(o, QLatin1String("period")).value_or(30));
    if (period_ != period) {
        period_ = period;
        emit periodChanged();
    }
}

void TotpRowModel::setCode(const QString& code) {
    if (code_ == code) return;
    code_ = code;
    emit codeChanged();
}

void TotpRowModel::copy() {
    if (code_.isEmpty()) return;
    clipboard_.copy(code_);
    setCopied(true);
    clearCopied();
}

QCoro::Task<> TotpRowModel::clearCopied() {
    QPointer self(this);
    co_await clock_.sleep(copied_for);
    if (self) self->setCopied(false);
}

void TotpRowModel::setCopied(bool copied) {
    if (copied_ == copied) return;
    copied_ = copied;
    emit copiedChanged();
}

}  // namespace tb::app

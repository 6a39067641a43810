// The application model's side of setting up another device from this one
// and of the link requests of computers signed in to the same account.
#include <utility>

#include "app_model.hpp"
#include "core.hpp"
#include "json.hpp"

namespace tb::app {

namespace {

// A reply that is no object reads as an empty one.
QJsonObject reply_object(const Expected<QJsonValue>& reply) { return reply ? reply->toObject() : QJsonObject(); }

}  // namespace

// An offer runs from offerStart() through offerWait() to offerAnswer(). The later requests carry
// neither the code nor an id and the model stores nothing, so the core alone knows which offer
// they mean.
QCoro::Task<Expected<QString>> AppModel::offerStart() {
    QString method = QStringLiteral("setup_offer_start");
    const auto reply = co_await Core::call(std::move(method), QJsonObject{});
    if (!reply) co_return std::unexpected(reply.error());
    co_return json::text(reply_object(reply), QLatin1String("code"));
}

QCoro::Task<Expected<AppModel::OfferEvent>> AppModel::offerWait() {
    QString method = QStringLiteral("setup_offer_wait");
    const auto reply = co_await Core::call(std::move(method), QJsonObject{});
    if (!reply) co_return std::unexpected(reply.error());
    const QJsonObject answer = reply_object(reply);
    // Expiry is tested first, so an expired event has an empty name and confirmation even if the
    // reply carries them.
    if (json::flag(answer, QLatin1String("expired"))) co_return OfferEvent{true, {}, {}};
    co_return OfferEvent{false, json::text(answer, QLatin1String("name")),
                         json::text(answer, QLatin1String("confirmation"))};
}

QCoro::Task<Expected<void>> AppModel::offerAnswer(bool allow) {
    QString method = QStringLiteral("setup_offer_answer");
    QJsonObject params{{QLatin1String("allow"), allow}};
    // The reply's content is not read. Success means only that the call did not fail.
    const auto reply = co_await Core::call(std::move(method), std::move(params));
    if (!reply) co_return std::unexpected(reply.error());
    co_return Expected<void>{};
}

QCoro::Task<> AppModel::offerCancel() {
    QString method = QStringLiteral("setup_offer_cancel");
    co_await Core::call(std::move(method), QJsonObject{});
}

// The cursor is the caller's to keep: it passes the since of one result into the next call, and
// after an empty result it still has its old one. An empty result does not say whether the vault
// was locked, the call failed or nothing was waiting.
QCoro::Task<std::optional<AppModel::LinkRequests>> AppModel::waitForLinkRequests(qint64 since) {
    if (phase_ != Phase::Unlocked) co_return std::nullopt;
    QString method = QStringLiteral("link_requests_wait");
    QJsonObject params{{QLatin1String("since"), since}};
    const auto reply = co_await Core::call(std::move(method), std::move(params));
    if (!reply) co_return std::nullopt;
    const QJsonObject answer = reply_object(reply);
    if (json::flag(answer, QLatin1String("idle"))) co_return std::nullopt;
    LinkRequests out;
    for (const QJsonObject& entry : json::objects(answer.value(QLatin1String("requests")))) {
        // An answer needs the id, so an entry without one is dropped and the others stay. Of three
        // entries whose second has no id, asks holds the first and the third.
        const auto id = json::maybe_text(entry, QLatin1String("id"));
        if (!id) continue;
        out.asks << LinkAsk{*id, json::text(entry, QLatin1String("name")),
                            json::text(entry, QLatin1String("confirmation"))};
    }
    // A reply without a number keeps the caller's position: 7 in gives 7 back, not 0.
    out.since = json::number(answer, QLatin1String("since")).value_or(since);
    co_return out;
}

// The id comes from a LinkAsk. No phase check happens here, so an answer sent while locked is the
// core's to judge.
QCoro::Task<Expected<void>> AppModel::answerLinkRequest(QString id, bool allow) {
    QString method = QStringLiteral("link_request_answer");
    QJsonObject params{{QLatin1String("id"), std::move(id)}, {QLatin1String("allow"), allow}};
    const auto reply = co_await Core::call(std::move(method), std::move(params));
    if (!reply) co_return std::unexpected(reply.error());
    co_return Expected<void>{};
}

}  // namespace tb::app

/*
 * Talks to the core about one vault's service tokens, webhooks and access log, and keeps the
 * parsed results for the views. A load builds its parameters with inVault and awaits send, which
 * turns a failure into problem_ unless told to be quiet; the reply's objects then become records
 * through their read functions and replace the stored list. A successful create, revoke or delete
 * reloads the list it touched, so views need only follow the change signals. This object can be
 * destroyed during an await, so code after one touches members only when it knows the object is
 * still there. The vault id has to be set before the first load.
 */
#include "vault_developer.hpp"

#include <QHash>
#include <QStringList>
#include <QUrl>
#include <algorithm>

#include "app_model.hpp"
#include "core.hpp"
#include "dates.hpp"
#include "json.hpp"
#include "notify.hpp"
#include "tasks.hpp"
#include "vault_errors.hpp"

namespace tb::app {
namespace {

// None when the key has no text; otherwise the result rests with Dates::parse.
std::optional<QDateTime> date(const QJsonObject& o, QLatin1String key) {
    const auto text = json::maybe_text(o, key);
    return text ? Dates::parse(*text) : std::nullopt;
}

// Latest first, undated last; equal times keep the reply's order.
template <class T, class Key>
QList<T> newest_first(QList<T> list, Key key) {
    // The comparison has to be a strict ordering: two undated entries each answer false, so they
    // count as equal and stay in place. Entries dated the 5th, undated and the 7th come out as the
    // 7th, the 5th, undated.
    std::stable_sort(list.begin(), list.end(), [&](const T& a, const T& b) {
        const auto& x = key(a);
        const auto& y = key(b);
        return x && (!y || *x > *y);
    });
    return list;
}

// Works for a type with a static read taking a QJsonObject. The reply's order is kept, and sorting
// is left to the caller.
template <class T>
QList<T> records(const QJsonValue& reply) {
    QList<T> out;
    for (const QJsonObject& o : json::objects(reply)) out.append(T::read(o));
    return out;
}

// Boxes each record in a QVariant, building a new list on each call.
template <class T>
QVariantList variants(const QList<T>& list) {
    QVariantList out;
    out.reserve(list.size());
    for (const T& t : list) out.append(QVariant::fromValue(t));
    return out;
}

}  // namespace

ServiceToken ServiceToken::read(const QJsonObject& o) {
    // The values are matched to the fields by position. The three dates share one type, so
    // swapping two would still compile and silently mix them up.
    return {json::text(o, QLatin1String("id")), json::text(o, QLatin1String("name")),
            date(o, QLatin1String("created_at")), date(o, QLatin1String("expires_at")),
            date(o, QLatin1String("last_used_at"))};
}

Webhook Webhook::read(const QJsonObject& o) {
    auto error = json::maybe_text(o, QLatin1String("last_error"));
    // An empty error text counts as no error, so a set value has something to show.
    if (error && error->isEmpty()) error.reset();
    return {json::text(o, QLatin1String("id")),        json::text(o, QLatin1String("label")),
            json::text(o, QLatin1String("url")),       date(o, QLatin1String("last_delivery_at")),
            json::number(o, QLatin1String("last_status")), std::move(error)};
}

AccessEvent AccessEvent::read(const QJsonObject& o) {
    // The time, token and ip are optional: an event lacking them is still kept, and one without a
    // time sorts last in loadEvents.
    AccessEvent e;
    e.at = date(o, QLatin1String("at"));
    e.action = json::text(o, QLatin1String("action"));
    e.token = json::maybe_text(o, QLatin1String("token"));
    e.ip = json::maybe_text(o, QLatin1String("ip"));
    return e;
}

// Cuts the host out of a URL with its spelling kept, for messages. An authority of "me@Hooks:8443"
// loses "me@", then ":8443", and gives "Hooks". Text that yields no host comes back whole, so the
// caller has something to name unless the text itself is empty.
QString host_as_written(const QString& text) {
    // QUrl lower-cases hosts and decodes them, so it only judges; the host
    // is cut from the text itself.
    const QUrl url(text);
    if (!url.isValid() || url.host().isEmpty()) return text;
    const qsizetype slashes = text.indexOf(QLatin1String("//"));
    if (slashes < 0) return text;
    const qsizetype start = slashes + 2;
    // The authority runs to the first "/", "?" or "#", or to the end of the text.
    qsizetype end = start;
    while (end < text.size() && !QStringView(u"/?#").contains(text[end])) ++end;
    QStringView authority = QStringView(text).mid(start, end - start);
    // The user part ends at the last "@", so an earlier one inside it doesn't cut the host short.
    if (const qsizetype at = authority.lastIndexOf(u'@'); at >= 0) authority = authority.mid(at + 1);
    QStringView host = authority;
    // A bracketed IPv6 host holds colons of its own, so it is cut at the closing bracket, brackets
    // included, and not at the first colon.
    if (authority.startsWith(u'[')) {
        if (const qsizetype close = authority.indexOf(u']'); close >= 0) host = authority.first(close + 1);
    } else if (const qsizetype colon = authority.indexOf(u':'); colon >= 0) {
        host = authority.first(colon);
    }
    return host.isEmpty() ? text : host.toString();
}

namespace {

// Both point at string literals, so copies of this struct stay valid. The title is the
// untranslated source text.
struct ActionMeaning {
    const char* title;
    const char* symbol;
};

ActionMeaning meaning(const QString& action) {
    // Built once and kept for the whole run, so it stores only marked source texts;
    // AccessEvent::title translates on each call and follows a language change. The context named
    // in each entry has to match the class whose tr is used there, or the lookup finds no
    // translation.
    static const QHash<QString, ActionMeaning> table{
        {QStringLiteral("token_read"), {QT_TRANSLATE_NOOP("tb::app::VaultDeveloper", "Read by a service token"), "key"}},
        {QStringLiteral("token_denied"), {QT_TRANSLATE_NOOP("tb::app::VaultDeveloper", "Service token refused"), "exclamationmark.shield"}},
        {QStringLiteral("token_create"), {QT_TRANSLATE_NOOP("tb::app::VaultDeveloper", "Service token created"), "key.horizontal"}},
        {QStringLiteral("token_revoke"), {QT_TRANSLATE_NOOP("tb::app::VaultDeveloper", "Service token revoked"), "key.horizontal"}},
        {QStringLiteral("vault_write"), {QT_TRANSLATE_NOOP("tb::app::VaultDeveloper", "Items changed"), "pencil"}},
        {QStringLiteral("env_write"), {QT_TRANSLATE_NOOP("tb::app::VaultDeveloper", "Items changed"), "pencil"}},
        {QStringLiteral("vault_delete"), {QT_TRANSLATE_NOOP("tb::app::VaultDeveloper", "Vault deleted"), "trash"}},
        {QStringLiteral("env_delete"), {QT_TRANSLATE_NOOP("tb::app::VaultDeveloper", "Vault deleted"), "trash"}},
        {QStringLiteral("project_delete"), {QT_TRANSLATE_NOOP("tb::app::VaultDeveloper", "Vault deleted"), "trash"}},
        {QStringLiteral("webhook_create"), {QT_TRANSLATE_NOOP("tb::app::VaultDeveloper", "Webhook added"), "paperplane"}},
        {QStringLiteral("webhook_delete"), {QT_TRANSLATE_NOOP("tb::app::VaultDeveloper", "Webhook deleted"), "trash"}},
    };
    // An action the table doesn't know still gets a title and a symbol.
    return table.value(action, {QT_TRANSLATE_NOOP("tb::app::VaultDeveloper", "Other activity"), "clock"});
}

}  // namespace

QString AccessEvent::title() const { return VaultDeveloper::tr(meaning(action).title); }

QString AccessEvent::symbol() const { return QString::fromLatin1(meaning(action).symbol); }

QString AccessEvent::when() const { return at ? DateStyles::abbreviatedDateTime(*at) : QString(); }

// Joins what is known: token "ci" alone gives “ci”, with an ip the two are separated by a dot, and
// with neither the result is empty.
QString AccessEvent::detail() const {
    QStringList parts;
    if (token) parts << QStringLiteral("“") + *token + QStringLiteral("”");
    if (ip && !ip->isEmpty()) parts << *ip;
    return parts.join(QStringLiteral(" · "));
}

VaultDeveloper::VaultDeveloper(QObject* parent) : QObject(parent) {}

// An empty vaultID leaves the id unset, so setVaultID can still supply it later.
VaultDeveloper::VaultDeveloper(QString vaultID, AppModel* model, QObject* parent) : QObject(parent), model_(model) {
    setVaultID(vaultID);
}

QObject* VaultDeveloper::modelObject() const { return model_; }

void VaultDeveloper::setModel(QObject* model) {
    auto* next = qobject_cast<AppModel*>(model);
    if (next == model_) return;
    model_ = next;
    emit modelChanged();
}

void VaultDeveloper::setVaultID(const QString& vaultID) {
    // The first non-empty id wins and later calls are ignored, so the lists held here can't come
    // to mix two vaults.
    if (vaultSet_ || vaultID.isEmpty()) return;
    vaultSet_ = true;
    vaultID_ = vaultID;
    emit vaultIDChanged();
}

QVariantList VaultDeveloper::tokenList() const { return variants(tokens_); }
QVariantList VaultDeveloper::webhookList() const { return variants(webhooks_); }
QVariantList VaultDeveloper::eventList() const { return variants(events_); }

void VaultDeveloper::clearProblem() { setProblem(std::nullopt); }

void VaultDeveloper::showEvents() {
    clearProblem();
    spawn(this, [this] { loadEvents(); });
}

void VaultDeveloper::setProblem(std::optional<QString> problem) {
    assign(problem_, std::move(problem), this, &VaultDeveloper::problemChanged);
}

QString VaultDeveloper::explain(const AppError& error) const {
    // Without a model there is no workspace to explain the error by, so null is passed, as when
    // the model has no current one.
    if (!model_) return VaultErrors::explain(error, nullptr);
    const auto current = model_->workspace();
    // The pointer leads into the local current and is good only for this call.
    return VaultErrors::explain(error, current ? &*current : nullptr);
}

QJsonObject VaultDeveloper::inVault(QJsonObject params) const {
    // Insert replaces an existing "vault" entry, so the id held here wins over one passed in.
    params.insert(QLatin1String("vault"), vaultID_);
    return params;
}

// Each await below may outlive the model: self is checked after it, and
// send answers none when the model is gone.

QCoro::Task<std::optional<QJsonValue>> VaultDeveloper::send(QString method, QJsonObject params, bool quiet) {
    QPointer self(this);
    const auto reply = co_await Core::call(std::move(method), std::move(params));
    if (!self) co_return std::nullopt;
    if (!reply) {
        if (!quiet) setProblem(explain(reply.error()));
        co_return std::nullopt;
    }
    co_return *reply;
}

QCoro::Task<> VaultDeveloper::loadTokens() {
    QString method = QStringLiteral("secrets_tokens");
    QJsonObject params = inVault();
    const auto reply = co_await send(std::move(method), std::move(params));
    // A failed load leaves the earlier list and its loaded flag as they were.
    if (!reply) co_return;
    // Returns a reference to the field, so sorting doesn't copy a date for each comparison.
    const auto created = [](const ServiceToken& t) -> const auto& { return t.createdAt; };
    assign(tokens_, newest_first(records<ServiceToken>(*reply), created), this, &VaultDeveloper::tokensChanged);
    // Set after the list, so a view reacting to the flag finds the tokens already in place.
    assign(tokensLoaded_, true, this, &VaultDeveloper::tokensLoadedChanged);
}

QCoro::Task<> VaultDeveloper::loadWebhooks(bool quiet) {
    QString method = QStringLiteral("secrets_webhooks");
    QJsonObject params = inVault();
    const auto reply = co_await send(std::move(method), std::move(params), quiet);
    if (!reply) co_return;
    // Kept in the reply's order, unlike tokens and events.
    assign(webhooks_, records<Webhook>(*reply), this, &VaultDeveloper::webhooksChanged);
    assign(webhooksLoaded_, true, this, &VaultDeveloper::webhooksLoadedChanged);
}

QCoro::Task<> VaultDeveloper::loadEvents() {
    QString method = QStringLiteral("secrets_log");
    QJsonObject params = inVault({{QLatin1String("limit"), 100}});
    const auto reply = co_await send(std::move(method), std::move(params));
    if (!reply) co_return;
    const auto at = [](const AccessEvent& e) -> const auto& { return e.at; };
    assign(events_, newest_first(records<AccessEvent>(*reply), at), this, &VaultDeveloper::eventsChanged);
    assign(eventsLoaded_, true, this, &VaultDeveloper::eventsLoadedChanged);
}

QCoro::Task<std::optional<QString>> VaultDeveloper::createToken(QString name, std::optional<int> days) {
    QPointer self(this);
    clearProblem();
    QString method = QStringLiteral("secrets_token_create");
    QJsonObject params = inVault({{QLatin1String("name"), name}});
    if (days) params.insert(QLatin1String("expires_days"), *days);
    const auto reply = co_await send(std::move(method), std::move(params));
    if (!reply) co_return std::nullopt;
    // Taken from the reply before the reload, as the list records carry no token text. A reload
    // that fails sets problem_ but the token is still returned.
    std::optional<QString> token = json::maybe_text(reply->toObject(), QLatin1String("token"));
    co_await loadTokens();
    // loadTokens returns normally even when this object went during its await, so self has to be
    // checked again here.
    if (!self) co_return std::nullopt;
    co_return token;
}

QCoro::Task<> VaultDeveloper::revoke(ServiceToken token) {
    clearProblem();
    QString method = QStringLiteral("secrets_token_revoke");
    // Names the token by its id alone; inVault is not used here.
    QJsonObject params{{QLatin1String("token"), token.id}};
    const auto reply = co_await send(std::move(method), std::move(params));
    if (reply) co_await loadTokens();
}

QCoro::Task<std::optional<QString>> VaultDeveloper::createWebhook(QString url, QString label) {
    QPointer self(this);
    clearProblem();
    QString method = QStringLiteral("secrets_webhook_create");
    QJsonObject params = inVault({{QLatin1String("url"), url}, {QLatin1String("label"), label}});
    const auto reply = co_await send(std::move(method), std::move(params));
    if (!reply) co_return std::nullopt;
    // A missing secret becomes an empty string, so the caller can tell a webhook made without one
    // from a failed call, which answers none.
    std::optional<QString> secret = json::maybe_text(reply->toObject(), QLatin1String("secret")).value_or(QString());
    co_await loadWebhooks(false);
    if (!self) co_return std::nullopt;
    co_return secret;
}

QCoro::Task<> VaultDeveloper::deleteWebhook(Webhook webhook) {
    clearProblem();
    QString method = QStringLiteral("secrets_webhook_delete");
    QJsonObject params = inVault({{QLatin1String("webhook"), webhook.id}});
    const auto reply = co_await send(std::move(method), std::move(params));
    if (reply) co_await loadWebhooks(false);
}

QCoro::Task<WebhookTest> VaultDeveloper::test(Webhook webhook) {
    QPointer self(this);
    clearProblem();
    QString method = QStringLiteral("secrets_webhook_test");
    QJsonObject params = inVault({{QLatin1String("webhook"), webhook.id}});
    // Calls the core directly, not through send, because the failure belongs in the returned
    // result and not in problem_.
    const auto reply = co_await Core::call(std::move(method), std::move(params));
    if (!self) co_return WebhookTest{};
    if (!reply) co_return WebhookTest{explain(reply.error()), false};
    const QJsonObject answer = reply->toObject();
    // Replaces webhooks_, which can't disturb the webhook used below: it is this coroutine's own
    // copy.
    co_await loadWebhooks(false);
    if (!self) co_return WebhookTest{};
    const QString host = host_as_written(webhook.url);
    // Only a JSON true counts; a missing "ok", a 1 or the text "true" falls through to the error
    // messages.
    if (answer.value(QLatin1String("ok")) == QJsonValue(true))
        co_return WebhookTest{tr("Test delivered to %1.").arg(host), true};
    const auto status = json::number(answer, QLatin1String("status"));
    // A status of 500 reads as an answer with error 500; none, or 0, means no answer came and is
    // told as unreachable.
    if (status && *status > 0)
        co_return WebhookTest{
            //: %1 is the webhook's host, %2 the HTTP status it answered with.
            tr("%1 answered with error %2.").arg(host, QString::number(*status)), false};
    co_return WebhookTest{tr("Couldn't reach %1.").arg(host), false};
}

}  // namespace tb::app

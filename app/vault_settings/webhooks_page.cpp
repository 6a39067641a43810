/*
 * Turns a developer object's webhooks into display rows and runs the page's three actions on them:
 * test, delete and create. Rows are rebuilt whole whenever the developer is replaced or reports a
 * change. testing_ and busy_ are taken before work is spawned, so a repeated press is refused, and
 * they are released once the work ends. Deleting takes two steps, a stored copy of the webhook and
 * then its confirmation. The coroutines hold guarded pointers, because the page can be destroyed
 * while they wait for a reply.
 */
#include "webhooks_page.hpp"

#include <QUrl>
#include <QVariantMap>
#include <algorithm>

#include "app_model.hpp"
#include "clipboard.hpp"
#include "clock.hpp"
#include "dates.hpp"
#include "notify.hpp"
#include "tasks.hpp"
#include "text.hpp"

namespace tb::app {

WebhooksPage::WebhooksPage(QObject* parent) : QObject(parent) {}

QObject* WebhooksPage::modelObject() const { return model_; }

// A null or an object of another type casts to null and so clears the model.
void WebhooksPage::setModel(QObject* model) {
    auto* next = qobject_cast<AppModel*>(model);
    if (next == model_) return;
    model_ = next;
    emit modelChanged();
}

void WebhooksPage::setDeveloper(VaultDeveloper* developer) {
    if (developer == developer_) return;
    // Drops just the connection made below to the previous developer, which would otherwise go on
    // triggering updateRows. Before the first connection the handle is empty and this does
    // nothing.
    disconnect(webhooks_);
    developer_ = developer;
    if (developer_)
        webhooks_ = connect(developer_, &VaultDeveloper::webhooksChanged, this, &WebhooksPage::updateRows);
    emit developerChanged();
    // Runs after the swap, so the rows come from the new developer, or become empty when it is
    // null.
    updateRows();
}

bool WebhooksPage::valid(const QString& typed) {
    // Strict parsing rejects malformed input that the tolerant mode would repair.
    const QUrl url(text::trimBlank(typed), QUrl::StrictMode);
    if (!url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) return false;
    // A scheme alone is not enough: "https:hook" parses with "hook" as its path and has no host,
    // so it is refused here.
    return !url.host(QUrl::FullyEncoded).isEmpty();
}

// A label of blanks counts as no label: "  " yields the host, while " CI " yields "CI".
QString WebhooksPage::nameToSend(const QString& label, const QString& url) {
    const QString name = text::trimBlank(label);
    return name.isEmpty() ? host_as_written(text::trimBlank(url)) : name;
}

WebhooksPage::Status WebhooksPage::status(const Webhook& webhook) {
    // The delivery time is decisive: without it, a stored status or error is ignored.
    if (!webhook.lastDeliveryAt) return {tr("Nothing sent yet"), Delivery::none};
    const auto code = webhook.lastStatus;
    // Once a delivery has a time, a missing status counts as a failure. 204 passes as delivered,
    // while 302 gives "Failed: error 302".
    if (!code || *code < 200 || *code > 299) {
        // Codes below 1 are not shown as numbers. A 0 with the error text "timed out" reads
        // "Failed: timed out", and without any text just "Failed".
        if (code && *code >= 1)
            //: %1 is the HTTP status the address answered with.
            return {tr("Failed: error %1").arg(*code), Delivery::failed};
        if (webhook.lastError) return {tr("Failed: ") + *webhook.lastError, Delivery::failed};
        return {tr("Failed"), Delivery::failed};
    }
    //: %1 is the date and time of the delivery.
    return {tr("Delivered %1").arg(DateStyles::abbreviatedDateTime(*webhook.lastDeliveryAt)), Delivery::delivered};
}

void WebhooksPage::updateRows() {
    // Indexed by the numeric value of Delivery, so the order here must follow the enum's.
    static const QString deliveries[] = {QStringLiteral("none"), QStringLiteral("failed"), QStringLiteral("delivered")};
    QVariantList rows;
    if (developer_) {
        for (const Webhook& w : developer_->webhooks()) {
            const QString host = host_as_written(w.url);
            const Status s = status(w);
            rows.append(QVariantMap{{QStringLiteral("id"), w.id},
                                    {QStringLiteral("name"), w.label.isEmpty() ? host : w.label},
                                    {QStringLiteral("host"), w.label.isEmpty() ? QString() : host},
                                    {QStringLiteral("status"), s.text},
                                    {QStringLiteral("delivery"), deliveries[int(s.delivery)]}});
        }
    }
    assign(rows_, std::move(rows), this, &WebhooksPage::rowsChanged);
}

// Returns a copy, so the caller's webhook stays usable when the developer's list changes later.
std::optional<Webhook> WebhooksPage::find(const QString& id) const {
    if (!developer_) return std::nullopt;
    const auto& all = developer_->webhooks();
    const auto found = std::find_if(all.begin(), all.end(), [&](const Webhook& w) { return w.id == id; });
    if (found == all.end()) return std::nullopt;
    return *found;
}

void WebhooksPage::setCreating(bool creating) {
    if (creating == creating_) return;
    // The fields are emptied before creating_ changes, so listeners to creatingChanged already see
    // a blank form. Closing leaves the typed text in place until the next opening.
    if (creating) {
        setLabel(QString());
        setUrl(QString());
    }
    creating_ = creating;
    emit creatingChanged();
}

// A wrapped nullptr reaches QML as null, where an invalid QVariant would arrive as undefined.
QVariant WebhooksPage::deletingValue() const {
    return deleting_ ? QVariant::fromValue(*deleting_) : QVariant::fromValue(nullptr);
}

void WebhooksPage::setDeletingValue(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<Webhook>())
        setDeleting(value.value<Webhook>());
    else
        setDeleting(std::nullopt);
}

void WebhooksPage::setDeleting(std::optional<Webhook> webhook) {
    assign(deleting_, std::move(webhook), this, &WebhooksPage::deletingChanged);
}

QString WebhooksPage::deleteTitle() const {
    if (!deleting_) return {};
    //: %1 is the webhook's label as stored, possibly empty.
    return tr("Delete “%1”?").arg(deleting_->label);
}

QString WebhooksPage::deleteMessage() const {
    if (!deleting_) return {};
    //: %1 is the webhook's host.
    return tr("%1 is no longer told about changes.").arg(host_as_written(deleting_->url));
}

void WebhooksPage::setLabel(const QString& label) { assign(label_, label, this, &WebhooksPage::labelChanged); }

void WebhooksPage::setUrl(const QString& url) {
    const bool could = canAdd();
    if (!assign(url_, url, this, &WebhooksPage::urlChanged)) return;
    if (could != canAdd()) emit canAddChanged();
}

void WebhooksPage::setBusy(bool busy) {
    const bool could = canAdd();
    if (!assign(busy_, busy, this, &WebhooksPage::busyChanged)) return;
    if (could != canAdd()) emit canAddChanged();
}

void WebhooksPage::setTesting(std::optional<QString> id) {
    assign(testing_, std::move(id), this, &WebhooksPage::testingChanged);
}

void WebhooksPage::setResult(std::optional<WebhookTest> result) {
    assign(result_, std::move(result), this, &WebhooksPage::resultChanged);
}

void WebhooksPage::appear() {
    QPointer developer = developer_;
    if (developer) spawn(developer, [developer] { developer->loadWebhooks(false); });
}

void WebhooksPage::sheetAppeared() {
    if (developer_ && developer_->hasProblem()) developer_->clearProblem();
}

void WebhooksPage::sendTest(const QString& id) {
    if (testing_) return;
    // The lookup comes before any state changes, so an unknown id keeps the previous result on
    // display.
    std::optional<Webhook> webhook = find(id);
    if (!webhook || !developer_) return;
    setTesting(id);
    // Clears the last outcome so that it can't be taken for the new test's.
    setResult(std::nullopt);
    spawn(this, [this, w = std::move(*webhook)] { runTest(w); });
}

QCoro::Task<> WebhooksPage::runTest(Webhook webhook) {
    QPointer self(this);
    QPointer developer = developer_;
    std::optional<WebhookTest> result;
    if (developer) result = co_await developer->test(std::move(webhook));
    // The page may have been destroyed during the wait, so no member is touched before this check.
    if (!self) co_return;
    if (result) setResult(std::move(result));
    // Released with or without a result; otherwise sendTest would refuse every later test.
    setTesting(std::nullopt);
}

void WebhooksPage::askDelete(const QString& id) {
    if (std::optional<Webhook> webhook = find(id)) setDeleting(std::move(webhook));
}

void WebhooksPage::confirmDelete() {
    QPointer developer = developer_;
    if (!developer || !deleting_) return;
    // The lambda carries its own copy of the webhook, so clearing deleting_ when the dialog closes
    // doesn't affect it. Nothing here clears deleting_ itself.
    spawn(developer, [developer, webhook = *deleting_] { developer->deleteWebhook(webhook); });
}

void WebhooksPage::add() {
    if (busy_) return;
    setBusy(true);
    spawn(this, [this] { submit(); });
}

QCoro::Task<> WebhooksPage::submit() {
    QPointer self(this);
    QPointer developer = developer_;
    // busy_ was already set by add, so leaving early has to release it or the form would stay
    // locked.
    if (!developer) {
        setBusy(false);
        co_return;
    }
    QString url = text::trimBlank(url_);
    // The name may fall back to the URL's host, so it must be worked out before url is moved from.
    QString name = nameToSend(label_, url);
    const std::optional<QString> secret = co_await developer->createWebhook(std::move(url), std::move(name));
    if (!self) co_return;
    // An empty secret counts as none: no one-time sheet, and the creation
    // sheet stays for the problem.
    if (secret && !secret->isEmpty()) done(*secret);
    setBusy(false);
}

QCoro::Task<> WebhooksPage::done(QString secret) {
    return ShownOnce::handOff(this, model_, std::move(secret), [this] { setCreating(false); },
                              [this](QString made) { setShown(std::move(made)); });
}

void WebhooksPage::copyShown() { shown_.copy(model_.data()); }

void WebhooksPage::forgetShown() { setShown(std::nullopt); }

void WebhooksPage::setShown(std::optional<QString> shown) {
    shown_.set(std::move(shown), [this] { emit shownChanged(); });
}

}  // namespace tb::app

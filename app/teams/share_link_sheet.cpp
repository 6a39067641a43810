#include "share_link_sheet.hpp"

#include "account.hpp"
#include "app_error.hpp"
#include "app_model.hpp"
#include "clipboard.hpp"
#include "clock.hpp"
#include "core.hpp"
#include "dates.hpp"
#include "json.hpp"

namespace tb::app {

namespace {

using json::key;

QVariantMap choice(QString text, int value) { return {{"text", std::move(text)}, {"value", value}}; }

std::optional<QDateTime> timeOf(const QJsonObject& o, const char* k) {
    auto t = json::maybe_text(o, key(k));
    return t ? Dates::parse(*t) : std::nullopt;
}

qint64 countOf(const QJsonObject& o, const char* k) { return json::number(o, key(k)).value_or(0); }

}  // namespace

// ---- what both sheets share ----

QObject* ShareSheetState::modelObject() const { return model_; }

void ShareSheetState::setModelObject(QObject* model) { setModel(qobject_cast<AppModel*>(model)); }

void ShareSheetState::setModel(AppModel* model) {
    if (model_ == model) return;
    const bool was = signedIn();
    disconnect(watched_);
    model_ = model;
    if (model) watched_ = connect(model, &AppModel::accountChanged, this, &ShareSheetState::signedInChanged);
    emit modelChanged();
    if (was != signedIn()) emit signedInChanged();
}

QVariant ShareSheetState::targetValue() const { return target_ ? QVariant::fromValue(*target_) : QVariant(); }

void ShareSheetState::setTargetValue(const QVariant& value) {
    if (!value.isValid() || value.isNull() || !value.canConvert<ShareTarget>()) return setTarget(std::nullopt);
    setTarget(value.value<ShareTarget>());
}

void ShareSheetState::setTarget(std::optional<ShareTarget> target) {
    if (target_ == target) return;
    target_ = std::move(target);
    emit targetChanged();
}

bool ShareSheetState::signedIn() const { return model_ && model_->account().has_value(); }

QString ShareSheetState::explained(const AppError& error) const {
    return model_ ? model_->accountModel().explain(error) : Account::explain(error, nullptr);
}

// ---- the share-link sheet ----

ShareLinkSheetModel::ShareLinkSheetModel(QObject* parent) : ShareSheetState(parent) {}

QString ShareLinkSheetModel::title() const {
    return tr("Share “%1”").arg(target_ ? target_->name() : QString());
}

QString ShareLinkSheetModel::description() const {
    if (!target_) return {};
    if (const auto* f = target_->sharedFile())
        return tr("Makes a link to a copy of this file (%1). The copy is encrypted on this device and deleted when "
                  "the link stops working.")
            .arg(ByteCount::format(f->file.size));
    return tr("Makes a link to this item's name, username, password, website and note. It doesn't change when you "
              "edit the item later.");
}

QString ShareLinkSheetModel::madeText() const {
    return isFile() ? tr("Anyone with this link can download the file until it runs out. Send it through a channel "
                         "you trust.")
                    : tr("Anyone with this link can see the item until it runs out. Send it through a channel you "
                         "trust.");
}

bool ShareLinkSheetModel::tooLarge() const {
    const auto* f = target_ ? target_->sharedFile() : nullptr;
    return f && f->file.size > largest_file;
}

QVariantList ShareLinkSheetModel::hourChoices() {
    return {choice(tr("%n hours", nullptr, 1), 1), choice(tr("%n days", nullptr, 1), 24),
            choice(tr("%n days", nullptr, 7), 168), choice(tr("%n days", nullptr, 30), 720)};
}

QVariantList ShareLinkSheetModel::viewChoices() {
    return {choice(tr("Once"), 1), choice(tr("%n times", nullptr, 5), 5), choice(tr("%n times", nullptr, 20), 20)};
}

void ShareLinkSheetModel::setHours(int hours) {
    if (hours_ == hours) return;
    hours_ = hours;
    emit hoursChanged();
}

void ShareLinkSheetModel::setViews(int views) {
    if (views_ == views) return;
    views_ = views;
    emit viewsChanged();
}

void ShareLinkSheetModel::setPassword(QString password) {
    if (password_ == password) return;
    password_ = std::move(password);
    emit passwordChanged();
}

QString ShareLinkSheetModel::buttonText() const {
    return busy_ && isFile() ? tr("Encrypting and Uploading…") : tr("Create Link");
}

void ShareLinkSheetModel::setBusy(bool busy) {
    if (busy_ == busy) return;
    busy_ = busy;
    emit busyChanged();
}

void ShareLinkSheetModel::setProblem(std::optional<QString> problem) {
    if (problem_ == problem) return;
    problem_ = std::move(problem);
    emit problemChanged();
}

void ShareLinkSheetModel::create() {
    if (busy_ || !target_ || !signedIn() || tooLarge()) return;
    setProblem(std::nullopt);
    // The core trims the password and drops a blank one.
    if (!password_.isEmpty() && password_.trimmed().isEmpty()) {
        setProblem(tr("A password can't be only spaces. Leave it empty for no password."));
        return;
    }
    QJsonObject params{{"views", views_}, {"expires_hours", hours_}};
    if (!password_.isEmpty()) params.insert(key("password"), password_);
    QString method;
    if (const auto* f = target_->sharedFile()) {
        params.insert(key("bucket"), f->bucket);
        params.insert(key("file"), f->file.id);
        method = QStringLiteral("link_create_file");
    } else {
        const Entry& e = *target_->entry();
        params.insert(key("vault"), e.vault().id);
        params.insert(key("name"), json::text(e.raw(), key("name")));
        method = QStringLiteral("link_create");
    }
    setBusy(true);
    send(std::move(method), std::move(params));
}

QCoro::Task<> ShareLinkSheetModel::send(QString method, QJsonObject params) {
    QPointer self(this);
    const auto reply = co_await Core::call(std::move(method), std::move(params));
    if (!self) co_return;
    if (reply) {
        auto url = json::maybe_text(reply->toObject(), key("url"));
        if (link_ != url) {
            link_ = std::move(url);
            emit linkChanged();
        }
    } else {
        setProblem(explained(reply.error()));
    }
    setBusy(false);
}

void ShareLinkSheetModel::copy() {
    if (!link_ || !model_) return;
    model_->clipboard().copy(*link_);
    if (copied_) return;
    copied_ = true;
    emit copiedChanged();
}

// ---- a link record ----

ShareLinkRecord ShareLinkRecord::from(const QJsonObject& o) {
    ShareLinkRecord r;
    r.id = json::text(o, key("id"));
    if (const QJsonValue gone = o.value(key("gone")); gone.isBool()) r.gone = gone.toBool();
    r.views = countOf(o, "views");
    r.maxViews = countOf(o, "max_views");
    r.createdAt = timeOf(o, "created_at");
    r.expiresAt = timeOf(o, "expires_at");
    r.lastViewedAt = timeOf(o, "last_viewed_at");
    r.url = json::maybe_text(o, key("url"));
    r.hasPassword = o.value(key("has_password")) == QJsonValue(true);
    return r;
}

// ---- the sharing history sheet ----

SharingHistorySheetModel::SharingHistorySheetModel(QObject* parent) : ShareSheetState(parent) {}

QString SharingHistorySheetModel::description() const {
    return tr("Links to “%1” you made on any device. Ended links stay here for 30 days.")
        .arg(target_ ? target_->name() : QString());
}

QString SharingHistorySheetModel::revokeMessage() const {
    return target_ && target_->isFile() ? tr("Nobody will be able to open it any more, and its copy of the file is "
                                             "deleted.")
                                        : tr("Nobody will be able to open it any more.");
}

void SharingHistorySheetModel::setRevokingValue(const QVariant& value) {
    setRevoking(value.isValid() && !value.isNull() ? std::optional(value.toString()) : std::nullopt);
}

void SharingHistorySheetModel::setRevoking(std::optional<QString> id) {
    if (revoking_ == id) return;
    revoking_ = std::move(id);
    emit revokingChanged();
}

void SharingHistorySheetModel::setSharing(bool on) {
    if (sharing_ == on) return;
    sharing_ = on;
    emit sharingChanged();
    if (!on) load();
}

void SharingHistorySheetModel::appeared() { load(); }

void SharingHistorySheetModel::confirmRevoke() {
    if (revoking_) revoke(*revoking_);
}

void SharingHistorySheetModel::copy(const QString& id) {
    for (const QJsonObject& record : links_) {
        const ShareLinkRecord r = ShareLinkRecord::from(record);
        if (r.id != id || r.gone || !r.url) continue;
        if (model_) model_->clipboard().copy(*r.url);
        if (copied_ != id) {
            copied_ = id;
            emit copiedChanged();
        }
        return;
    }
}

QVariantMap SharingHistorySheetModel::row(const QJsonObject& record) const {
    const ShareLinkRecord r = ShareLinkRecord::from(record);
    auto shown = [](const QString& pattern, const std::optional<QDateTime>& time) {
        return time ? pattern.arg(DateStyles::abbreviatedDateTime(*time)) : QString();
    };
    QString stops;
    if (r.expiresAt) {
        if (r.gone) {
            const QDateTime now = model_ ? model_->clock().wall() : QDateTime::currentDateTimeUtc();
            stops = shown(tr("Stopped working %1"), std::min(*r.expiresAt, now));
        } else {
            stops = shown(tr("Stops working %1"), r.expiresAt);
        }
    }
    return {{"id", r.id},
            {"ended", r.gone},
            {"status", r.gone ? tr("Ended") : tr("Active")},
            {"hasPassword", r.hasPassword},
            {"opened", tr("Opened %1 of %2 times").arg(r.views).arg(r.maxViews)},
            {"made", shown(tr("Made %1"), r.createdAt)},
            {"stops", stops},
            {"lastOpened", shown(tr("Last opened %1"), r.lastViewedAt)},
            {"url", r.url ? QVariant(*r.url) : QVariant()},
            {"copyable", !r.gone && r.url.has_value()}};
}

void SharingHistorySheetModel::setLinks(QList<QJsonObject> links) {
    links_ = std::move(links);
    QVariantList rows;
    for (const QJsonObject& record : links_) rows << row(record);
    rows_ = std::move(rows);
    emit rowsChanged();
}

void SharingHistorySheetModel::setLoaded() {
    if (loaded_) return;
    loaded_ = true;
    emit loadedChanged();
}

void SharingHistorySheetModel::setProblem(std::optional<QString> problem) {
    if (problem_ == problem) return;
    problem_ = std::move(problem);
    emit problemChanged();
}

QCoro::Task<> SharingHistorySheetModel::load() {
    if (!signedIn() || !target_) co_return;
    QPointer self(this);
    const quint64 generation = loads_.next();
    const auto reply = co_await Core::call(QStringLiteral("link_list"));
    if (!self || !loads_.current(generation)) co_return;
    if (reply) {
        QList<QJsonObject> kept;
        for (const QJsonObject& record : json::objects(*reply))
            if (target_->matches(record)) kept << record;
        setLinks(std::move(kept));
        setProblem(std::nullopt);
    } else {
        setProblem(explained(reply.error()));
    }
    setLoaded();
}

QCoro::Task<> SharingHistorySheetModel::revoke(QString id) {
    QPointer self(this);
    QJsonObject params;
    params.insert(key("id"), id);
    const auto revoked = co_await Core::call(QStringLiteral("link_revoke"), std::move(params));
    if (!self) co_return;
    if (!revoked) {
        setProblem(explained(revoked.error()));
        co_return;
    }
    co_await load();
}

}  // namespace tb::app

/*
 * Backs the recovery section of the settings and the sheet with a new code. Making a code and
 * showing the set-up sheet first go through present(), which asks for the vault key as proof that
 * the person is there. makeCode() then puts the core's answer in newKit_, from which copy() and
 * saveKit() work until done() clears it. Operations that wait check that this object still exists
 * before touching its state.
 */
#include "recovery_settings.hpp"

#include <QUrlQuery>
#include <algorithm>

#include "account.hpp"
#include "app_model.hpp"
#include "clipboard.hpp"
#include "core.hpp"
#include "emergency_kit.hpp"
#include "notify.hpp"
#include "tasks.hpp"
#include "url_opener.hpp"
#include "vault_key.hpp"

#ifndef TB_SITE_NAME
#define TB_SITE_NAME ""
#endif

namespace tb::app {
RecoverySettingsModel::RecoverySettingsModel(QObject* parent) : QObject(parent) {}

QObject* RecoverySettingsModel::modelObject() const { return model_; }

void RecoverySettingsModel::setModel(QObject* model) {
    auto* next = qobject_cast<AppModel*>(model);
    if (next == model_) return;
    model_ = next;
    emit modelChanged();
}

void RecoverySettingsModel::setAsking(bool asking) {
    assign(asking_, asking, this, &RecoverySettingsModel::askingChanged);
}

void RecoverySettingsModel::setSettingUp(bool settingUp) {
    assign(settingUp_, settingUp, this, &RecoverySettingsModel::settingUpChanged);
}

void RecoverySettingsModel::setKit(std::optional<RecoveryKit> kit) {
    // The flags are reset before the kit is swapped, so the sheet never shows a new code as
    // already copied or being saved.
    assign(copied_, false, this, &RecoverySettingsModel::copiedChanged);
    assign(saving_, false, this, &RecoverySettingsModel::savingChanged);
    newKit_ = std::move(kit);
    emit kitChanged();
}

QUrl RecoverySettingsModel::passkeysPage() {
    QUrl page = Account::site();
    QString path = page.path();
    // Keeps any path the site has and joins with a single slash: /base gives /base/app/settings
    // and an empty path gives /app/settings, both with pane=security as the query.
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    page.setPath(path + QStringLiteral("app/settings"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("pane"), QStringLiteral("security"));
    page.setQuery(query);
    return page;
}

QString RecoverySettingsModel::siteName() {
    const QString set = QStringLiteral(TB_SITE_NAME);
    return set.isEmpty() ? Account::site().host() : set;
}

QString RecoverySettingsModel::passkeysTitle() {
    //: %1 is the name of the service's web site.
    return tr("Manage on %1").arg(siteName());
}

void RecoverySettingsModel::replace() {
    // The confirmation closes before the presence check starts.
    setAsking(false);
    spawn(this, [this] { makeCode(); });
}

void RecoverySettingsModel::showSetUp() {
    spawn(this, [this] { setUp(); });
}

void RecoverySettingsModel::openPasskeys() { UrlOpener::current().openUrl(passkeysPage()); }

void RecoverySettingsModel::copy() {
    // Without a kit or a model nothing is copied, and copied_ stays as it was.
    if (!newKit_ || !model_) return;
    model_->clipboard().copy(newKit_->code);
    assign(copied_, true, this, &RecoverySettingsModel::copiedChanged);
}

void RecoverySettingsModel::save() {
    spawn(this, [this] { saveKit(); });
}

void RecoverySettingsModel::done() {
    // With no kit shown this does nothing, so closing twice sends no second kitChanged.
    if (newKit_) setKit(std::nullopt);
}

QCoro::Task<bool> RecoverySettingsModel::present(QString reason) {
    QPointer model = model_;
    // A missing model counts as a failed check, so the caller goes no further.
    if (!model) co_return false;
    std::optional<QString> key = co_await model->vaultKey().unlock(std::move(reason));
    if (!key) co_return false;
    // Only the check counted: the key itself goes at once.
    std::fill(key->begin(), key->end(), QChar());
    key.reset();
    co_return true;
}

QCoro::Task<> RecoverySettingsModel::makeCode() {
    QPointer self(this);
    if (making_) co_return;
    const bool here = co_await present(tr("make a new recovery code"));
    // making_ is raised only after the presence check, so two calls can wait there together. The
    // first to pass raises it and the other stops here.
    if (!self || !here || making_) co_return;
    QPointer model = model_;
    if (!model) co_return;
    assign(making_, true, this, &RecoverySettingsModel::makingChanged);
    QString method = QStringLiteral("recovery_code_new");
    const auto made = co_await Core::call(std::move(method));
    if (!self) co_return;
    if (made)
        setKit(RecoveryKit(made->toObject()));
    else if (model)
        model->setError(model->accountModel().explain(made.error()));
    // Lowered on success and on failure alike; a failed attempt leaves the kit shown before as it
    // was.
    assign(making_, false, this, &RecoverySettingsModel::makingChanged);
}

QCoro::Task<> RecoverySettingsModel::setUp() {
    QPointer self(this);
    const bool here = co_await present(tr("set up another device"));
    if (self && here) setSettingUp(true);
}

QCoro::Task<> RecoverySettingsModel::saveKit() {
    QPointer self(this);
    if (!newKit_ || saving_) co_return;
    // A copy, because done() or a new code can replace newKit_ while the offer is open.
    const RecoveryKit kit = *newKit_;
    const std::optional<QString> account = model_ ? model_->account() : std::nullopt;
    assign(saving_, true, this, &RecoverySettingsModel::savingChanged);
    co_await EmergencyKit::current().offer(kit, account);
    if (self) assign(saving_, false, this, &RecoverySettingsModel::savingChanged);
}

}  // namespace tb::app

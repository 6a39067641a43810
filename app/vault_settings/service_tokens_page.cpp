/*
 * Backs the page where service tokens are listed, created and revoked, turning the tokens held by
 * a VaultDeveloper into display rows. Requests go out through the developer, and its tokensChanged
 * signal brings results back through updateRows, so the page doesn't edit the list itself.
 * Creation runs through create, submit and done: busy_ goes up before the task starts, the trimmed
 * name and lifetime are sent, and a returned token closes the sheet and is shown after a pause.
 * The model and developer may go away at any time, so they are held by QPointer.
 */
#include "service_tokens_page.hpp"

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
namespace {

QString day(const QDateTime& time) { return DateStyles::abbreviatedDate(DateStyles::localDay(time)); }

}  // namespace

ServiceTokensPage::ServiceTokensPage(QObject* parent) : QObject(parent) {}

QObject* ServiceTokensPage::modelObject() const { return model_; }

void ServiceTokensPage::setModel(QObject* model) {
    // An object of another type casts to null, which clears the model.
    auto* next = qobject_cast<AppModel*>(model);
    if (next == model_) return;
    model_ = next;
    emit modelChanged();
    // The model's clock decides what counts as expired, so the rows are judged again.
    updateRows();
}

void ServiceTokensPage::setDeveloper(VaultDeveloper* developer) {
    if (developer == developer_) return;
    // Otherwise the old developer's changes would still rebuild this page's rows. On the first
    // call tokens_ is empty and this does nothing.
    disconnect(tokens_);
    developer_ = developer;
    if (developer_) tokens_ = connect(developer_, &VaultDeveloper::tokensChanged, this, &ServiceTokensPage::updateRows);
    emit developerChanged();
    updateRows();
}

// Strictly before: a token expiring exactly at now is not yet expired, and one without an expiry
// never is.
bool ServiceTokensPage::expired(const ServiceToken& token, const QDateTime& now) {
    return token.expiresAt && *token.expiresAt < now;
}

QString ServiceTokensPage::statusLine(const ServiceToken& token, const QDateTime& now) {
    //: %1 is the day the token was last used, as in "Jan 5, 2026".
    QString line = token.lastUsedAt ? tr("Last used %1").arg(day(*token.lastUsedAt)) : tr("Never used");
    if (token.expiresAt)
        line += QStringLiteral(" · ") + (expired(token, now) ? tr("Expired") :
                                                              //: %1 is the day the token expires.
                                                              tr("Expires %1").arg(day(*token.expiresAt)));
    return line;
}

void ServiceTokensPage::updateRows() {
    QVariantList rows;
    if (developer_) {
        // Read once, so the rows of one rebuild are judged against the same instant.
        const QDateTime now = (model_ ? model_->clock() : Clock::system()).wall();
        for (const ServiceToken& t : developer_->tokens())
            rows.append(QVariantMap{{QStringLiteral("id"), t.id},
                                    {QStringLiteral("name"), t.name},
                                    {QStringLiteral("status"), statusLine(t, now)},
                                    {QStringLiteral("expired"), expired(t, now)}});
    }
    assign(rows_, std::move(rows), this, &ServiceTokensPage::rowsChanged);
}

void ServiceTokensPage::setCreating(bool creating) {
    if (creating == creating_) return;
    // Reset before creating_ flips, so a view reacting to creatingChanged finds fresh fields.
    // Closing leaves them as they are.
    if (creating) {
        setName(QString());
        setDays(0);
    }
    creating_ = creating;
    emit creatingChanged();
}

QVariant ServiceTokensPage::revokingValue() const {
    // Wraps nullptr because QML would see an empty QVariant as undefined, not null.
    return revoking_ ? QVariant::fromValue(*revoking_) : QVariant::fromValue(nullptr);
}

void ServiceTokensPage::setRevokingValue(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<ServiceToken>())
        setRevoking(value.value<ServiceToken>());
    else
        setRevoking(std::nullopt);
}

void ServiceTokensPage::setRevoking(std::optional<ServiceToken> token) {
    assign(revoking_, std::move(token), this, &ServiceTokensPage::revokingChanged);
}

QString ServiceTokensPage::revokeTitle() const {
    if (!revoking_) return {};
    //: %1 is the token's name.
    return tr("Revoke “%1”?").arg(revoking_->name);
}

void ServiceTokensPage::setName(const QString& name) {
    // Has to be read before assign changes name_. From "a" to "ab" the answer stays true and no
    // signal follows; from "a" to blanks it flips.
    const bool could = canSubmit();
    if (!assign(name_, name, this, &ServiceTokensPage::nameChanged)) return;
    if (could != canSubmit()) emit canSubmitChanged();
}

void ServiceTokensPage::setDays(int days) { assign(days_, days, this, &ServiceTokensPage::daysChanged); }

void ServiceTokensPage::setBusy(bool busy) {
    const bool could = canSubmit();
    if (!assign(busy_, busy, this, &ServiceTokensPage::busyChanged)) return;
    if (could != canSubmit()) emit canSubmitChanged();
}

bool ServiceTokensPage::canSubmit() const { return !busy_ && !text::trimBlank(name_).isEmpty(); }

// The days are meant for setDays; 0 works as "Never" because submit passes on only lifetimes of 1
// or more.
QVariantList ServiceTokensPage::lifetimes() {
    const auto choice = [](const QString& name, int days) {
        return QVariantMap{{QStringLiteral("name"), name}, {QStringLiteral("days"), days}};
    };
    return {choice(tr("Never"), 0), choice(tr("After 30 days"), 30), choice(tr("After 90 days"), 90),
            choice(tr("After a year"), 365)};
}

void ServiceTokensPage::appear() {
    QPointer developer = developer_;
    if (developer) spawn(developer, [developer] { developer->loadTokens(); });
}

void ServiceTokensPage::sheetAppeared() {
    if (developer_ && developer_->hasProblem()) developer_->clearProblem();
}

// Looks in the developer's current list, so an id that has since gone opens nothing. The token is
// copied into revoking_ and outlives a reload of that list.
void ServiceTokensPage::askRevoke(const QString& id) {
    if (!developer_) return;
    const auto& tokens = developer_->tokens();
    const auto found = std::find_if(tokens.begin(), tokens.end(), [&](const ServiceToken& t) { return t.id == id; });
    if (found != tokens.end()) setRevoking(*found);
}

void ServiceTokensPage::confirmRevoke() {
    QPointer developer = developer_;
    if (!developer || !revoking_) return;
    // The task carries its own copy, so clearing revoking_ as the dialog closes can't change which
    // token is revoked.
    spawn(developer, [developer, token = *revoking_] { developer->revoke(token); });
}

void ServiceTokensPage::create() {
    if (busy_) return;
    // Raised before the task is spawned, so a second call returns early instead of sending another
    // request.
    setBusy(true);
    spawn(this, [this] { submit(); });
}

QCoro::Task<> ServiceTokensPage::submit() {
    QPointer self(this);
    QPointer developer = developer_;
    if (!developer) {
        setBusy(false);
        co_return;
    }
    QString name = text::trimBlank(name_);
    // 30 goes out as 30; 0 becomes no value, and createToken then leaves the expiry out of the
    // request.
    std::optional<int> days = days_ >= 1 ? std::optional<int>(days_) : std::nullopt;
    const std::optional<QString> token = co_await developer->createToken(std::move(name), days);
    if (!self) co_return;
    // Not awaited: done closes the sheet at once and sits out the pause by itself, while busy_
    // drops right away. Without a token the sheet stays open with its fields intact.
    if (token) done(*token);
    setBusy(false);
}

QCoro::Task<> ServiceTokensPage::done(QString token) {
    return ShownOnce::handOff(this, model_, std::move(token), [this] { setCreating(false); },
                              [this](QString made) { setShown(std::move(made)); });
}

void ServiceTokensPage::copyShown() { shown_.copy(model_.data()); }

void ServiceTokensPage::forgetShown() { setShown(std::nullopt); }

void ServiceTokensPage::setShown(std::optional<QString> shown) {
    // The signal is emitted inside set, once the new value is in place, so slots read the new
    // state. An equal value emits nothing.
    shown_.set(std::move(shown), [this] { emit shownChanged(); });
}

}  // namespace tb::app

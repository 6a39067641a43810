/*
 * Presents the emergency contacts of the signed-in account: those who may ask for this user's
 * items and those whose items this user may ask for. Both lists come from one JSON reply, kept
 * whole in list_, and are turned into rows for QML on demand. A row carries its raw JSON, so it
 * can be handed back to name the contact to act on. act() sends a command and then reloads the
 * list; replies to loads begun before an account change are dropped by epoch. The add sheet sends
 * its own command and reloads through its tab.
 */
#include "emergency_access.hpp"

#include <QJsonArray>
#include <QVariantMap>
#include <cmath>

#include "account.hpp"
#include "app_error.hpp"
#include "app_model.hpp"
#include "clock.hpp"
#include "core.hpp"
#include "dates.hpp"
#include "emergency_vault.hpp"
#include "invite_language.hpp"
#include "json.hpp"
#include "tasks.hpp"
#include "text.hpp"
#include "window_calls.hpp"

namespace tb::app {
namespace {

using json::key;

// A whole number, or none for any other value.
std::optional<int> integer(const QJsonValue& v) {
    // 3.0 gives 3, while 3.5, a string holding 3 and NaN give none. The bound is needed because
    // converting a double outside the range of int has no defined result.
    if (!v.isDouble()) return std::nullopt;
    const double d = v.toDouble();
    if (d != std::floor(d) || std::abs(d) > 2147483647.0) return std::nullopt;
    return int(d);
}

using Tab = EmergencyAccessViewModel;

}  // namespace

QString EmergencyContact::id() const { return json::text(raw, key("id")); }

// The other party's address sits under a different key in each list, and mine says which list the
// entry is from.
QString EmergencyContact::name() const { return json::text(raw, key(mine ? "email" : "grantor_email")); }

QString EmergencyContact::status() const { return json::text(raw, key("status")); }

// Any other status, ready among them, falls through to the waiting period; a wait_days that is
// missing or no whole number reads as 0. Tab::tr puts the strings in the view model's translation
// context.
QString EmergencyContact::statusText() const {
    const QString s = status();
    if (s == u"invited") return Tab::tr("No Tambrel account yet");
    if (s == u"waiting") return Tab::tr("Asked for access");
    if (s == u"granted") return Tab::tr("Access granted");
    //: %1 is a number of days.
    return Tab::tr("%1-day wait").arg(integer(raw.value(key("wait_days"))).value_or(0));
}

bool EmergencyContact::hasIdentity() const {
    const QJsonValue flag = raw.value(key("has_identity"));
    // A boolean flag decides alone, even when false; without one, an identity that is not null or
    // a non-empty safety number is enough.
    if (flag.isBool()) return flag.toBool();
    const QJsonValue identity = raw.value(key("identity"));
    if (!identity.isUndefined() && !identity.isNull()) return true;
    return !safetyNumber().isEmpty();
}

bool EmergencyContact::sealed() const { return raw.value(key("sealed")) == QJsonValue(true); }

QString EmergencyContact::safetyNumber() const { return json::text(raw, key("safety_number")); }

// Only an explicit false makes a contact unconfirmed here, so an entry without the field passes as
// confirmed; a changed identity overrides even a true.
bool EmergencyContact::unconfirmed() const {
    return raw.value(key("confirmed")) == QJsonValue(false) || identityChanged();
}

bool EmergencyContact::identityChanged() const { return raw.value(key("identity_changed")) == QJsonValue(true); }

// The tests run in order: a ready contact without an identity gets the sign-up text before its
// seal is looked at. Waiting and granted contacts get no note, nor do ready ones whose number is
// still to be confirmed.
std::optional<QString> EmergencyContact::note() const {
    const QString s = status();
    if (s == u"invited" || (s == u"ready" && !hasIdentity()))
        return Tab::tr("Waiting for them to sign up with this address and open Tambrel. Until then they can't ask "
                       "for access.");
    // A kit waits for the owner's confirmation of the number, not a sync.
    if (s != u"ready" || unconfirmed()) return std::nullopt;
    if (!sealed()) return Tab::tr("Your key goes to them the next time this device syncs.");
    return Tab::tr("Ready. They can ask for access when they need it.");
}

std::optional<QString> EmergencyContact::approvesAt() const {
    auto at = date(raw.value(key("approves_at")));
    if (!at) return std::nullopt;
    return DateStyles::abbreviatedDateTime(*at);
}

std::optional<QString> EmergencyContact::lastActive(const QDateTime& now) const {
    auto at = date(raw.value(key("grantor_last_active")));
    if (!at) return std::nullopt;
    return DateStyles::relative(*at, now);
}

std::optional<QDateTime> EmergencyContact::date(const QJsonValue& value) {
    if (!value.isString()) return std::nullopt;
    return Dates::parse(value.toString());
}

EmergencyAccessViewModel::EmergencyAccessViewModel(QObject* parent) : QObject(parent) {}

QObject* EmergencyAccessViewModel::modelObject() const { return model_; }

void EmergencyAccessViewModel::setModelObject(QObject* model) { setModel(qobject_cast<AppModel*>(model)); }

void EmergencyAccessViewModel::setModel(AppModel* model) {
    if (model_ == model) return;
    // Without this, account changes of the replaced model would still reach this tab.
    for (const auto& c : watched_) disconnect(c);
    watched_.clear();
    model_ = model;
    if (model) watched_ << connect(model, &AppModel::accountChanged, this, &Tab::accountChanged);
    emit modelChanged();
    if (shown_) accountChanged();
}

bool EmergencyAccessViewModel::signedIn() const { return model_ && model_->account().has_value(); }

void EmergencyAccessViewModel::accountChanged() {
    // Loads of the earlier account write nothing more.
    ++epoch_;
    emit modelChanged();
    if (shown_) spawn(this, [this] { load(); });
}

void EmergencyAccessViewModel::appear() {
    if (shown_) return;
    shown_ = true;
    load();
}

void EmergencyAccessViewModel::startLoad() {
    spawn(this, [this] { load(); });
}

void EmergencyAccessViewModel::setLoading(bool loading) {
    if (loading_ == loading) return;
    // firstLoad() is taken before and after the write, and listChanged goes out only if its answer
    // turned, since a change of loading can alter it without touching the list.
    const bool first = firstLoad();
    loading_ = loading;
    emit loadingChanged();
    if (first != firstLoad()) emit listChanged();
}

void EmergencyAccessViewModel::setList(QJsonObject list) {
    list_ = std::move(list);
    emit listChanged();
}

void EmergencyAccessViewModel::setProblem(std::optional<QString> problem) {
    if (problem_ == problem) return;
    problem_ = std::move(problem);
    emit problemChanged();
}

void EmergencyAccessViewModel::setAdding(bool on) {
    if (adding_ == on) return;
    adding_ = on;
    emit addingChanged();
}

QString EmergencyAccessViewModel::explain(const AppError& error) const {
    return model_ ? model_->accountModel().explain(error) : Account::explain(error, nullptr);
}

QCoro::Task<> EmergencyAccessViewModel::load() {
    QPointer self(this);
    if (!model_ || !model_->account()) co_return;
    const QString account = *model_->account();
    // Loads of one account may overlap; the last to end decides.
    const quint64 epoch = epoch_;
    setLoading(true);
    // Marked before the call so that overlapping loads ask for the number once. The call is not
    // awaited: the list need not wait for it, and its failure leaves the list alone.
    if (numberFor_ != account) {
        numberFor_ = account;
        askOwnNumber(account);
    }
    const auto reply = co_await Core::call(QStringLiteral("emergency_list"), QJsonObject{});
    // The tab may be destroyed during the wait, so self is tested before epoch_ is read. A reply
    // whose epoch has passed must not put one account's contacts on another's page.
    if (!self || epoch != epoch_) co_return;
    // A reply that is no object empties the list and clears the problem; an error keeps the old
    // list and sets only the problem.
    if (reply) {
        setList(reply->isObject() ? reply->toObject() : QJsonObject{});
        setProblem(std::nullopt);
    } else {
        setProblem(explain(reply.error()));
    }
    setLoading(false);
}

// The account is taken by value because this coroutine can outlive the load() that started it, and
// a reference into that frame would dangle.
QCoro::Task<> EmergencyAccessViewModel::askOwnNumber(QString account) {
    QPointer self(this);
    const auto reply = co_await Core::call(QStringLiteral("identity"));
    if (!self || numberFor_ != account) co_return;
    const QString number = reply ? json::text(reply->toObject(), key("safety_number")) : QString();
    // Asked again by the next load when it failed.
    if (!reply) numberFor_.reset();
    if (number == ownNumber_) co_return;
    ownNumber_ = number;
    emit ownSafetyNumberChanged();
}

// Works through a guarded tab pointer, so the command and its reload finish even if the tab is
// destroyed. The command and the contact are held by value because they must last across the
// waits.
QCoro::Task<> EmergencyAccessViewModel::act(QPointer<EmergencyAccessViewModel> tab, QString command,
                                            EmergencyContact contact) {
    QJsonObject args{{QStringLiteral("id"), contact.id()}};
    // Sends the number held in the row that was acted on, not one from a list reloaded since, so
    // it is the number that row showed.
    if (command == u"emergency_confirm") args.insert(QStringLiteral("safety_number"), contact.safetyNumber());
    const auto sent = co_await Core::call(std::move(command), std::move(args));
    // The reload runs even when the tab is gone: it also seals kits.
    if (!tab) {
        co_await Core::call(QStringLiteral("emergency_list"), QJsonObject{});
        co_return;
    }
    co_await tab->load();
    // Must follow the reload: a successful load clears the problem, so the command's error would
    // vanish if set earlier. It also replaces an error that the load itself left.
    if (tab && !sent) tab->setProblem(tab->explain(sent.error()));
}

void EmergencyAccessViewModel::open(const EmergencyContact& contact) {
    const QString grant = contact.id();
    // The window is given only the id, so the target is stored under it first.
    EmergencyVault::targets().insert(grant, EmergencyTarget{grant, json::text(contact.raw, key("grantor_email"))});
    MainWindow::openEmergency(grant);
}

// Takes the maps made by rowOf(), trustedRows() and trustedByRows(). Anything without raw, an
// empty QVariant included, gives none; a missing mine reads as false.
std::optional<EmergencyContact> EmergencyAccessViewModel::contactOf(const QVariant& row) {
    const QVariantMap map = row.toMap();
    if (!map.contains(QStringLiteral("raw"))) return std::nullopt;
    return EmergencyContact{QJsonObject::fromVariantMap(map.value(QStringLiteral("raw")).toMap()),
                            map.value(QStringLiteral("mine")).toBool()};
}

void EmergencyAccessViewModel::startAct(const QString& command, const QVariant& row) {
    if (auto contact = contactOf(row)) act(this, command, std::move(*contact));
}

void EmergencyAccessViewModel::openVault(const QVariant& row) {
    if (auto contact = contactOf(row)) open(*contact);
}

QVariant EmergencyAccessViewModel::rowOf(const std::optional<EmergencyContact>& contact) {
    if (!contact) return {};
    return QVariantMap{{QStringLiteral("raw"), contact->raw.toVariantMap()}, {QStringLiteral("mine"), contact->mine}};
}

// A value without a contact clears the slot. Clearing an empty slot reports no change, while
// setting a contact reports one even if it equals the old.
bool EmergencyAccessViewModel::hold(std::optional<EmergencyContact>& slot, const QVariant& row) {
    auto contact = contactOf(row);
    if (!contact && !slot) return false;
    slot = std::move(contact);
    return true;
}

QVariant EmergencyAccessViewModel::removingValue() const { return rowOf(removing_); }

void EmergencyAccessViewModel::setRemovingValue(const QVariant& value) {
    if (hold(removing_, value)) emit removingChanged();
}

QString EmergencyAccessViewModel::removeTitle() const {
    //: %1 is an e-mail address.
    return removing_ ? tr("Remove %1?").arg(removing_->name()) : QString();
}

QString EmergencyAccessViewModel::removeMessage() const {
    if (!removing_) return {};
    return removing_->mine ? tr("They can no longer ask to see your items.")
                           : tr("You can no longer ask to see their items.");
}

void EmergencyAccessViewModel::startRemove() {
    // act() gets a copy, so clearing the slot while the command runs does not disturb it.
    if (removing_) act(this, QStringLiteral("emergency_remove"), *removing_);
}

QVariant EmergencyAccessViewModel::confirmingValue() const { return rowOf(confirming_); }

void EmergencyAccessViewModel::setConfirmingValue(const QVariant& value) {
    if (hold(confirming_, value)) emit confirmingChanged();
}

QString EmergencyAccessViewModel::confirmTitle() const {
    //: %1 is an e-mail address.
    return confirming_ ? tr("Confirm %1?").arg(confirming_->name()) : QString();
}

QString EmergencyAccessViewModel::confirmMessage() const {
    //: %1 is an e-mail address.
    return confirming_ ? tr("Only confirm if %1 reads you the same number.").arg(confirming_->name()) : QString();
}

void EmergencyAccessViewModel::startConfirm() {
    if (confirming_) act(this, QStringLiteral("emergency_confirm"), *confirming_);
}

QList<EmergencyContact> EmergencyAccessViewModel::trusted() const {
    QList<EmergencyContact> out;
    for (const QJsonObject& c : json::objects(list_.value(key("trusted")))) out << EmergencyContact{c, true};
    return out;
}

QList<EmergencyContact> EmergencyAccessViewModel::trustedBy() const {
    QList<EmergencyContact> out;
    for (const QJsonObject& c : json::objects(list_.value(key("trusted_by")))) out << EmergencyContact{c, false};
    return out;
}

QList<int> EmergencyAccessViewModel::waitChoices() const {
    const QJsonValue days = list_.value(key("wait_days"));
    if (days.isArray()) {
        QList<int> out;
        for (const QJsonValue& d : days.toArray()) {
            auto n = integer(d);
            // One bad entry drops the whole reply: 1, 2.5, 7 gives the defaults, not 1 and 7. An
            // empty array is kept as no choices.
            if (!n) return {1, 2, 3, 7, 14, 30};
            out << *n;
        }
        return out;
    }
    return {1, 2, 3, 7, 14, 30};
}

QVariantList EmergencyAccessViewModel::waitChoiceList() const {
    QVariantList out;
    for (int d : waitChoices()) out << d;
    return out;
}

bool EmergencyAccessViewModel::full() const {
    // With no usable max_contacts the limit is 5, so four contacts leave room and the fifth fills
    // the list.
    return trusted().size() >= integer(list_.value(key("max_contacts"))).value_or(5);
}

int EmergencyAccessViewModel::initialWait() const {
    return integer(list_.value(key("default_wait_days"))).value_or(7);
}

QVariantList EmergencyAccessViewModel::trustedRows() const {
    QVariantList out;
    for (const EmergencyContact& c : trusted()) {
        const QString status = c.status();
        const bool changed = c.identityChanged();
        // raw and mine let QML hand the row back to contactOf(); the other entries are for
        // display. askConfirm needs an identity and a number besides the missing confirmation, for
        // without a number there is nothing to compare.
        QVariantMap row{{QStringLiteral("raw"), c.raw.toVariantMap()},
                        {QStringLiteral("mine"), true},
                        {QStringLiteral("email"), c.name()},
                        {QStringLiteral("status"), c.statusText()},
                        {QStringLiteral("note"), c.note().value_or(QString())},
                        {QStringLiteral("waiting"), status == u"waiting"},
                        {QStringLiteral("granted"), status == u"granted"},
                        {QStringLiteral("safetyNumber"), c.safetyNumber()},
                        {QStringLiteral("askConfirm"), c.unconfirmed() && c.hasIdentity() && !c.safetyNumber().isEmpty()},
                        {QStringLiteral("changedText"),
                         //: %1 is an e-mail address.
                         changed ? tr("%1's account key changed. Their kit is on hold until you confirm the new "
                                      "number.")
                                       .arg(c.name())
                                 : QString()}};
        if (status == u"waiting")
            //: %1 is a date and time.
            row.insert(QStringLiteral("waitingText"),
                       tr("If you do nothing, they can see your items from %1.").arg(c.approvesAt().value_or(QString())));
        out << row;
    }
    return out;
}

QVariantList EmergencyAccessViewModel::trustedByRows() const {
    QVariantList out;
    // Taken once so that all rows are measured from the same instant; without a model the system
    // clock serves.
    const QDateTime now = model_ ? model_->clock().wall() : QDateTime::currentDateTimeUtc();
    for (const EmergencyContact& c : trustedBy()) {
        const QString status = c.status();
        const auto active = c.lastActive(now);
        out << QVariantMap{{QStringLiteral("raw"), c.raw.toVariantMap()},
                           {QStringLiteral("mine"), false},
                           {QStringLiteral("email"), c.name()},
                           {QStringLiteral("status"), c.statusText()},
                           //: %1 says when, as in "5 minutes ago" or "yesterday".
                           {QStringLiteral("lastActive"), active ? tr("Last active %1").arg(*active) : QString()},
                           {QStringLiteral("ready"), status == u"ready"},
                           {QStringLiteral("granted"), status == u"granted"}};
    }
    return out;
}

EmergencyAddSheetModel::EmergencyAddSheetModel(QObject* parent) : QObject(parent) {}

void EmergencyAddSheetModel::setTabObject(QObject* tab) {
    auto* t = qobject_cast<EmergencyAccessViewModel*>(tab);
    if (tab_ == t) return;
    tab_ = t;
    emit tabChanged();
}

void EmergencyAddSheetModel::setEmail(QString email) {
    if (email_ == email) return;
    // canAdd() is compared around the write, so that canAddChanged goes out only when its answer
    // turns, not at each keystroke.
    const bool could = canAdd();
    email_ = std::move(email);
    emit emailChanged();
    if (could != canAdd()) emit canAddChanged();
}

void EmergencyAddSheetModel::setWait(int days) {
    if (wait_ == days) return;
    wait_ = days;
    emit waitChanged();
}

void EmergencyAddSheetModel::setBusy(bool busy) {
    if (busy_ == busy) return;
    const bool could = canAdd();
    busy_ = busy;
    emit busyChanged();
    if (could != canAdd()) emit canAddChanged();
}

QCoro::Task<> EmergencyAddSheetModel::add() {
    if (!canAdd()) co_return;
    QPointer self(this);
    // Tab and sheet are guarded apart, since either can go away during the call.
    QPointer tab = tab_;
    setBusy(true);
    const QJsonObject args{{QStringLiteral("email"), text::trimBlank(email_)},
                           {QStringLiteral("wait_days"), wait_},
                           {QStringLiteral("lang"), inviteLanguage()}};
    const auto sent = co_await Core::call(QStringLiteral("emergency_add"), args);
    if (sent) {
        // The tab's reload runs also when the sheet was cancelled meanwhile.
        if (tab) co_await tab->load();
        if (!self) co_return;
        // Comes after the awaited reload, so a tab that is still there has finished loading by the
        // time listeners react.
        emit finished();
    } else {
        if (!self) co_return;
        const QString problem = tab ? tab->explain(sent.error()) : Account::explain(sent.error(), nullptr);
        if (problem_ != problem) {
            problem_ = problem;
            emit problemChanged();
        }
    }
    setBusy(false);
}

void EmergencyAddSheetModel::startAdd() {
    if (canAdd()) add();
}

}  // namespace tb::app

/*
 * Keeps the cloud-agent requests in step with the core and carries the owner's decisions back to
 * it. watch() waits on the core while the app is unlocked; when a reply holds requests it calls
 * refresh(), which replaces the pending and recent lists, and then presents the first one not yet
 * shown or hands it to the notification hook. approve, deny and revoke refresh the lists after the
 * core accepts them, so callers find them current. A clicked notification comes back as a tapped
 * id, which openTapped() turns into an open sheet. shown_ is shared by watch(), open() and
 * claim(), so a request the owner has met is not announced again.
 */
#include "cloud_agents.hpp"

#include <QJsonArray>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "account.hpp"
#include "app_activity.hpp"
#include "app_model.hpp"
#include "clock.hpp"
#include "core.hpp"
#include "dates.hpp"
#include "icu_text.hpp"
#include "invite_language.hpp"
#include "json.hpp"
#include "notifier.hpp"
#include "notify.hpp"
#include "presence.hpp"
#include "system_presence.hpp"
#include "text.hpp"
#include "variants.hpp"
#include "window_calls.hpp"

namespace tb::app {

namespace {

using json::key;

std::optional<QString> text_at(const QJsonObject& o, const char* k) { return CloudAgents::text(o.value(key(k))); }

std::optional<QDateTime> date_at(const QJsonObject& o, const char* k) { return CloudAgents::date(o.value(key(k))); }

QJsonObject reply_object(const QJsonValue& reply) { return reply.toObject(); }

// A region code ICU may know: two letters or three digits. Anything else
// would be read as a locale of its own.
bool region_code(const QString& code) {
    // Plain ASCII ranges on purpose: QChar's own tests also accept letters and digits of other
    // scripts, which toLatin1() in region_name() can't carry.
    const auto letter = [](QChar c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); };
    const auto digit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    if (code.size() == 2) return letter(code[0]) && letter(code[1]);
    if (code.size() == 3) return digit(code[0]) && digit(code[1]) && digit(code[2]);
    return false;
}

// “de” with language “en-US” becomes region “DE” shown in “en_US”, which gives “Germany”. A code
// such as “Mars” fails the check above and is returned as it came.
QString region_name(const QString& code, const QString& language) {
    if (!region_code(code)) return code;
    const QByteArray region = code.toUpper().toLatin1();
    const QByteArray shown_in = QString(language).replace(u'-', u'_').toLatin1();
    icu::UnicodeString name;
    icu::Locale("und", region.constData()).getDisplayCountry(icu::Locale(shown_in.constData()), name);
    const QString out = from_icu(name);
    // ICU hands back the code itself when it has no name for it.
    return out.isEmpty() ? code : out;
}

}  // namespace

// ---- records ----

std::optional<QString> CloudAgents::text(const QJsonValue& value) {
    // A blank string counts as absent, but any other is returned as sent, with its outer spaces.
    if (!value.isString()) return std::nullopt;
    const QString s = value.toString();
    if (text::trimBlank(s).isEmpty()) return std::nullopt;
    return s;
}

std::optional<QDateTime> CloudAgents::date(const QJsonValue& value) {
    if (!value.isString()) return std::nullopt;
    QString s = value.toString();
    // Cuts the fraction of a second before parsing: in “03:04:05.678Z” the dot is at 8 and the
    // digits end at 12, so four characters go and “03:04:05Z” is left. The zone after the digits
    // is kept.
    if (const auto dot = s.indexOf(u'.'); dot >= 0) {
        qsizetype end = dot + 1;
        while (end < s.size() && s[end] >= u'0' && s[end] <= u'9') ++end;
        s.remove(dot, end - dot);
    }
    return Dates::parse(s);
}

std::optional<CloudAgentRequest> CloudAgentRequest::read(const QJsonObject& o, const QDateTime& now) {
    const QJsonValue id = o.value(key("id"));
    // The id is the one field a request can't do without, as the commands name the request by it;
    // the others fall back to empty or default values.
    if (!id.isString() || id.toString().isEmpty()) return std::nullopt;
    CloudAgentRequest r;
    r.id = id.toString();
    r.client = json::text(o, key("client"));
    r.clientName = json::text(o, key("client_name"));
    r.machine = text_at(o, "machine");
    r.country = text_at(o, "ip_country");
    r.city = text_at(o, "ip_city");
    r.vaultHint = text_at(o, "vault_hint");
    r.needsNumber = json::flag(o, key("needs_number"));
    r.createdAt = date_at(o, "created_at").value_or(now);
    // Without a readable end the request gets default_life counted from now, so it can still be
    // listed and answered.
    r.expiresAt = date_at(o, "expires_at").value_or(now.addSecs(CloudAgents::default_life.count()));
    return r;
}

std::optional<CloudAgentAnswer> CloudAgentAnswer::read(const QJsonObject& o) {
    const QJsonValue id = o.value(key("id"));
    if (!id.isString() || id.toString().isEmpty()) return std::nullopt;
    CloudAgentAnswer a;
    a.id = id.toString();
    a.clientName = json::text(o, key("client_name"));
    a.machine = text_at(o, "machine");
    a.country = text_at(o, "ip_country");
    a.city = text_at(o, "ip_city");
    a.vault = text_at(o, "vault");
    const QJsonValue keys = o.value(key("keys"));
    for (const QJsonValue& k : keys.toArray()) {
        // One entry that isn't a string drops the whole list: “A” followed by 5 gives no keys
        // rather than “A” alone, which would pass for the full list.
        if (!k.isString()) {
            a.keys.clear();
            break;
        }
        a.keys << k.toString();
    }
    a.status = json::text(o, key("status"));
    // Unlike a request's dates these have no fallback: a missing one stays empty.
    a.until = date_at(o, "grant_expires_at");
    a.answeredAt = date_at(o, "answered_at");
    a.device = text_at(o, "device_name");
    a.active = json::flag(o, key("active"));
    return a;
}

// Needs both a string address and a setup object. On a null result address() clears the setup
// held.
std::optional<CloudAgentSetup> CloudAgentSetup::read(const QJsonObject& reply) {
    const QJsonValue address = reply.value(key("address"));
    const QJsonValue setup = reply.value(key("setup"));
    if (!address.isString() || !setup.isObject()) return std::nullopt;
    const QJsonObject s = setup.toObject();
    return CloudAgentSetup{address.toString(), json::text(s, key("script")), json::text(s, key("domain")),
                           json::text(s, key("env"))};
}

// ---- state ----

void CloudAgents::bind(AppModel* model, Presence* presence) {
    // What was loaded and shown belongs to the model it came from.
    if (!bound_ || model != model_.data()) {
        setSetup(std::nullopt);
        shown_.clear();
        // Goes out with the next wait, so the position reached under the former model is not
        // carried over.
        since_ = 0;
    }
    // Binding two nulls returns to the shared model.
    bound_ = model || presence;
    model_ = model;
    presence_ = presence;
}

// Once bound, a null model is returned as null and not replaced by the shared one. After a bind
// with only a presence, refresh() and watch() therefore do nothing.
AppModel* CloudAgents::model() const { return bound_ ? model_.data() : &AppModel::shared(); }

QDateTime CloudAgents::now() const {
    AppModel* m = model();
    return m ? m->clock().wall() : Clock::system().wall();
}

// Filters by the clock on each call, as pending_ keeps expired requests until the next refresh.
// One that ends exactly now no longer counts.
QList<CloudAgentRequest> CloudAgents::waiting() const {
    const QDateTime at = now();
    QList<Request> out;
    for (const Request& r : pending_)
        if (r.expiresAt > at) out << r;
    return out;
}

QStringList CloudAgents::waitingIds() const {
    QStringList out;
    for (const Request& r : waiting()) out << r.id;
    return out;
}

void CloudAgents::present(const QVariant& request) {
    if (request.canConvert<Request>()) setPresenting(request.value<Request>());
}

void CloudAgents::load() { (void)refresh(); }

void CloudAgents::openTapped() {
    if (!tapped_) return;
    // Copied out before the reset destroys it. The reset comes before open(), so a second call
    // finds nothing to open.
    QString id = *tapped_;
    setTapped(std::nullopt);
    (void)open(std::move(id));
}

void CloudAgents::setPending(QList<Request> pending) {
    assign(pending_, std::move(pending), this, &CloudAgents::pendingChanged);
}
void CloudAgents::setRecent(QList<Answered> recent) {
    assign(recent_, std::move(recent), this, &CloudAgents::recentChanged);
}
void CloudAgents::setSetup(std::optional<Setup> setup) {
    assign(setup_, std::move(setup), this, &CloudAgents::setupChanged);
}
void CloudAgents::setPresenting(std::optional<Request> request) {
    assign(presenting_, std::move(request), this, &CloudAgents::presentingChanged);
}
void CloudAgents::setReviewing(std::optional<Request> request) {
    assign(reviewing_, std::move(request), this, &CloudAgents::reviewingChanged);
}
void CloudAgents::setTapped(std::optional<QString> id) { assign(tapped_, std::move(id), this, &CloudAgents::tappedChanged); }
void CloudAgents::setNotice(std::optional<QString> text) {
    assign(notice_, std::move(text), this, &CloudAgents::noticeChanged);
}

QVariantList CloudAgents::pendingList() const { return variants(pending_); }
QVariantList CloudAgents::recentList() const { return variants(recent_); }
// An empty optional becomes an invalid QVariant, which QML sees as undefined.
QVariant CloudAgents::setupValue() const { return setup_ ? QVariant::fromValue(*setup_) : QVariant(); }
QVariant CloudAgents::presentingValue() const { return presenting_ ? QVariant::fromValue(*presenting_) : QVariant(); }
QVariant CloudAgents::reviewingValue() const { return reviewing_ ? QVariant::fromValue(*reviewing_) : QVariant(); }

QList<CloudAgentRequest> CloudAgents::requests(const QJsonValue& list) const {
    // Read once, so requests of one reply that lack dates all get the same ones.
    const QDateTime at = now();
    QList<Request> out;
    for (const QJsonObject& o : json::objects(list))
        if (auto r = Request::read(o, at)) out << *r;
    return out;
}

// ---- the poll ----

QCoro::Task<> CloudAgents::rest(CancelToken cancel) {
    if (cancel.cancelled()) co_return;
    QPointer<AppModel> m = model();
    if (!m) co_return;
    // Keeps watch() from calling the core in a tight loop while the app is locked, the call fails
    // or the core is idle.
    co_await m->clock().sleep(pause);
}

// Runs until it is cancelled or this object or the model goes. The model is taken once at the
// start. Each of the three can happen during a wait, so they are tested again before the state is
// used.
QCoro::Task<> CloudAgents::watch(CancelToken cancel) {
    QPointer self(this);
    const QPointer<AppModel> m = model();
    while (!cancel.cancelled() && self && m) {
        if (m->phase() != AppModel::Phase::Unlocked) {
            co_await rest(cancel);
            continue;
        }
        QString method = QStringLiteral("agent_requests_wait");
        QJsonObject params{{QStringLiteral("since"), since_}};
        const auto waited = co_await Core::call(std::move(method), std::move(params));
        if (cancel.cancelled() || !self || !m) co_return;
        if (!waited) {
            co_await rest(cancel);
            continue;
        }
        const QJsonObject reply = reply_object(*waited);
        if (const QJsonValue idle = reply.value(key("idle")); idle.isBool() && idle.toBool()) {
            co_await rest(cancel);
            continue;
        }
        // A reply without a since leaves the old position, and the next wait asks from there
        // again.
        if (auto since = json::number(reply, key("since"))) since_ = *since;
        const QList<Request> fresh = requests(reply.value(key("pending")));
        if (fresh.isEmpty()) continue;
        // Comes before the announcement, so the lists are current when the sheet opens or the
        // notification goes out.
        co_await refresh();
        if (cancel.cancelled() || !self || !m) co_return;
        // Read after the refresh, since a request may have expired during that wait.
        const QDateTime at = now();
        // One request at most is announced per reply: of 1, 2 and 3, with 1 already shown, 2 is
        // taken and 3 is left to the pending list.
        const auto first = std::find_if(fresh.begin(), fresh.end(), [&](const Request& r) {
            return !shown_.contains(r.id) && r.expiresAt > at;
        });
        if (first == fresh.end()) continue;
        const Request announced = *first;
        // Marked before it is announced, so a later reply that repeats the request doesn't
        // announce it twice.
        shown_.insert(announced.id);
        if (inFront()) {
            // An open sheet is not replaced. The request stays in the waiting list, where the
            // banner finds it once the sheet is closed.
            if (!presenting_ && !reviewing_) setPresenting(announced);
        } else {
            notify(announced);
        }
    }
}

// Replaces both lists from one reply. While locked, or when the call fails, the old lists stay and
// no error is reported.
QCoro::Task<> CloudAgents::refresh() {
    QPointer self(this);
    AppModel* m = model();
    if (!m || m->phase() != AppModel::Phase::Unlocked) co_return;
    QString method = QStringLiteral("agent_requests");
    QJsonObject params;
    const auto listed = co_await Core::call(std::move(method), std::move(params));
    if (!self || !listed) co_return;
    const QJsonObject reply = reply_object(*listed);
    setPending(requests(reply.value(key("pending"))));
    QList<Answered> recent;
    for (const QJsonObject& o : json::objects(reply.value(key("recent"))))
        if (auto a = Answered::read(o)) recent << *a;
    setRecent(std::move(recent));
}

// Refreshes first, because a notification may be clicked long after its request was answered
// elsewhere.
QCoro::Task<> CloudAgents::open(QString id) {
    QPointer self(this);
    co_await refresh();
    if (!self) co_return;
    const auto found = std::find_if(pending_.begin(), pending_.end(), [&](const Request& r) { return r.id == id; });
    if (found != pending_.end() && found->expiresAt > now()) {
        // A copy, as found points into pending_, which a listener of the signals below could cause
        // to be replaced.
        const Request request = *found;
        shown_.insert(id);
        // Cleared before presenting is set, so the two sheets are not both up.
        setReviewing(std::nullopt);
        setPresenting(request);
        co_return;
    }
    setNotice(tr("This request was already answered or has expired."));
}

// ---- commands ----

QCoro::Task<Expected<bool>> CloudAgents::checkNumber(QString id, QString number) {
    QPointer self(this);
    QString method = QStringLiteral("agent_request_check_number");
    QJsonObject params{{QStringLiteral("id"), id}, {QStringLiteral("number"), number}};
    const auto checked = co_await Core::call(std::move(method), std::move(params));
    // A failed call is an error, while a number turned down is a plain false; the sheet shows a
    // problem for the first and another page for the second.
    if (!checked) co_return std::unexpected(checked.error());
    const QJsonValue ok = reply_object(*checked).value(key("ok"));
    // Only a JSON true passes. A missing ok, a 1 or the text “true” counts as a wrong number.
    if (ok.isBool() && ok.toBool()) co_return true;
    // A wrong number may have changed the request's state in the core, so the lists are read
    // again.
    if (self) co_await refresh();
    co_return false;
}

QCoro::Task<Expected<std::optional<QDateTime>>> CloudAgents::approve(QString id, QString vault,
                                                                     std::optional<QStringList> keys, int hours) {
    QPointer self(this);
    QString method = QStringLiteral("agent_request_approve");
    // Without a key list, keys goes out as JSON null, which the sheet uses for every key; an empty
    // list would go out as an empty array instead.
    QJsonObject params{{QStringLiteral("id"), id},
                       {QStringLiteral("vault"), vault},
                       {QStringLiteral("keys"), keys ? QJsonValue(QJsonArray::fromStringList(*keys)) : QJsonValue()},
                       {QStringLiteral("hours"), hours}};
    const auto approved = co_await Core::call(std::move(method), std::move(params));
    if (!approved) co_return std::unexpected(approved.error());
    // The core has already accepted by now, so losing this object skips only the refresh and the
    // caller still gets its success.
    if (self) co_await refresh();
    // A missing or unreadable end gives an empty optional inside a success, not an error.
    co_return date(reply_object(*approved).value(key("expires_at")));
}

QCoro::Task<Expected<void>> CloudAgents::deny(QString id) {
    QPointer self(this);
    QString method = QStringLiteral("agent_request_deny");
    QJsonObject params{{QStringLiteral("id"), id}};
    const auto denied = co_await Core::call(std::move(method), std::move(params));
    if (!denied) co_return std::unexpected(denied.error());
    if (self) co_await refresh();
    co_return Expected<void>{};
}

QCoro::Task<Expected<void>> CloudAgents::revoke(QString id) {
    QPointer self(this);
    QString method = QStringLiteral("agent_request_revoke");
    QJsonObject params{{QStringLiteral("id"), id}};
    const auto revoked = co_await Core::call(std::move(method), std::move(params));
    if (!revoked) co_return std::unexpected(revoked.error());
    // Reads the recent list again, which is where an answer's active flag comes from.
    if (self) co_await refresh();
    co_return Expected<void>{};
}

// Shared by loading and rotating, which differ in the core method and in first. A failed call
// leaves the setup held as it was.
QCoro::Task<Expected<void>> CloudAgents::address(QString method, bool first) {
    QPointer self(this);
    // Taken before the wait, as setSetup() below changes what it tests. onSetUp runs for a load
    // that began with no setup; a later load or a rotation doesn't run it.
    const bool none_before = !setup_;
    QJsonObject params{{QStringLiteral("lang"), inviteLanguage()}};
    const auto replied = co_await Core::call(std::move(method), std::move(params));
    if (!replied) co_return std::unexpected(replied.error());
    // The core did its work, so this still reports success, with no object left to store the setup
    // in.
    if (!self) co_return Expected<void>{};
    setSetup(Setup::read(reply_object(*replied)));
    if (first && none_before) onSetUp();
    co_return Expected<void>{};
}

QCoro::Task<Expected<void>> CloudAgents::loadSetup() { return address(QStringLiteral("agent_address"), true); }

QCoro::Task<Expected<void>> CloudAgents::rotateAddress() {
    return address(QStringLiteral("agent_address_rotate"), false);
}

QCoro::Task<Expected<CloudAgentRequest>> CloudAgents::claim(QString code) {
    QPointer self(this);
    QString method = QStringLiteral("agent_request_claim");
    // Outer spaces, easily picked up when a code is pasted, are taken off before it is sent.
    QJsonObject params{{QStringLiteral("code"), code.trimmed()}};
    const auto claimed = co_await Core::call(std::move(method), std::move(params));
    if (!claimed) co_return std::unexpected(claimed.error());
    // now() needs this object; if it has gone during the call, the system clock stands in so the
    // reply can still be read.
    const auto request = Request::read(reply_object(*claimed), self ? now() : Clock::system().wall());
    if (!request) {
        // A successful reply that holds no request gets the same code as the core's own refusal,
        // so explain() has one message for both.
        AppError unknown{tr("No request with that code is waiting."), QStringLiteral("unknown_code"), std::nullopt,
                         AppError::Kind::Core};
        co_return std::unexpected(std::move(unknown));
    }
    if (self) {
        // The owner has just brought this request up by its code, so watch() should not announce
        // it as well. Marked before the refresh, since watch() may run during that wait.
        shown_.insert(request->id);
        co_await refresh();
    }
    co_return *request;
}

QCoro::Task<bool> CloudAgents::confirmOwner(QString reason) {
    // With no presence set, the system's own is asked; no path returns a yes without asking.
    Presence* presence = presence_ ? presence_.data() : &SystemPresence::shared();
    co_return co_await presence->confirm(std::move(reason));
}

// ---- texts ----

std::optional<QString> CloudAgents::place(const std::optional<QString>& city, const std::optional<QString>& country) {
    return place(city, country, inviteLanguage());
}

std::optional<QString> CloudAgents::place(const std::optional<QString>& city, const std::optional<QString>& country,
                                          const QString& language) {
    // City “Oslo” and country “NO” in English give “Oslo · Norway”; either one alone stands
    // without the dot, and with neither the result is empty, so the caller can put its own word
    // there.
    QStringList parts;
    if (city && !city->isEmpty()) parts << *city;
    if (country && !country->isEmpty()) parts << region_name(*country, language);
    if (parts.isEmpty()) return std::nullopt;
    return parts.join(QStringLiteral(" · "));
}

QString CloudAgents::explain(const AppError& error) {
    // These codes have their meaning only in errors of the core kind. Other kinds, and core codes
    // not listed here, go to the account's general texts.
    if (error.kind == AppError::Kind::Core) {
        if (error.code == u"not_pending") return tr("This request is no longer waiting. Ask the agent to send a new one.");
        if (error.code == u"too_large") return tr("That's too much to send at once. Choose fewer keys.");
        if (error.code == u"number_needed") return tr("Enter the number shown in the chat first.");
        if (error.code == u"unknown_code")
            return tr("No request with that code is waiting. Codes last 10 minutes: ask the agent to send a new one.");
    }
    return Account::explain(error, nullptr);
}

// Matches whole words, ignoring case: “My-Prod_db” splits into “my”, “prod” and “db” and is a hit.
// “products” and “prod2” are single words and are not, as letters and digits join.
bool CloudAgents::isProduction(const QString& vaultName) {
    static const QStringList marks{QStringLiteral("prod"), QStringLiteral("production"), QStringLiteral("live"),
                                   QStringLiteral("prd")};
    QString word;
    // Tests the word and empties it in one step, so each separator starts a new word. Two
    // separators in a row test an empty word, which matches no mark.
    const auto done = [&] {
        const bool hit = marks.contains(word);
        word.clear();
        return hit;
    };
    for (const char32_t c : text::lower(vaultName).toUcs4()) {
        if (QChar::isLetterOrNumber(c)) {
            // Added by code point, so a letter outside the basic plane is kept whole as a
            // surrogate pair.
            word += QString::fromUcs4(&c, 1);
        } else if (done()) {
            return true;
        }
    }
    // The last word has no separator after it: for “db prod” the hit is found here.
    return done();
}

// ---- notifications ----

CloudAgentNotifications::~CloudAgentNotifications() { stop_.cancel(); }

// Call this before start(), which takes its agents once: a later bind changes where clicks go and
// who posts, but not the object being watched.
void CloudAgentNotifications::bind(CloudAgents* agents, Notifier* notifier) {
    agents_ = agents;
    notifier_ = notifier;
}

CloudAgents& CloudAgentNotifications::agents() const { return agents_ ? *agents_ : CloudAgents::shared(); }

Notifier& CloudAgentNotifications::notifier() const { return notifier_ ? *notifier_ : Notifier::system(); }

void CloudAgentNotifications::start() {
    // A second call does nothing, so one poll runs for this object.
    if (watcher_) return;
    CloudAgents& model = agents();
    // The freedesktop service hands each click to the notification's
    // poster, so post() registers this object as the click's receiver.
    QPointer<CloudAgents> weak(&model);
    model.inFront = [weak] {
        AppModel* m = weak ? weak->model() : nullptr;
        // Without a model the app counts as not in front, and the request becomes a notification.
        return m && m->activity().active();
    };
    QPointer self(this);
    model.notify = [self](const CloudAgentRequest& request) {
        // The task is not awaited, so the poll goes on without waiting for the notification to be
        // posted.
        if (self) (void)self->post(request);
    };
    // Linux desktops ask no permission of a program before showing its
    // notifications: nothing to ask.
    model.onSetUp = [] {};
    // Comes after the hooks, because a QCoro task starts running at the call and watch() uses
    // inFront and notify.
    watcher_.emplace(model.watch(stop_));
    emit begun();
}

QCoro::Task<> CloudAgentNotifications::post(CloudAgentRequest request) {
    // The request's id serves twice: in the identifier, which keeps notifications of different
    // requests apart, and in userInfo, which brings it back to clicked().
    Notification note{.identifier = prefix + request.id,
                      .title = title(request.clientName),
                      .body = body(),
                      .userInfo = {{QStringLiteral("request"), request.id}},
                      .sound = true};
    QPointer self(this);
    // Named: g++ 12 destroys temporaries of a co_await twice.
    Notifier::Clicked click = [self](const QVariantMap& userInfo) {
        // A click can come long after the post, when this object may be gone.
        if (self) self->clicked(userInfo);
    };
    (void)co_await notifier().post(std::move(note), this, std::move(click));
}

void CloudAgentNotifications::clicked(const QVariantMap& userInfo) {
    MainWindow::show();
    const QVariant id = userInfo.value(QStringLiteral("request"));
    // Records the id rather than opening the request here; openTapped() does that. Without a
    // string id the click only brings up the window.
    if (id.typeId() == QMetaType::QString) agents().setTapped(id.toString());
}

// Also the title of the sheet and the banner, so a request reads the same in all three places.
QString CloudAgentNotifications::title(const QString& clientName) {
    return tr("%1 (cloud) wants to use your keys").arg(clientName);
}

QString CloudAgentNotifications::body() { return tr("Open Tambrel to approve."); }

}  // namespace tb::app

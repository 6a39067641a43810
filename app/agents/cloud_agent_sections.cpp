/*
 * Holds the state behind the cloud-agent sections and carries out their actions against the shared
 * or given CloudAgents. While shown, one task loads the set-up and then refreshes at a fixed pause
 * until its token is cancelled. Actions run in tasks of their own; load and code problems are kept
 * here, while failures to rotate or revoke go to the AppModel's error. The coroutines take guarded
 * pointers before they wait, since the view, the model or the agents may go away meanwhile. A
 * separate small class copies a set-up line and times its "Copied" label.
 */
#include "cloud_agent_sections.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QStringList>

#include "account.hpp"
#include "app_model.hpp"
#include "clock.hpp"
#include "dates.hpp"
#include "notify.hpp"
#include "variants.hpp"

namespace tb::app {

namespace {

const QString dot = QStringLiteral(" · ");

QString explained(AppModel* model, const AppError& error) {
    // The static form still gives a text when the model is unset or has gone by the time a call
    // fails.
    return model ? model->accountModel().explain(error) : Account::explain(error, nullptr);
}

}  // namespace

// Settles on the shared agents at once, so their pending changes are followed even if the view
// never sets any.
CloudAgentsSections::CloudAgentsSections(QObject* parent) : QObject(parent) { setAgents(nullptr); }

CloudAgentsSections::~CloudAgentsSections() { stop_.cancel(); }

QObject* CloudAgentsSections::modelObject() const { return model_; }

void CloudAgentsSections::setModel(QObject* model) {
    auto* next = qobject_cast<AppModel*>(model);
    if (next == model_) return;
    model_ = next;
    emit modelChanged();
}

CloudAgents* CloudAgentsSections::agents() const { return agents_ ? agents_.data() : &CloudAgents::shared(); }

void CloudAgentsSections::setAgents(CloudAgents* agents) {
    // Null is resolved before the comparison, so setting null while the shared agents are in use
    // changes nothing and emits nothing.
    CloudAgents* next = agents ? agents : &CloudAgents::shared();
    if (agents_ == next) return;
    // On the first call this is an empty connection, for which disconnect merely returns false.
    disconnect(pending_);
    agents_ = next;
    pending_ = connect(next, &CloudAgents::pendingChanged, this, &CloudAgentsSections::waitingChanged);
    emit agentsChanged();
    emit waitingChanged();
}

void CloudAgentsSections::setConfirmNewAddress(bool shown) {
    assign(confirmNewAddress_, shown, this, &CloudAgentsSections::confirmNewAddressChanged);
}
void CloudAgentsSections::setEntering(bool shown) {
    assign(entering_, shown, this, &CloudAgentsSections::enteringChanged);
}
void CloudAgentsSections::setCode(const QString& code) { assign(code_, code, this, &CloudAgentsSections::codeChanged); }
void CloudAgentsSections::setCodeProblemText(const QString& text) {
    // QML strings cannot say "none", so an empty text is stored as no problem.
    setCodeProblem(text.isEmpty() ? std::nullopt : std::optional(text));
}
void CloudAgentsSections::setLoadProblem(std::optional<QString> text) {
    assign(loadProblem_, std::move(text), this, &CloudAgentsSections::loadProblemChanged);
}
void CloudAgentsSections::setCodeProblem(std::optional<QString> text) {
    assign(codeProblem_, std::move(text), this, &CloudAgentsSections::codeProblemChanged);
}
void CloudAgentsSections::setBusy(bool busy) { assign(busy_, busy, this, &CloudAgentsSections::busyChanged); }

QVariantList CloudAgentsSections::waitingList() const { return variants(agents()->waiting()); }

QDateTime CloudAgentsSections::now() const { return model_ ? model_->clock().wall() : agents()->now(); }

// ---- the refresh while shown ----

void CloudAgentsSections::shown() {
    if (running_) return;
    stop_ = CancelToken{};
    // Must be set before introduce is called. Without an account that coroutine finishes before it
    // returns and clears the flag; setting it afterwards would leave it on with no task running,
    // and later calls of shown would do nothing.
    running_ = true;
    (void)introduce(stop_);
}

void CloudAgentsSections::hidden() {
    stop_.cancel();
    running_ = false;
}

QCoro::Task<> CloudAgentsSections::introduce(CancelToken cancel) {
    QPointer self(this);
    const QPointer<AppModel> m = model_;
    const auto finish = [&] {
        // Only the run that owns the current token may clear the flag. After a quick hidden and
        // shown, the older run wakes and ends while the newer one is going, and must not mark that
        // one as stopped.
        if (self && stop_ == cancel) running_ = false;
    };
    // Ends with the flag cleared, so a later shown can try again once there is an account.
    if (!m || !m->account()) {
        finish();
        co_return;
    }
    co_await load();
    while (self && m && !cancel.cancelled()) {
        co_await m->clock().sleep(CloudAgents::pause);
        // Everything is tested again after the sleep, as hiding does not cut it short and the
        // sections or the model may have gone by now.
        if (!self || !m || cancel.cancelled()) break;
        // Looked up in each round, so agents set in the meantime are used from the next refresh
        // on.
        const QPointer<CloudAgents> agents = this->agents();
        co_await agents->refresh();
        // Emitted even if the pending requests did not change: the waiting list also depends on
        // the time, and a request can expire between two refreshes.
        if (self) emit waitingChanged();
    }
    finish();
}

// ---- actions ----

void CloudAgentsSections::enterCode() {
    setCode(QString());
    setCodeProblem(std::nullopt);
    setEntering(true);
}

void CloudAgentsSections::claimCode() {
    spawn(this, [this] { (void)claim(); });
}

void CloudAgentsSections::rotateAddress() {
    spawn(this, [this] { (void)rotate(); });
}

void CloudAgentsSections::endApproval(const QVariant& answered) {
    if (!answered.canConvert<CloudAgentAnswer>()) return;
    // The answer is copied into the task, which therefore does not depend on the row that was
    // pressed.
    spawn(this, [this, a = answered.value<CloudAgentAnswer>()] { (void)end(a); });
}

void CloudAgentsSections::loadAgain() {
    spawn(this, [this] { (void)load(); });
}

void CloudAgentsSections::review(const QVariant& request) {
    if (request.canConvert<CloudAgentRequest>()) agents()->setReviewing(request.value<CloudAgentRequest>());
}

QCoro::Task<> CloudAgentsSections::load() {
    QPointer self(this);
    const QPointer<CloudAgents> agents = this->agents();
    // Cleared before the wait, so a retry does not show the last failure while it runs.
    setLoadProblem(std::nullopt);
    const auto loaded = co_await agents->loadSetup();
    if (!self || !agents) co_return;
    // A failure is noted but does not return: the lists are refreshed either way.
    if (!loaded) setLoadProblem(explained(model_, loaded.error()));
    co_await agents->refresh();
    if (self) emit waitingChanged();
}

QCoro::Task<> CloudAgentsSections::rotate() {
    QPointer self(this);
    // A second call while one is under way sends nothing, so one confirmation cannot change the
    // address twice.
    if (busy_) co_return;
    const QPointer<CloudAgents> agents = this->agents();
    const QPointer<AppModel> m = model_;
    setBusy(true);
    const auto rotated = co_await agents->rotateAddress();
    // Does not depend on self: the failure still reaches the model when the sections were closed
    // during the wait.
    if (!rotated && m) m->setError(explained(m, rotated.error()));
    if (self) setBusy(false);
}

QCoro::Task<> CloudAgentsSections::claim() {
    QPointer self(this);
    // A trimmed copy, so typing during the wait does not alter what is sent. Nothing but blanks
    // counts as empty and returns before any request.
    const QString code = code_.trimmed();
    if (code.isEmpty()) co_return;
    const QPointer<CloudAgents> agents = this->agents();
    const auto claimed = co_await agents->claim(code);
    if (!self || !agents) co_return;
    // A claimed request goes straight to review. A failure becomes the code's problem, and the
    // typed code stays as it is.
    if (claimed)
        agents->setReviewing(*claimed);
    else
        setCodeProblem(CloudAgents::explain(claimed.error()));
}

// Needs no guard for the sections, because after the wait it uses only its own locals and the
// answer, which it holds by value.
QCoro::Task<> CloudAgentsSections::end(CloudAgentAnswer answered) {
    const QPointer<CloudAgents> agents = this->agents();
    const QPointer<AppModel> m = model_;
    const auto revoked = co_await agents->revoke(answered.id);
    if (!revoked && m) m->setError(explained(m, revoked.error()));
}

// ---- texts ----

QString CloudAgentsSections::title(const QString& clientName) const {
    //: A cloud agent's name, such as "Claude Code (cloud)".
    return tr("%1 (cloud)").arg(clientName);
}

QString CloudAgentsSections::requestLine(const QVariant& request) const {
    if (!request.canConvert<CloudAgentRequest>()) return {};
    return detail(request.value<CloudAgentRequest>(), now());
}

QString CloudAgentsSections::statusLine(const QVariant& answered) const {
    if (!answered.canConvert<CloudAgentAnswer>()) return {};
    return status(answered.value<CloudAgentAnswer>(), now());
}

QString CloudAgentsSections::detailLine(const QVariant& answered) const {
    if (!answered.canConvert<CloudAgentAnswer>()) return {};
    return detail(answered.value<CloudAgentAnswer>(), now()).value_or(QString());
}

QString CloudAgentsSections::when(const QDateTime& date, const QDateTime& now) {
    // Compares local days and not elapsed hours: with now at 00:10, a date 20 minutes earlier gets
    // the long form, and one at 23:00 later that day the time alone.
    if (DateStyles::localDay(date) == DateStyles::localDay(now)) return DateStyles::shortTime(date);
    return DateStyles::abbreviatedDateTime(date);
}

QString CloudAgentsSections::status(const CloudAgentAnswer& answered, const QDateTime& now) {
    QStringList parts;
    // The order matters: a denied or revoked answer is named as such before active and until are
    // looked at. An expired one counts as not answered only without an answer time; with one it
    // goes on to the later cases and, when no longer active, reads "Ran out".
    if (answered.status == u"denied")
        parts << tr("Turned down");
    else if (answered.status == u"revoked")
        parts << tr("Ended early");
    else if (answered.status == u"expired" && !answered.answeredAt)
        parts << tr("Not answered");
    else if (answered.active && answered.until)
        parts << tr("Allowed until %1").arg(when(*answered.until, now));
    else
        parts << tr("Ran out");
    if (answered.vault) parts << *answered.vault;
    // No keys means no count, not "0 keys". An active answer for the vault Work with two keys
    // reads "Allowed until 14:30 · Work · 2 keys", the time in the locale's form.
    if (!answered.keys.isEmpty()) parts << tr("%n keys", "", int(answered.keys.size()));
    return parts.join(dot);
}

std::optional<QString> CloudAgentsSections::detail(const CloudAgentAnswer& answered, const QDateTime& now) {
    QStringList parts;
    // The device is named only when the answer has a vault as well.
    if (answered.device && answered.vault) parts << tr("Approved on %1").arg(*answered.device);
    if (auto place = CloudAgents::place(answered.city, answered.country)) parts << *place;
    if (answered.answeredAt) parts << when(*answered.answeredAt, now);
    // None lets a caller leave the line out; detailLine turns it into an empty string for QML.
    if (parts.isEmpty()) return std::nullopt;
    return parts.join(dot);
}

QString CloudAgentsSections::detail(const CloudAgentRequest& request, const QDateTime& now) {
    QStringList parts;
    if (auto place = CloudAgents::place(request.city, request.country)) parts << *place;
    if (request.machine) parts << *request.machine;
    // The creation time is always there, so a request's line is never empty, even without a place
    // or a machine.
    parts << when(request.createdAt, now);
    return parts.join(dot);
}

// ---- copying a set-up line ----

QObject* CloudAgentCopy::modelObject() const { return model_; }

void CloudAgentCopy::setModel(QObject* model) {
    auto* next = qobject_cast<AppModel*>(model);
    if (next == model_) return;
    model_ = next;
    emit modelChanged();
}

void CloudAgentCopy::setCopied(bool copied) { assign(copied_, copied, this, &CloudAgentCopy::copiedChanged); }

void CloudAgentCopy::copy(const QString& value) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(value);
    setCopied(true);
    (void)settle();
}

QCoro::Task<> CloudAgentCopy::settle() {
    QPointer self(this);
    Clock& clock = model_ ? model_->clock() : Clock::system();
    co_await clock.sleep(pause);
    // The button may be destroyed during the pause, for instance when its view closes.
    if (self) setCopied(false);
}

}  // namespace tb::app

/*
 * Keeps what the service says about the signed-in account and words errors for the user. load(),
 * signOut() and deleteAccount() are coroutines that call the core, then bring info_, the model or
 * AutoFill up to date. They share era_, a number drawn from requests_: a change of account draws a
 * new one, and load() drops a reply asked for under an older one. The account may be destroyed
 * during a wait, so each tests a QPointer to itself before touching members again.
 */
#include "account.hpp"

#include <QJSEngine>
#include <QPointer>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <array>
#include <unicode/locid.h>

#include "app_model.hpp"
#include "app_parts.hpp"
#include "core.hpp"
#include "icu_text.hpp"
#include "notify.hpp"
#include "records.hpp"
#include "settings.hpp"
#include "text.hpp"

#ifndef TB_SERVICE_URL
#error "TB_SERVICE_URL names the service address"
#endif

namespace tb::app {
namespace {

// Fragments of the texts transport failures are worded in.
constexpr std::array<const char*, 8> network_fragments{
    "error sending request", "tls", "dns", "connect", "timed out", "network", "offline", "unreachable"};

// The core's wording of a failed transfer, whatever libcurl then says.
constexpr char transport_prefix[] = "http error: ";

constexpr qsizetype longest_readable = 300;

// The prefix must open the text exactly, while the fragments match anywhere and in any case:
// "connect" also covers "Connection refused".
bool network_failure(const QString& description) {
    if (description.startsWith(QLatin1String(transport_prefix))) return true;
    for (const char* fragment : network_fragments)
        if (text::containsIgnoringCase(description, QLatin1String(fragment))) return true;
    return false;
}

bool unreadable_page(const QString& description) {
    // One grapheme more than the limit is enough to tell that it is passed: 300 are still
    // readable, 301 are not.
    return text::containsIgnoringCase(description, QLatin1String("<html")) ||
           text::containsIgnoringCase(description, QLatin1String("<!doctype")) ||
           text::graphemes(description, longest_readable + 1).size() > longest_readable;
}

// The first character as the user sees it in upper case (one may become
// several), the rest as it was.
QString capitalised(const QString& s) {
    // Works on a grapheme, so a surrogate pair or a letter with combining marks is not split.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    const qsizetype first = finder.toNextBoundary();
    // An empty text has no next boundary (-1) and is returned as it is.
    if (first <= 0) return s;
    auto head = to_icu(s.left(first));
    // The root locale makes "i" an "I" in every user language, where Turkish rules would give a
    // dotted capital; "ß" becomes "SS".
    head.toUpper(icu::Locale::getRoot());
    return from_icu(head) + s.mid(first);
}

}  // namespace

QString Account::defaultServer() {
    // TB_SERVICE_URL in the environment names another service (a local
    // trial server) over the built-in one.
    static const QString server = [] {
        // Read once, on the first call; later changes of the environment have no effect.
        // "localhost:8080" parses as a scheme without a host, so the built-in address is used;
        // with the http scheme in front it is taken.
        const QString named = qEnvironmentVariable("TB_SERVICE_URL").trimmed();
        const QUrl url(named, QUrl::StrictMode);
        const bool usable = url.isValid() && !url.host().isEmpty() &&
                            (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
        return usable ? named : QStringLiteral(TB_SERVICE_URL);
    }();
    return server;
}

Account::Account(AppModel& model, Settings& settings, Clock& clock, QObject* parent)
    : QObject(parent), model_(model), settings_(settings), clock_(clock), server_(defaultServer()) {
    // A load still waiting for the former account's reply then finds its number out of date and
    // leaves info_ alone.
    connect(&model_, &AppModel::accountChanged, this, [this] { era_ = requests_.next(); });
}

Account& Account::shared() { return AppModel::shared().accountModel(); }

Account* Account::create(QQmlEngine*, QJSEngine*) {
    Account* object = &shared();
    // Without this the QML engine could delete an object that the C++ side still uses.
    QJSEngine::setObjectOwnership(object, QJSEngine::CppOwnership);
    return object;
}

void Account::setInfo(std::optional<QJsonObject> info) {
    info_ = std::move(info);
    emit infoChanged();
}
void Account::setBusy(bool busy) { assign(busy_, busy, this, &Account::busyChanged); }
void Account::setCode(std::optional<DeviceCode> code) { assign(code_, std::move(code), this, &Account::codeChanged); }
void Account::setProblem(std::optional<QString> problem) {
    assign(problem_, std::move(problem), this, &Account::problemChanged);
}
void Account::setServer(const QString& server) {
    settings_.set(QStringLiteral("server"), server);
    assign(server_, server, this, &Account::serverChanged);
}

QString Account::cleanServer() const {
    const QString trimmed = text::trimBlank(server_);
    return trimmed.isEmpty() ? defaultServer() : trimmed;
}

bool Account::traveling() const {
    if (!info_) return false;
    // A missing entry, or one that is not a boolean, reads as false.
    return info_->value(QLatin1String("travel_mode")).toBool(false);
}

QUrl Account::site() { return QUrl(defaultServer()); }

QCoro::Task<> Account::load() {
    QPointer self(this);
    if (!model_.account()) {
        setInfo(std::nullopt);
        co_return;
    }
    // Loads of one account may overlap: each reply is as good as the other.
    const quint64 asked = era_;
    QString method = QStringLiteral("me");
    auto reply = co_await Core::call(method);
    // A failed call also ends here, so the info loaded earlier stays.
    if (!self || !requests_.current(asked) || !reply) co_return;
    // A reply that is not an object gives an empty one, which still differs from the unset info_
    // of a signed-out account.
    setInfo(reply->isObject() ? reply->toObject() : QJsonObject());
    co_await AppParts::autofillRuns().refresh();
}

QCoro::Task<> Account::signOut() {
    QPointer self(this);
    // Outdates loads already under way. The result of the logout call is ignored, so signing out
    // here goes ahead even when the service can't be reached.
    era_ = requests_.next();
    QString method = QStringLiteral("logout");
    (void)co_await Core::call(method);
    if (!self) co_return;
    // Drawn again for loads begun during the logout call: they hold the number drawn above, and
    // their reply would put info_ back.
    era_ = requests_.next();
    setInfo(std::nullopt);
    co_await model_.forgetSignIn();
    if (!self) co_return;
    co_await model_.refresh();
    if (!self) co_return;
    co_await AppParts::autofillRuns().refresh();
}

QCoro::Task<bool> Account::deleteAccount() {
    QPointer self(this);
    QString method = QStringLiteral("delete_account");
    auto deleted = co_await Core::call(method);
    if (!self) co_return false;
    // Unlike in signOut(), a failure stops everything: info_, era_ and the sign-in stay, and only
    // the problem is set.
    if (!deleted) {
        setProblem(explain(deleted.error()));
        co_return false;
    }
    era_ = requests_.next();
    setInfo(std::nullopt);
    co_await model_.forgetSignIn();
    // Still true with this object gone, as the service has already deleted the account.
    if (!self) co_return true;
    co_await model_.refresh();
    if (!self) co_return true;
    co_await AppParts::autofillRuns().refresh();
    co_return true;
}

QString Account::explain(const AppError& error) const {
    // This local keeps the workspace in place while the other overload uses a pointer to it.
    const auto current = model_.workspace();
    return explain(error, current ? &*current : nullptr);
}

QString Account::explain(const AppError& error, const Workspace* in) {
    // Codes are looked up only for errors from the core; without a workspace text the message
    // itself is worded below.
    if (error.kind == AppError::Kind::Core)
        if (auto problem = workspaceProblem(error.code, in)) return *problem;
    return explain(error.message);
}

QString Account::explain(const QString& description) {
    // Comes before the page test, since a long transport text would otherwise be taken for an
    // unreadable page.
    if (network_failure(description)) return tr("Couldn't reach Tambrel. Check your internet connection and try again.");
    if (unreadable_page(description)) return tr("Tambrel's sign-in isn't available right now. Try again later.");
    // Qt's \d would take digits of every script.
    static const QRegularExpression service_error(QStringLiteral(R"(^api error \(([0-9]{3})\):\s*(.*)$)"));
    // "api error (404): item not found" gives "Item not found."; code 503 gives the trouble text
    // whatever its message. A description of another form is returned unchanged.
    const auto match = service_error.match(description);
    if (!match.hasMatch()) return description;
    if (match.captured(1).toInt() >= 500) return tr("Tambrel is having trouble right now. Try again in a moment.");
    const QString message = text::trimBlank(match.captured(2));
    if (message.isEmpty()) return tr("That didn't work. Try again.");
    QString sentence = capitalised(message);
    if (!sentence.endsWith(QLatin1Char('.'))) sentence += QLatin1Char('.');
    return sentence;
}

std::optional<QString> Account::workspaceProblem(const QString& code, const Workspace* in) {
    return workspace_problem(code, in);
}

}  // namespace tb::app

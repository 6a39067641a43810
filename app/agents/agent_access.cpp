/*
 * Runs the command-line client as a child process for each operation and keeps what its JSON
 * output says as lists of grants and runs. A refresh reads the status first and the log second,
 * and a list is replaced only when its read parses. Granting and revoking change the client's
 * state, then refresh, so the lists follow the client and not the request. Locking differs: it
 * empties the grants itself after a successful revoke. The coroutines hold a guarded pointer to
 * the model and test it after a wait, because the model may be destroyed while the client runs.
 */
#include "agent_access.hpp"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <algorithm>
#include <limits>

#include "child_process.hpp"
#include "clock.hpp"
#include "command_line_tool.hpp"
#include "dates.hpp"
#include "json.hpp"
#include "notify.hpp"
#include "setting_switches.hpp"
#include "settings.hpp"
#include "tasks.hpp"
#include "variants.hpp"

namespace tb::app {
namespace {

using json::key;

// Clamps instead of casting alone, so 3000000000 becomes 2147483647 and does not wrap to a
// negative count. None means there was no number to read, which callers tell apart from 0.
std::optional<int> integer_at(const QJsonObject& o, const char* k) {
    const auto n = json::number(o, key(k));
    if (!n) return std::nullopt;
    return int(std::clamp<qint64>(*n, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

QStringList texts_at(const QJsonObject& o, const char* k) {
    QStringList out;
    // A missing key or a value of another type reads as an empty array, and elements that are not
    // strings are passed over: ["A", 5, "B"] gives A and B.
    for (const QJsonValue& v : o.value(key(k)).toArray())
        if (v.isString()) out << v.toString();
    return out;
}

// The client's output when it is a JSON array of objects.
std::optional<QList<QJsonObject>> objects_in(const QString& out) {
    const QJsonDocument doc = QJsonDocument::fromJson(out.toUtf8());
    // A parse error yields a null document, which fails this test as well. An empty array passes
    // and gives an empty list, so "nothing there" stays distinct from "unreadable".
    if (!doc.isArray()) return std::nullopt;
    QList<QJsonObject> objects;
    for (const QJsonValue& v : doc.array()) {
        // One stray element rejects the whole output, so the caller keeps its old list and never
        // shows part of a new one.
        if (!v.isObject()) return std::nullopt;
        objects << v.toObject();
    }
    return objects;
}


}  // namespace

// ---- records ----

QDateTime AgentGrant::distantPast() { return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC); }

AgentGrant AgentGrant::read(const QJsonObject& o) {
    AgentGrant g;
    g.vault = json::text(o, key("vault"));
    g.names = texts_at(o, "names");
    g.limited = o.value(key("limited")).toBool(false);
    g.expires = Dates::parse(json::text(o, key("expires_at"))).value_or(distantPast());
    g.runs = integer_at(o, "runs").value_or(0);
    return g;
}

std::optional<AgentRun> AgentRun::read(const QJsonObject& o, int id) {
    AgentRun r;
    r.event = json::text(o, key("event"));
    if (r.event != QLatin1String("run") && r.event != QLatin1String("refused")) return std::nullopt;
    r.id = id;
    r.at = json::text(o, key("at"));
    r.client = json::text(o, key("client"));
    r.command = json::text(o, key("command"));
    r.place = texts_at(o, "envs").join(QStringLiteral(", "));
    // Left empty when the entry has no exit code, so that it is not mistaken for an exit of 0.
    r.exit = integer_at(o, "exit");
    return r;
}

// ---- the model ----

AgentAccess::AgentAccess(QObject* parent)
    : AgentAccess({Settings::shared(), Clock::system(), command_line_client()}, parent) {}

// The settings and the clock are kept as plain pointers and not owned, so both must outlive this
// object.
AgentAccess::AgentAccess(Parts parts, QObject* parent)
    : QObject(parent), settings_(&parts.settings), clock_(&parts.clock), client_(std::move(parts.client)) {}

QVariantList AgentAccess::grantList() const { return variants(grants_); }
QVariantList AgentAccess::runList() const { return variants(runs_); }

void AgentAccess::setGrants(QList<Grant> grants) { assign(grants_, std::move(grants), this, &AgentAccess::grantsChanged); }
void AgentAccess::setRuns(QList<Run> runs) { assign(runs_, std::move(runs), this, &AgentAccess::runsChanged); }
void AgentAccess::setProblem(std::optional<QString> problem) {
    assign(problem_, std::move(problem), this, &AgentAccess::problemChanged);
}
void AgentAccess::setGranting(bool granting) { assign(granting_, granting, this, &AgentAccess::grantingChanged); }

bool AgentAccess::available() const {
    // A fresh QFileInfo on each call notices a client installed or removed meanwhile. It looks at
    // the path as given and does not search PATH, so a bare program name would be sought in the
    // working directory.
    const QFileInfo file(client_);
    return file.isFile() && file.isExecutable();
}

bool AgentAccess::endOnLock() const { return setting_flag(*settings_, switches::agent_end_on_lock); }

// Given "Error:" on one line and "  Error: no such vault" on the next, the first line is empty
// once its mark is cut, and the result is "no such vault". "Error:x" keeps its mark, since neither
// a blank nor the line's end follows it.
std::optional<QString> AgentAccess::firstLine(const QString& text) {
    static const QString error_mark = QStringLiteral("Error:");
    const auto blank = [](QChar c) { return c.isSpace() && c != u'\r'; };
    const auto trimmed = [&](QStringView s) {
        qsizetype from = 0, to = s.size();
        while (from < to && blank(s[from])) ++from;
        while (to > from && blank(s[to - 1])) --to;
        return s.sliced(from, to - from);
    };
    for (const QString& piece : text.split(u'\n', Qt::SkipEmptyParts)) {
        QStringView line = trimmed(piece);
        // One leading mark goes with the blanks after it; a line that held
        // only the mark says nothing, so the next one is read.
        if (line.startsWith(error_mark) && (line.size() == error_mark.size() || blank(line[error_mark.size()])))
            line = trimmed(line.sliced(error_mark.size()));
        if (!line.isEmpty()) return line.toString();
    }
    return std::nullopt;
}

QCoro::Task<> AgentAccess::refresh() {
    if (!available()) co_return;
    QPointer self(this);
    // Both reads use this copy, so a setClient during the first wait cannot spread one refresh
    // over two clients.
    QString client = client_;
    QStringList status_args{QStringLiteral("agent"), QStringLiteral("status"), QStringLiteral("--json")};
    auto status = co_await run_child(client, status_args);
    if (!self) co_return;
    // A failed or unreadable status leaves the grants as they were and still goes on to the log;
    // the two lists are independent.
    if (status) {
        if (auto objects = objects_in(status->out)) {
            QList<Grant> grants;
            for (const QJsonObject& o : *objects) grants << Grant::read(o);
            setGrants(std::move(grants));
        }
    }
    QStringList log_args{QStringLiteral("agent"), QStringLiteral("log"), QStringLiteral("--json"),
                         QStringLiteral("--limit"), QStringLiteral("40")};
    auto log = co_await run_child(client, log_args);
    if (!self || !log) co_return;
    auto objects = objects_in(log->out);
    if (!objects) co_return;
    QList<Run> runs;
    // Walks backwards, so the output's last entry comes first in the list. The id is the position
    // in the output, not in the list: of three entries whose middle one has another event, the ids
    // are 2 and 0.
    for (int i = int(objects->size()) - 1; i >= 0; --i)
        if (auto run = Run::read(objects->at(i), i)) runs << *run;
    setRuns(std::move(runs));
}

QCoro::Task<> AgentAccess::grant(QString vault, int hours, QStringList keys) {
    QPointer self(this);
    setProblem(std::nullopt);
    // Set before the first wait and cleared only after the refresh, so the grants have been read
    // again by the time another grant may be offered.
    setGranting(true);
    // Eight hours become "8h". Keys A and B add "--keys A,B"; without keys the option is left out,
    // which asks for the whole vault.
    QStringList args{QStringLiteral("agent"), QStringLiteral("grant"), QStringLiteral("-p"), vault,
                     QStringLiteral("--ttl"), QString::number(hours) + u'h'};
    if (!keys.isEmpty()) args << QStringLiteral("--keys") << keys.join(u',');
    QString client = client_;
    auto ran = co_await run_child(client, args);
    if (!self) co_return;
    // An error here means the run itself gave no result; a client that ran and refused shows in
    // its exit status, with the reason taken from its error output.
    if (!ran) setProblem(ran.error());
    else if (ran->status != 0) setProblem(firstLine(ran->err).value_or(tr("Agents weren't allowed.")));
    co_await refresh();
    // Tested again, because the refresh waits too and returns quietly when the model has gone.
    if (self) setGranting(false);
}

// The outcome of the run is dropped: the refresh after it shows which grants still stand. Without
// a grant no "-p" is passed, and the client ends them all.
QCoro::Task<> AgentAccess::revoke(std::optional<Grant> grant) {
    QPointer self(this);
    QStringList args{QStringLiteral("agent"), QStringLiteral("revoke")};
    if (grant) args << QStringLiteral("-p") << grant->vault;
    QString client = client_;
    (void)co_await run_child(client, args);
    if (self) co_await refresh();
}

QCoro::Task<> AgentAccess::locked() {
    // Both tests come before the child is started, so a lock with the setting off or the client
    // absent waits for nothing.
    if (!endOnLock() || !available()) co_return;
    QPointer self(this);
    QString client = client_;
    QStringList args{QStringLiteral("agent"), QStringLiteral("revoke")};
    // Unlike revoke, no refresh follows: it would run the client twice more, without the limit
    // given here.
    auto ran = co_await run_child(client, args, ChildLimit{*clock_, lock_limit});
    // A revoke that failed or was cut short may have left grants in the
    // client; the list still shows them.
    if (self && ran && ran->succeeded()) setGrants({});
}

void AgentAccess::allow(const QString& vault, int hours) {
    // The empty key list stands for the whole vault. The task returned by grant may be dropped,
    // since a QCoro task starts at once and runs on without its handle.
    spawn(this, [this, vault, hours] { grant(vault, hours, {}); });
}

void AgentAccess::end(const QVariant& grant) {
    std::optional<Grant> one;
    // The type must match exactly. An undefined value from QML therefore ends every grant, so a
    // view that means one row must pass that row's Grant.
    if (grant.metaType() == QMetaType::fromType<Grant>()) one = grant.value<Grant>();
    spawn(this, [this, one] { revoke(one); });
}

}  // namespace tb::app

/*
 * Runs a program through QProcess while a coroutine waits for its end. The process's signal
 * handlers fill one shared record and wake the waiting coroutine, which then turns the record into
 * a ChildOutcome. A time limit runs as a second coroutine that holds the record only weakly, so a
 * long limit does not keep a finished run in memory.
 */
#include "child_process.hpp"

#include <QByteArray>
#include <QProcess>
#include <QTimer>
#include <array>
#include <coroutine>
#include <memory>
#include <utility>

#include "clock.hpp"

namespace tb::app {
namespace {

// What the child's run shares with its awaiting task and its time limit.
struct Child {
    QProcess process;
    QByteArray out, err;
    bool ended = false;
    bool timedOut = false;
    std::optional<QString> startFailure;
    std::coroutine_handle<> waiter;

    // The waiter resumes on a later turn: it may free this object, which
    // must not happen inside one of the process's own signals.
    void wake() {
        // Swapping the handle for null makes a second wake do nothing, so a suspended coroutine is
        // resumed once. Without a waiter nothing is queued.
        if (auto h = std::exchange(waiter, {})) QTimer::singleShot(0, [h] { h.resume(); });
    }
    bool over() const { return ended || startFailure; }
};

struct Ended {
    Child& child;
    // A start can fail before the coroutine gets here, and wake() then found no waiter; this check
    // keeps it from suspending with nobody left to resume it.
    bool await_ready() const noexcept { return child.over(); }
    void await_suspend(std::coroutine_handle<> h) noexcept { child.waiter = h; }
    void await_resume() const noexcept {}
};

void keep(QByteArray& into, const QByteArray& chunk) {
    // With 10 bytes of room a chunk of 25 adds its first 10; at the cap the room is 0 and the
    // chunk is dropped.
    const qsizetype room = child_output_cap - into.size();
    if (room > 0) into.append(chunk.first(std::min(room, chunk.size())));
}

QCoro::Task<> limit_run(std::weak_ptr<Child> weak, ChildLimit limit) {
    co_await limit.clock.sleep(limit.after);
    // The run may have ended and freed its record during the sleep. kill() does not end the wait
    // itself: the finished handler does, so output written before the limit is kept.
    auto child = weak.lock();
    if (!child || child->over()) co_return;
    child->timedOut = true;
    child->process.kill();
}

}  // namespace

QProcessEnvironment child_environment() {
    static constexpr std::array marks{"CLAUDECODE", "CLAUDE_CODE_ENTRYPOINT", "TAMBREL_AGENT", "CODEX_SANDBOX",
                                      "CURSOR_AGENT", "GEMINI_CLI",             "OPENCODE",      "AIDER_MODEL"};
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : marks) env.remove(QString::fromLatin1(name));
    return env;
}

QCoro::Task<std::expected<ChildOutcome, QString>> run_child(QString program, QStringList arguments,
                                                            std::optional<ChildLimit> limit) {
    auto child = std::make_shared<Child>();
    QProcess& process = child->process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessEnvironment(child_environment());
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // Both pipes are emptied as data comes, so a full one never stops the
    // child.
    Child* c = child.get();
    // The handlers hold a plain pointer: a shared one, stored in a connection of the process that
    // the record itself owns, would keep the record alive for good.
    QObject::connect(&process, &QProcess::readyReadStandardOutput, [c] { keep(c->out, c->process.readAllStandardOutput()); });
    QObject::connect(&process, &QProcess::readyReadStandardError, [c] { keep(c->err, c->process.readAllStandardError()); });
    QObject::connect(&process, &QProcess::errorOccurred, [c](QProcess::ProcessError error) {
        // A crash raises errorOccurred too, but finished follows it and ends the run. After a
        // failed start finished never comes, so the waiter is woken from here.
        if (error != QProcess::FailedToStart || c->ended) return;
        c->startFailure = c->process.errorString();
        c->wake();
    });
    QObject::connect(&process, &QProcess::finished, [c] {
        // The pipes may still hold unread data at the end, so both are read once more before the
        // run counts as over.
        keep(c->out, c->process.readAllStandardOutput());
        keep(c->err, c->process.readAllStandardError());
        c->ended = true;
        c->wake();
    });
    process.start();
    if (limit && !child->over()) limit_run(child, *limit);
    co_await Ended{*child};
    if (child->startFailure && !child->ended) co_return std::unexpected(*child->startFailure);
    ChildOutcome outcome;
    // A normal exit with code 3 gives 3; an end by signal 9 gives 128 + 9 = 137.
    outcome.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : 128 + process.exitCode();
    if (outcome.status == 0 && process.exitStatus() != QProcess::NormalExit) outcome.status = 128;
    outcome.out = QString::fromUtf8(child->out);
    outcome.err = QString::fromUtf8(child->err);
    outcome.timedOut = child->timedOut;
    co_return outcome;
}

}  // namespace tb::app

// Running a helper program as a child process without blocking the main
// thread: standard input from the null device, both outputs collected on
// pipes of their own while it runs, and an optional time limit on a clock,
// after which the child is killed.
#pragma once

#include <QCoroTask>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <chrono>
#include <expected>
#include <optional>

namespace tb::app {

class Clock;

// How a child ended and what it wrote, each output decoded as UTF-8 with
// replacement characters.
struct ChildOutcome {
    // The exit status; 128 plus the signal's number for a child ended by
    // a signal.
    int status = 0;
    QString out;
    QString err;
    // Killed at its time limit.
    bool timedOut = false;

    bool succeeded() const { return status == 0 && !timedOut; }
};

struct ChildLimit {
    Clock& clock;
    std::chrono::milliseconds after;
};

// Each output is kept up to this many bytes; the rest is read and dropped.
inline constexpr qsizetype child_output_cap = 16 << 20;

// This process's environment without the variables by which agents' and
// editors' sessions mark the programs they start.
QProcessEnvironment child_environment();

// Runs program with arguments in child_environment(). Fails, with the
// system's description, only when it cannot be started.
QCoro::Task<std::expected<ChildOutcome, QString>> run_child(QString program, QStringList arguments,
                                                            std::optional<ChildLimit> limit = std::nullopt);

}  // namespace tb::app

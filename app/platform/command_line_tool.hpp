// The link /usr/local/bin/tambrel to the command-line client that ships
// beside the program: whether it is in place, and installing, updating and
// removing it, directly while the folder is writable, else as root through
// pkexec. Main thread only; every operation is synchronous and blocks while
// the polkit agent asks.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

#include "shared.hpp"

namespace tb::app {

// "helpers/tambrel" in the folder of the running program.
QString command_line_client();

class CommandLineTool : public QObject, public Shared<CommandLineTool> {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString problem READ problemText NOTIFY problemChanged)

public:
    // Missing: no executable client beside the program. Stale: a link to
    // another copy's client. Other: anything else at the link's place.
    enum class State { Missing, NotInstalled, Installed, Stale, Other };
    Q_ENUM(State)

    struct Paths {
        QString client;
        QString link;
        QString folder;  // the link's
        // The program's client and /usr/local/bin/tambrel.
        static Paths system();
    };
    // How a privileged script ended: its exit status (126 when the
    // request was dismissed) and what it wrote to its error output.
    struct Outcome {
        int exitCode = 0;
        QString errorOutput;
    };
    using Runner = std::function<Outcome(const QString& script)>;
    // "/bin/sh -c script" through pkexec.
    static Outcome pkexec(const QString& script);
    // Whether this user may change the folder directly.
    using Writable = std::function<bool(const QString& folder)>;
    static bool writable(const QString& folder);

    explicit CommandLineTool(QObject* parent);
    CommandLineTool(Paths paths, Runner runner, QObject* parent, Writable writable = &CommandLineTool::writable);

    State state() const { return state_; }
    const std::optional<QString>& problem() const { return problem_; }
    QString problemText() const { return problem_.value_or(QString()); }
    const Paths& paths() const { return paths_; }

    // Reads the state from the file system; never fails.
    Q_INVOKABLE void refresh();
    // Only while not installed or stale.
    Q_INVOKABLE void install();
    // Only while installed or stale.
    Q_INVOKABLE void remove();

    // Whether both paths name the same file once symbolic links are
    // resolved; a relative path is taken from the current folder.
    static bool same(const QString& a, const QString& b);
    // In single quotes for the shell, each "'" as "'\''".
    static QString quoted(const QString& path);

signals:
    void stateChanged();
    void problemChanged();

private:
    State look() const;
    // The direct action returns its failure, if any.
    void run(const QStringList& commands, const std::function<std::optional<QString>()>& direct);
    void setProblem(std::optional<QString> problem);

    Paths paths_;
    Runner runner_;
    Writable writable_;
    State state_ = State::NotInstalled;
    std::optional<QString> problem_;
};

}  // namespace tb::app

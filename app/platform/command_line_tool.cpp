/*
 * Tracks a symbolic link on disk and changes it on request. Installing and removing first refresh
 * the state, go on only from the states that allow it, and hand run() the same change in two
 * forms: shell commands for the privileged runner and a function that acts directly. run() picks
 * one by whether the folder is writable, records any problem and refreshes again, so the state
 * shown comes from the disk and not from what was asked for.
 */
#include "command_line_tool.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <filesystem>
#include <system_error>

namespace tb::app {
namespace fs = std::filesystem;
namespace {

fs::path native(const QString& path) { return fs::path(QFile::encodeName(path).toStdString()); }

QString text(const fs::path& path) { return QFile::decodeName(QByteArray::fromStdString(path.native())); }

// Another copy's client: the link this program would write, from elsewhere.
const QLatin1String client_tail("/helpers/tambrel");

}  // namespace

QString command_line_client() { return QCoreApplication::applicationDirPath() + client_tail; }

CommandLineTool::Paths CommandLineTool::Paths::system() {
    return {command_line_client(), QStringLiteral("/usr/local/bin/tambrel"), QStringLiteral("/usr/local/bin")};
}

CommandLineTool::Outcome CommandLineTool::pkexec(const QString& script) {
    QProcess process;
    // By its full path: a privileged launcher is never looked up in PATH.
    process.start(QStringLiteral("/usr/bin/pkexec"), {QStringLiteral("/bin/sh"), QStringLiteral("-c"), script});
    // A launcher that cannot be started gives -1 with no text, which makes run() show its general
    // message.
    if (!process.waitForStarted(-1)) return {-1, {}};
    process.closeWriteChannel();
    process.waitForFinished(-1);
    const int code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return {code, QString::fromLocal8Bit(process.readAllStandardError())};
}

CommandLineTool::CommandLineTool(QObject* parent) : CommandLineTool(Paths::system(), &pkexec, parent) {}

bool CommandLineTool::writable(const QString& folder) { return QFileInfo(folder).isWritable(); }

CommandLineTool::CommandLineTool(Paths paths, Runner runner, QObject* parent, Writable writable)
    : QObject(parent), paths_(std::move(paths)), runner_(std::move(runner)), writable_(std::move(writable)) {
    refresh();
}

bool CommandLineTool::same(const QString& a, const QString& b) {
    std::error_code ec;
    // weakly_canonical resolves the part of the path that exists and only normalises the rest, so
    // a path to a file that is gone can still be compared.
    const fs::path left = fs::weakly_canonical(fs::absolute(native(a), ec), ec);
    if (ec) return false;
    const fs::path right = fs::weakly_canonical(fs::absolute(native(b), ec), ec);
    return !ec && left == right;
}

QString CommandLineTool::quoted(const QString& path) {
    QString inner = path;
    // Each quote closes the string, adds an escaped quote and opens it again: /opt/it's becomes
    // '/opt/it'\''s'.
    inner.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + inner + QLatin1Char('\'');
}

CommandLineTool::State CommandLineTool::look() const {
    const QFileInfo client(paths_.client);
    // Tested before the link, so without a client the state is Missing whatever stands at the
    // link's place, and neither install() nor remove() goes on.
    if (!client.isFile() || !client.isExecutable()) return State::Missing;
    std::error_code ec;
    const fs::path link = native(paths_.link);
    const fs::path target = fs::read_symlink(link, ec);
    if (!ec) {
        // A relative target is read from the link's folder, where it
        // points, not from wherever this program runs.
        const fs::path pointed = target.is_absolute() ? target : link.parent_path() / target;
        if (same(text(pointed), paths_.client)) return State::Installed;
        // Judged by the target's text alone, so a link to /opt/old/helpers/tambrel is Stale even
        // when that file is gone. It comes after the comparison above because this program's own
        // client has the same ending.
        if (text(target).endsWith(client_tail)) return State::Stale;
        return State::Other;
    }
    // Reached when the link could not be read. symlink_status() does not follow links, so a plain
    // file or folder here gives Other, which install() never replaces.
    return fs::exists(fs::symlink_status(link, ec)) ? State::Other : State::NotInstalled;
}

void CommandLineTool::refresh() {
    const State now = look();
    if (now == state_) return;
    state_ = now;
    emit stateChanged();
}

void CommandLineTool::install() {
    refresh();
    if (state_ != State::NotInstalled && state_ != State::Stale) return;
    // The link is always written absolute.
    const QString client = QFileInfo(paths_.client).absoluteFilePath();
    // -f replaces a stale link, and -n keeps ln from following an old link to a folder and writing
    // inside it.
    const QStringList commands{QLatin1String("mkdir -p ") + quoted(paths_.folder),
                               QLatin1String("ln -sfn ") + quoted(client) + QLatin1Char(' ') + quoted(paths_.link)};
    run(commands, [this, client]() -> std::optional<QString> {
        std::error_code ignored;
        fs::create_directories(native(paths_.folder), ignored);
        // create_symlink fails on a name that exists, so a stale link goes first. Errors of these
        // two steps can be ignored because they make create_symlink fail, and its error is
        // reported.
        fs::remove(native(paths_.link), ignored);
        std::error_code ec;
        fs::create_symlink(native(client), native(paths_.link), ec);
        if (ec) return paths_.link + QLatin1String(": ") + QString::fromStdString(ec.message());
        return std::nullopt;
    });
}

void CommandLineTool::remove() {
    refresh();
    if (state_ != State::Installed && state_ != State::Stale) return;
    run({QLatin1String("rm -f ") + quoted(paths_.link)}, [this]() -> std::optional<QString> {
        std::error_code ec;
        // Removing a link that is already gone sets no error, just as rm -f succeeds on it.
        fs::remove(native(paths_.link), ec);
        if (ec) return paths_.link + QLatin1String(": ") + QString::fromStdString(ec.message());
        return std::nullopt;
    });
}

void CommandLineTool::run(const QStringList& commands, const std::function<std::optional<QString>()>& direct) {
    // Cleared first, so an old message is gone before the runner blocks.
    setProblem(std::nullopt);
    if (writable_(paths_.folder)) {
        setProblem(direct());
    } else {
        // Joined by "&&", the script stops at the first command that fails and ends with its exit
        // status.
        const Outcome outcome = runner_(commands.join(QLatin1String(" && ")));
        // 126: the request was dismissed, which is no failure to report.
        const QString said = outcome.errorOutput.trimmed();
        if (outcome.exitCode != 0 && outcome.exitCode != 126)
            setProblem(said.isEmpty() ? tr("Couldn't change /usr/local/bin.") : said);
    }
    refresh();
}

void CommandLineTool::setProblem(std::optional<QString> problem) {
    if (problem_ == problem) return;
    problem_ = std::move(problem);
    emit problemChanged();
}

}  // namespace tb::app

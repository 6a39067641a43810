#include "link_handler.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <algorithm>
#include <optional>

#include "app_id.hpp"

namespace tb::app {
namespace {

// xdg-mime's answer, or nothing when it could not run.
std::optional<QString> xdg_mime(const QStringList& arguments) {
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (tool.isEmpty()) return std::nullopt;
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(tool, arguments);
    process.closeWriteChannel();
    if (!process.waitForFinished(20'000)) {
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) return std::nullopt;
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

QStringList data_folders() {
    QStringList folders{LinkHandler::folder()};
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty()) dirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString& dir : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        folders << dir + QLatin1String("/applications");
    return folders;
}

// The program of an entry's Exec line: its first word, quoted or not.
QString exec_program(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (!line.startsWith(QLatin1String("Exec="))) continue;
        // The string value's own escapes first, then the Exec line's quoting.
        QString value;
        const QString raw = line.mid(5).trimmed();
        for (qsizetype i = 0; i < raw.size(); ++i) {
            if (raw[i] == QLatin1Char('\\') && i + 1 < raw.size() && raw[i + 1] == QLatin1Char('\\')) ++i;
            value += raw[i];
        }
        if (!value.startsWith(QLatin1Char('"'))) return value.section(QLatin1Char(' '), 0, 0).replace(QLatin1String("%%"), QLatin1String("%"));
        QString program;
        for (qsizetype i = 1; i < value.size(); ++i) {
            if (value[i] == QLatin1Char('"')) break;
            if (value[i] == QLatin1Char('\\') && i + 1 < value.size()) ++i;
            program += value[i];
        }
        return program.replace(QLatin1String("%%"), QLatin1String("%"));
    }
    return {};
}

// A named handler counts as none when its entry is nowhere to be found, or
// when it is an entry of ours whose program no longer exists.
bool replaceable(const QString& handler) {
    if (handler.isEmpty()) return true;
    if (handler.contains(QLatin1Char('/'))) return false;
    for (const QString& folder : data_folders()) {
        const QString path = folder + QLatin1Char('/') + handler;
        if (!QFileInfo::exists(path)) continue;
        if (!handler.startsWith(QLatin1String(app_id) + QLatin1Char('.'))) return false;
        const QString program = exec_program(path);
        return QDir::isAbsolutePath(program) && !QFileInfo::exists(program);
    }
    return true;
}

}  // namespace

QString LinkHandler::folder() {
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty() || !QDir::isAbsolutePath(data)) data = QDir::homePath() + QLatin1String("/.local/share");
    return data + QLatin1String("/applications");
}

QString LinkHandler::entry(const QString& program) {
    if (program.contains(QLatin1Char('\n')) || program.contains(QLatin1Char('\r'))) return {};
    // Bare when it can be: xdg-mime takes an Exec line's first word as it
    // stands, so a quoted program is one it can't find. Else quoted ("\"",
    // "`", "$" and "\\" escaped), each backslash then doubled for the
    // entry's string value; "%" is "%%" either way.
    static const QString reserved = QStringLiteral(" \t\"'\\><~|&;$*?#()`");
    QString exec = program;
    if (std::any_of(program.begin(), program.end(), [](QChar c) { return reserved.contains(c); })) {
        exec.clear();
        for (const QChar c : program) {
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
                exec += QLatin1Char('\\');
            exec += c;
        }
        exec.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
        exec = QLatin1Char('"') + exec + QLatin1Char('"');
    }
    exec.replace(QLatin1Char('%'), QLatin1String("%%"));
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Tambrel\n"
                          "Exec=%1 %u\n"
                          "Terminal=false\n"
                          "MimeType=%2;\n")
        .arg(exec, QLatin1String(scheme_type));
}

LinkHandler::Outcome LinkHandler::install(const QString& program) {
    Outcome out;
    const QString text = entry(program);
    if (text.isEmpty()) return out;
    const QString dir = folder();
    const QString path = dir + QLatin1Char('/') + QLatin1String(entry_name);
    QFile current(path);
    const bool same = current.open(QIODevice::ReadOnly) && current.readAll() == text.toUtf8();
    current.close();
    if (!same) {
        if (!QDir().mkpath(dir)) return out;
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit()) return out;
        out.wrote = true;
    }
    const auto handler = xdg_mime({QStringLiteral("query"), QStringLiteral("default"), QLatin1String(scheme_type)});
    if (!handler) return out;
    if (*handler == QLatin1String(entry_name) || !replaceable(*handler)) {
        out.claim = Claim::Kept;
        return out;
    }
    const auto set = xdg_mime({QStringLiteral("default"), QLatin1String(entry_name), QLatin1String(scheme_type)});
    out.claim = set ? Claim::Set : Claim::Failed;
    return out;
}

}  // namespace tb::app

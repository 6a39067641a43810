// testing/fake-tambrel-cli in the command-line client's place: what it
// answers per sub-command, and what it saw (arguments, whether standard
// input was at its end, its environment, its process id). Its folder is
// named to it by FAKE_TAMBREL_DIR, set in this process while the object
// lives, so the children it starts inherit it.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "paths.hpp"
#include "testing.hpp"

namespace tb::testing {

class FakeTambrelCli {
public:
    FakeTambrelCli() { qputenv("FAKE_TAMBREL_DIR", QByteArray::fromStdString(dir_.path().string())); }
    ~FakeTambrelCli() { qunsetenv("FAKE_TAMBREL_DIR"); }
    FakeTambrelCli(const FakeTambrelCli&) = delete;
    FakeTambrelCli& operator=(const FakeTambrelCli&) = delete;

    static QString path() { return QString::fromStdString(source_dir() + "/testing/fake-tambrel-cli"); }

    // What the sub-command ("status", "log", "grant", "revoke") writes and
    // how it exits, from its next run on.
    void reply(const std::string& sub, const std::string& out, const std::string& err = {}, int status = 0) {
        write(sub + ".out", out);
        write(sub + ".err", err);
        write(sub + ".status", std::to_string(status));
    }
    void hang(const std::string& sub) { write(sub + ".hang", ""); }
    void big(const std::string& sub) { write(sub + ".big", ""); }

    // Each run's arguments, in order.
    QList<QStringList> runs() const {
        QList<QStringList> out;
        static const QRegularExpression arg(QStringLiteral(R"(\[([^\]]*)\])"));
        for (const QString& line : lines())
            if (line.startsWith(QLatin1String("run"))) {
                QStringList args;
                for (const auto& m : arg.globalMatch(line)) args << m.captured(1);
                out << args;
            }
        return out;
    }
    // How many runs had this sub-command.
    int count(const QString& sub) const {
        int n = 0;
        for (const QStringList& run : runs()) n += run.value(1) == sub;
        return n;
    }
    // "end" or "open" per run.
    QStringList stdinStates() const {
        QStringList out;
        for (const QString& line : lines())
            if (line.startsWith(QLatin1String("stdin: "))) out << line.mid(7);
        return out;
    }
    // NAME=value lines of the sub-command's last run.
    QStringList environment(const std::string& sub) const { return read(sub + ".env").split(u'\n', Qt::SkipEmptyParts); }
    std::optional<qint64> pid(const std::string& sub) const {
        bool ok = false;
        const qint64 n = read(sub + ".pid").trimmed().toLongLong(&ok);
        return ok ? std::optional(n) : std::nullopt;
    }

private:
    void write(const std::string& name, const std::string& text) const { std::ofstream(dir_.path() / name) << text; }
    QString read(const std::string& name) const {
        QFile f(QString::fromStdString((dir_.path() / name).string()));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    QStringList lines() const { return read("log").split(u'\n', Qt::SkipEmptyParts); }

    TempDir dir_;
};

}  // namespace tb::testing

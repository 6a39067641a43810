// One tbscript run on a data folder of its own: the requests go in a line
// each, the replies come back a line each, all in one core. Either the
// whole run at once, or its replies one by one as they come.
#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QStringList>
#include <QTest>
#include <chrono>
#include <gtest/gtest.h>

#include "deadline.hpp"
#include "paths.hpp"
#include "testing.hpp"

namespace tb::testing {

inline QString tbscript_request(const QString& method, const QJsonObject& params = {}) {
    return QString::fromUtf8(
        QJsonDocument(QJsonObject{{"method", method}, {"params", params}}).toJson(QJsonDocument::Compact));
}

// The replies of the run on the data folder; fewer than the requests (a
// failed expectation) when the run ends early.
inline QList<QJsonObject> tbscript_in(const QString& folder, const QStringList& requests) {
    QProcess run;
    run.start(QString::fromStdString(build_dir() + "/bin/tbscript"), {"--dir", folder});
    EXPECT_TRUE(run.waitForStarted(10000));
    run.write((requests.join('\n') + '\n').toUtf8());
    run.closeWriteChannel();
    // A sanitizer build's run takes under a second, a few under the whole
    // suite; a run that does not end is a fault of its own.
    constexpr std::chrono::seconds limit{30};
    if (!run.waitForFinished(int(std::chrono::milliseconds(limit).count()))) {
        ADD_FAILURE() << "tbscript did not finish its " << requests.size() << " requests within " << limit.count()
                      << " s";
        run.kill();
        run.waitForFinished();
    }
    QList<QJsonObject> replies;
    for (const QByteArray& line : run.readAllStandardOutput().split('\n'))
        if (!line.isEmpty()) replies << QJsonDocument::fromJson(line).object();
    EXPECT_EQ(replies.size(), requests.size()) << run.readAllStandardError().toStdString();
    return replies;
}

// The same on dir's "data" folder.
inline QList<QJsonObject> tbscript(const TempDir& dir, const QStringList& requests) {
    return tbscript_in(QString::fromStdString((dir.path() / "data").string()), requests);
}

// A tbscript run on dir's "data" folder whose replies are taken one at a
// time as their lines arrive, the event loop turning meanwhile; killed
// when it is still running at the end.
class TbscriptStream {
public:
    TbscriptStream(const TempDir& dir, const QStringList& requests) {
        run_.start(QString::fromStdString(build_dir() + "/bin/tbscript"),
                   {"--dir", QString::fromStdString((dir.path() / "data").string())});
        EXPECT_TRUE(run_.waitForStarted(10000));
        run_.write((requests.join('\n') + '\n').toUtf8());
        run_.closeWriteChannel();
    }
    ~TbscriptStream() {
        if (run_.state() == QProcess::NotRunning) return;
        run_.kill();
        run_.waitForFinished();
    }
    TbscriptStream(const TbscriptStream&) = delete;
    TbscriptStream& operator=(const TbscriptStream&) = delete;

    // The next reply; an empty object, and a failed expectation, when none
    // came within the limit or the run ended first.
    QJsonObject next(std::chrono::milliseconds limit = wait_limit) {
        QTest::qWaitFor([&] { return run_.canReadLine() || run_.state() == QProcess::NotRunning; }, int(limit.count()));
        if (!run_.canReadLine()) {
            ADD_FAILURE() << "no tbscript reply within " << limit.count() << " ms: "
                          << run_.readAllStandardError().toStdString();
            return {};
        }
        return QJsonDocument::fromJson(run_.readLine()).object();
    }

private:
    QProcess run_;
};

// A second account's core, one tbscript run at a time on its own folder:
// the first run makes a vault with key and signs in to base as email, every
// later one unlocks first.
struct TbscriptAccount {
    TempDir dir;
    bool made = false;
    QString base, email, key;
    TbscriptAccount(QString base, QString email, QString key)
        : base(std::move(base)), email(std::move(email)), key(std::move(key)) {}
    // The replies of the requests, the set-up ones left out; every one must
    // succeed.
    QList<QJsonObject> run(const QStringList& requests) {
        QStringList all;
        int lead = 1;
        if (!made) {
            all << tbscript_request("create_vault", {{"vault_key", key}})
                << tbscript_request("login_dev", {{"server", base}, {"email", email}, {"device_name", "laptop"}});
            lead = 2;
            made = true;
        } else {
            all << tbscript_request("unlock", {{"vault_key", key}});
        }
        all << requests;
        const auto replies = tbscript(dir, all);
        EXPECT_EQ(replies.size(), all.size());
        for (const QJsonObject& r : replies)
            EXPECT_TRUE(r.contains("ok")) << QJsonDocument(r).toJson().toStdString();
        return replies.mid(lead);
    }
    QJsonValue ok(const QJsonObject& reply) const { return reply.value("ok"); }
};

}  // namespace tb::testing

// One tbscript run on a data folder of its own: the requests go in a line
// each, the replies come back a line each, all in one core.
#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QStringList>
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

// The replies of the run on dir's "data" folder; fewer than the requests
// (a failed expectation) when the run ends early.
inline QList<QJsonObject> tbscript(const TempDir& dir, const QStringList& requests) {
    QProcess run;
    run.start(QString::fromStdString(build_dir() + "/bin/tbscript"),
              {"--dir", QString::fromStdString((dir.path() / "data").string())});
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

}  // namespace tb::testing

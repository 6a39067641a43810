// One instance per user: a later start hands its arguments to the first;
// a hostile or broken peer is dropped without harm.
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTest>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "deadline.hpp"
#include "single_instance.hpp"
#include "testing.hpp"

namespace single_instance_test {

using tb::app::SingleInstance;
using Claim = SingleInstance::Claim;

namespace {

QString private_dir(const tb::testing::TempDir& dir, mode_t mode = 0700) {
    const QString path = QString::fromStdString(dir.path().string());
    ::chmod(dir.path().c_str(), mode);
    return path;
}

// Serves this thread's events until work on another thread ends.
template <class T>
T served(std::future<T>& done, const char* what) {
    const tb::testing::Deadline deadline(what);
    while (done.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) QTest::qWait(10);
    return done.get();
}

// A later start on a thread of its own, while this thread serves the first.
Claim later_start(const QString& folder, const QStringList& arguments, std::chrono::milliseconds patience) {
    auto done = std::async(std::launch::async, [&] { return SingleInstance(folder).claim(arguments, patience); });
    return served(done, "the later start's claim");
}

// Raw bytes from a peer on a thread of its own; what it heard back.
QByteArray send_raw(const QString& path, const QByteArray& bytes) {
    auto done = std::async(std::launch::async, [&] {
        QLocalSocket socket;
        socket.connectToServer(path);
        if (!socket.waitForConnected(2000)) return QByteArray("no connection");
        socket.write(bytes);
        socket.waitForBytesWritten(2000);
        QByteArray heard;
        while (socket.waitForReadyRead(1000)) heard += socket.readAll();
        return heard;
    });
    return served(done, "the raw peer's exchange");
}

}  // namespace

TEST(SingleInstance, ALaterStartHandsOverItsArguments) {
    tb::testing::TempDir dir;
    const QString folder = private_dir(dir);
    SingleInstance first(folder);
    ASSERT_EQ(first.claim({"tambrel"}), Claim::First) << first.problem().toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(first.socketPath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u) << "the socket is the user's alone";
    QSignalSpy received(&first, &SingleInstance::arguments);
    EXPECT_EQ(later_start(folder, {"tambrel", "--background"}, std::chrono::seconds(5)), Claim::HandedOver);
    EXPECT_EQ(later_start(folder, {"tambrel", "é \n\"x\""}, std::chrono::seconds(5)), Claim::HandedOver);
    ASSERT_EQ(received.size(), 2);
    EXPECT_EQ(received[0][0].toStringList(), (QStringList{"tambrel", "--background"}));
    EXPECT_EQ(received[1][0].toStringList(), (QStringList{"tambrel", "é \n\"x\""}));
}

TEST(SingleInstance, BrokenPeersAreDropped) {
    tb::testing::TempDir dir;
    const QString folder = private_dir(dir);
    SingleInstance first(folder);
    ASSERT_EQ(first.claim({"tambrel"}), Claim::First);
    QSignalSpy received(&first, &SingleInstance::arguments);
    const QByteArray cases[] = {
        "not json\n",
        "{\"a\":1}\n",
        "[\"tambrel\", 3]\n",
        "[\"tambrel\"",  // never ends its line
        QByteArray(SingleInstance::max_message + 10, 'x'),
    };
    for (const auto& bytes : cases) EXPECT_EQ(send_raw(first.socketPath(), bytes), "") << bytes.left(20).toStdString();
    EXPECT_EQ(received.size(), 0);
    // Still serving.
    EXPECT_EQ(send_raw(first.socketPath(), "[\"tambrel\"]\n"), "ok\n");
    EXPECT_EQ(received.size(), 1);
}

TEST(SingleInstance, TheFolderMustBePrivateAndAStaleSocketIsReplaced) {
    tb::testing::TempDir open;
    SingleInstance shared(private_dir(open, 0755));
    EXPECT_EQ(shared.claim({"tambrel"}, std::chrono::milliseconds(100)), Claim::Failed);
    EXPECT_TRUE(shared.problem().contains("not a private folder"));

    tb::testing::TempDir dir;
    const QString folder = private_dir(dir);
    {
        SingleInstance gone(folder);
        ASSERT_EQ(gone.claim({"tambrel"}), Claim::First);
    }
    // A socket file left behind by an instance that ended.
    QFile stale(folder + "/io.tambrel.Tambrel");
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    SingleInstance next(folder);
    EXPECT_EQ(next.claim({"tambrel"}, std::chrono::seconds(2)), Claim::First) << next.problem().toStdString();
}

}  // namespace single_instance_test

// The files passcode record on a real gnome-keyring: keyring_test.sh starts
// one on a private session bus and runs these cases.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QElapsedTimer>
#include <QProcess>
#include <gtest/gtest.h>

#include "files_lock.hpp"
#include "keyring_lock.hpp"

namespace real_keyring_files_lock_test {

using tb::app::FilesLock;

using tb::testing::lock_keyring;

namespace {

// secret-tool store/clear with the look-up's one attribute.
int store(const QByteArray& text) {
    QProcess tool;
    tool.start("secret-tool", {"store", "--label=files code", "server", FilesLock::service});
    tool.waitForStarted(10000);
    tool.write(text);
    tool.closeWriteChannel();
    tool.waitForFinished(10000);
    return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
}

int clear() {
    QProcess tool;
    tool.start("secret-tool", {"clear", "server", FilesLock::service});
    tool.waitForFinished(10000);
    return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
}

}  // namespace

// One case: the keyring ends locked.
TEST(RealKeyringFilesLock, HasCodeOnlyForADecodingRecordInAnUnlockedKeyring) {
    if (qEnvironmentVariableIsEmpty("TB_KEYRING_TEST")) GTEST_SKIP() << "runs under keyring_test.sh with gnome-keyring";
    EXPECT_FALSE(FilesLock(nullptr).hasCode()) << "no item";
    struct Case {
        const char* text;
        bool hasCode;
    };
    const Case cases[] = {
        {R"({"salt":"c2FsdA==","hash":"aGFzaA=="})", true},
        {R"({"salt":"c2FsdA==","hash":"aGFzaA==","extra":1})", true},
        {R"({"salt":"c2FsdA=="})", false},
        {R"({"salt":"c2FsdA==","hash":"not base64"})", false},
        {"not json", false},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(store(c.text), 0) << c.text;
        EXPECT_EQ(FilesLock(nullptr).hasCode(), c.hasCode) << c.text;
    }

    ASSERT_EQ(store(R"({"salt":"c2FsdA==","hash":"aGFzaA=="})"), 0);
    ASSERT_EQ(lock_keyring(), "");
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(FilesLock(nullptr).hasCode()) << "a locked keyring";
    // No prompter exists here: an unlock attempt would wait it out.
    EXPECT_LT(timer.elapsed(), 5000);
    clear();
}

}  // namespace real_keyring_files_lock_test

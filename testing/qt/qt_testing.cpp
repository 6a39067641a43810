/*
 * Prepares a process for Qt tests and can hand a single test to a fresh process. QtTestEnvironment
 * works through environment variables, so it has to exist before the application object reads
 * them; prepare_qt_application() then sets what needs the application. ran_in_child_process()
 * starts this same program again with a filter naming the current test, and a static flag records
 * whether this process has used its one turn at the real core.
 */
#include "qt_testing.hpp"

#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QLocale>
#include <QProcess>
#include <QQuickWindow>
#include <gtest/gtest.h>

#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace tb::testing {

QtTestEnvironment::QtTestEnvironment() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The offscreen screen as large as a desktop's (its own is 800 by 600,
    // smaller than some of our windows, which fit themselves to it).
    // A child run as another user gets a configuration file of its own: the
    // parent's lies in a folder only the parent may read.
    if (qgetenv("QT_QPA_PLATFORM").startsWith("offscreen")) {
        // The prefix test above also matches a value inherited from a parent,
        // "offscreen:configfile=...", so a child replaces that path with one under its own root().
        const auto config = root() / "offscreen.json";
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // the platform plugin can read the file.
        std::ofstream(config) << R"({"synchronousWindowSystemEvents": false, "windowFrameMargins": true,
 "screens": [{"name": "", "x": 0, "y": 0, "width": 1920, "height": 1200, "logicalDpi": 96, "logicalBpi": 96,
              "dpr": 1}]})";
        qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + QByteArray::fromStdString(config.string()));
    }
    qputenv("QT_SCALE_FACTOR", "1");
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    // TB_TEST_RENDERER=gl: the scene graph on OpenGL (a test of a video
    // picture, which the software renderer does not draw, under Xvfb).
    const bool gl = qgetenv("TB_TEST_RENDERER") == "gl";
    if (!gl) qputenv("QT_QUICK_BACKEND", "software");
    qputenv("LANG", "en_US.UTF-8");
    // Each folder is created under root() with mode 0700, whatever the umask; Qt complains about a
    // runtime folder that others can enter.
    for (auto name : std::array{"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
        auto dir = root() / name;
        std::filesystem::create_directory(dir);
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
        qputenv(name, QByteArray::fromStdString(dir.string()));
    }
}

QtTestEnvironment::~QtTestEnvironment() = default;

void prepare_qt_application() {
    // Has to run before the first QQuickWindow sets up its scene graph; the choice has no effect
    // on one already running.
    if (qgetenv("TB_TEST_RENDERER") != "gl") QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

// previous_ is read in the initialiser list, before the body overwrites the variable. Nested
// objects must end in reverse order to restore the right value.
ScopedDataHome::ScopedDataHome(const std::filesystem::path& dir) : previous_(qgetenv("XDG_DATA_HOME")) {
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(dir.string()));
}

ScopedDataHome::~ScopedDataHome() { qputenv("XDG_DATA_HOME", previous_); }

namespace {

constexpr const char* loopback_child = "TB_TEST_LOOPBACK_ONLY";

// Brings "lo" up in this process's network namespace.
bool loopback_up() {
    // No traffic goes through this socket; the interface ioctls just need a descriptor.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    // The current flags are read first so that adding IFF_UP keeps the others. If reading fails,
    // the && below skips the write.
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = short(request.ifr_flags | IFF_UP);
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    return up;
}

}  // namespace

bool can_isolate_network() {
    // Tries the real thing with a command that does nothing. A missing "unshare", a refusal by the
    // kernel and a run over 30 s all give false.
    QProcess probe;
    probe.start(QStringLiteral("unshare"), {QStringLiteral("-rn"), QStringLiteral("true")});
    return probe.waitForFinished(30'000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

bool ran_in_child_process() { return ran_in_child_process(ChildNetwork::Shared); }

bool ran_in_child_process(ChildNetwork network) {
    // One per process: a child starts with false and so runs its test itself.
    static bool real_core_here = false;
    // Null outside a running test, so call this from a test body.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString name = QStringLiteral("%1.%2").arg(QString::fromUtf8(info->test_suite_name()), QString::fromUtf8(info->name()));
    const bool isolated = network == ChildNetwork::LoopbackOnly;
    if (isolated && qEnvironmentVariableIsSet(loopback_child)) {
        // The child itself: its loopback up, the test runs here.
        EXPECT_TRUE(loopback_up()) << "lo did not come up: " << std::strerror(errno);
        real_core_here = true;
        return false;
    }
    // The first shared call takes this process's turn. An isolated call in the parent leaves the
    // flag alone, so a later shared test can still run here.
    if (!isolated && !real_core_here) {
        real_core_here = true;
        return false;
    }
    QProcess child;
    const QStringList arguments{QStringLiteral("--gtest_filter=") + name};
    if (isolated) {
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(loopback_child), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        child.setProgram(QStringLiteral("unshare"));
        child.setArguments(QStringList{QStringLiteral("-rn"), QCoreApplication::applicationFilePath()} + arguments);
    } else {
        child.setProgram(QCoreApplication::applicationFilePath());
        child.setArguments(arguments);
    }
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start();
    bool finished = child.waitForFinished(300'000);
    EXPECT_TRUE(finished) << name.toStdString() << " did not end";
    // Reaps the killed child, so that its exit status and remaining output can be read below.
    if (!finished) child.kill(), child.waitForFinished();
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // True even when the child failed: the expectations above have already marked this test, and
    // the caller must not run the body again.
    return true;
}

}  // namespace tb::testing

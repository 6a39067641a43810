// The player page's state on the fake core: which kinds are played, the
// address once the length is known, the failed page, and the registry
// left empty when the page leaves.
#include <QCoreApplication>
#include <QCoroTask>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "fake_core.hpp"
#include "media_stream.hpp"
#include "player_page.hpp"
#include "task_wait.hpp"

namespace player_page_test {

using tb::app::PlayerPage;
using tb::app::VaultFile;
using tb::testing::FakeCore;
using State = PlayerPage::State;
namespace media = tb::app::media;

namespace {

// Drives a PlayerPage as a plain object, without QML or a real player, and watches its state, its
// address and the media registry. Setting the bucket and then the file starts the work; a test
// waits for the page to leave Preparing and then checks how it ended. The registry is shared by
// the whole process, so each test notes its count first and compares against that instead of zero.
VaultFile film(const char* id = "01HZXF3M6QK8V4T2N9R5W7Y0AB") {
    VaultFile f;
    f.id = QString::fromLatin1(id);
    f.name = "clip.mp4";
    f.mime = "video/mp4";
    f.kind = "video";
    return f;
}

// Any state other than Preparing ends the wait, a failure included, so callers still have to check
// which state was reached.
bool settled(const PlayerPage& page) {
    return tb::testing::until([&] { return page.state() != State::Preparing; });
}

}  // namespace

// The kind is compared exactly: another case, a leading space or an empty kind is not played.
TEST(PlayerPage, PlaysExactlyVideosAndSounds) {
    struct Case {
        const char* kind;
        bool played;
    };
    const Case cases[] = {{"video", true},     {"audio", true},  {"image", false}, {"gif", false},
                          {"document", false}, {"other", false}, {"Video", false}, {"AUDIO", false},
                          {" video", false},   {"", false}};
    for (const auto& c : cases) EXPECT_EQ(PlayerPage::played(c.kind), c.played) << c.kind;
}

TEST(PlayerPage, PlaysTheAddressAndReleasesItOnLeaving) {
    FakeCore fake;
    fake.file("b", film().id, QByteArray(3000, 'x'));
    const auto before = media::registered();
    PlayerPage page;
    page.setBucket("b");
    page.setFile(film());
    ASSERT_TRUE(settled(page));
    EXPECT_EQ(page.state(), State::Playing);
    // The address is the file's id with an extension; the bucket is not part of it.
    EXPECT_EQ(page.source().toString(), "tambrel-media://file/01HZXF3M6QK8V4T2N9R5W7Y0AB.mp4");
    EXPECT_EQ(media::registered(), before + 1);
    // Leaving must clear the address and the registration before it returns, as the checks follow
    // without a wait.
    page.leave();
    EXPECT_TRUE(page.source().isEmpty());
    EXPECT_EQ(media::registered(), before);
}

TEST(PlayerPage, AFilmWhoseLengthFailsNeverPlays) {
    FakeCore fake;
    // The failing reply is in place before the file is set, because that is when the page asks for
    // the length.
    fake.reply("file_len", FakeCore::Reply::fail("not found: file"));
    const auto before = media::registered();
    PlayerPage page;
    QSignalSpy spy(&page, &PlayerPage::stateChanged);
    page.setBucket("b");
    page.setFile(film());
    ASSERT_TRUE(settled(page));
    EXPECT_EQ(page.state(), State::Failed);
    EXPECT_TRUE(page.source().isEmpty());
    EXPECT_EQ(media::registered(), before);
    for (const auto& args : spy) {
        EXPECT_TRUE(page.source().isEmpty());
        (void)args;
    }
}

TEST(PlayerPage, AnotherFileStartsOverAndLeavesNothingRegistered) {
    FakeCore fake;
    fake.file("b", film().id, QByteArray(3000, 'x'));
    fake.file("b", film("01HZXF3M6QK8V4T2N9R5W7Y0AC").id, QByteArray(2000, 'y'));
    const auto before = media::registered();
    {
        // The page lives in a block of its own, so its destructor has run before the last count
        // and must have removed the second file's registration.
        PlayerPage page;
        page.setBucket("b");
        page.setFile(film());
        ASSERT_TRUE(settled(page));
        // A second file puts the page back to Preparing and drops the first registration within
        // this call; neither check below waits for events.
        page.setFile(film("01HZXF3M6QK8V4T2N9R5W7Y0AC"));
        EXPECT_EQ(page.state(), State::Preparing);
        EXPECT_EQ(media::registered(), before);
        ASSERT_TRUE(settled(page));
        EXPECT_TRUE(page.source().toString().endsWith("AC.mp4"));
    }
    EXPECT_EQ(media::registered(), before);
}

// Times are cut down to whole seconds, not rounded, so 999 ms is still 0:00 and 3,599,999 ms is
// 59:59. Hours appear from 3,600,000 ms on: 3,725,000 ms is 3725 seconds, or 1 hour, 2 minutes and
// 5 seconds, written 1:02:05. A negative time counts as zero.
TEST(PlayerPage, WritesTheBarsTimes) {
    struct Case {
        qint64 ms;
        const char* text;
    };
    const Case cases[] = {{0, "0:00"}, {-5, "0:00"}, {999, "0:00"}, {5'000, "0:05"}, {61'000, "1:01"},
                          {3'599'999, "59:59"}, {3'600'000, "1:00:00"}, {3'725'000, "1:02:05"}};
    for (const auto& c : cases) EXPECT_EQ(PlayerPage::time(c.ms), c.text) << c.ms;
}

}  // namespace player_page_test

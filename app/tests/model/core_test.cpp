/*
 * Checks how Core turns method calls, startup and file reads into values or AppErrors, with
 * FakeCore standing in for the real core. A test scripts replies and file bytes on a FakeCore
 * first, then runs Core, blocking on its coroutines with waitFor, and last inspects what the fake
 * recorded: calls, reads, inits and the threads they ran on. Table-driven tests build a new
 * FakeCore for each row, so replies and records don't leak from one row to the next. CoreEvents is
 * the exception: it is one shared object, so its signal is counted by a spy made per row.
 */
#include "core.hpp"
#include "task_wait.hpp"

#include <QCoroTask>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTimer>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "app_id.hpp"
#include "fake_core.hpp"
#include "qt_testing.hpp"
#include "checked.hpp"

using tb::testing::error_in;

namespace core_test {

using tb::app::AppError;
using tb::app::Core;
using tb::app::CoreEvents;
using tb::testing::FakeCore;
using Reply = FakeCore::Reply;

namespace {

constexpr qint64 MiB = 1024 * 1024;

// Awaits the call and notes how many locked notifications had arrived by
// the time the caller resumed.
QCoro::Task<std::pair<tb::app::Expected<QJsonValue>, int>> call_counting(QString method, const QSignalSpy* locked) {
    // The count has to be taken in the same coroutine, straight after the await. Counting in the
    // test body would also include notifications delivered after the resume, and a late one would
    // go unnoticed.
    auto result = co_await Core::call(method);
    co_return std::pair{std::move(result), int(locked->count())};
}

// Builds bytes that reveal chunks put together in the wrong order. With i * 7 alone the pattern
// would repeat every 256 bytes and all 4 MiB chunks would look alike; the i / 4099 term shifts it.
// Byte 0 is 0, while byte 4194304 (4 MiB) is (0 + 1023) & 0xff = 255 and the one at 8 MiB is 254.
QByteArray pattern(qint64 size) {
    QByteArray bytes(size, '\0');
    for (qint64 i = 0; i < size; ++i) bytes[i] = char((i * 7 + i / 4099) & 0xff);
    return bytes;
}

}  // namespace

// A row with a value expects success and its error columns are ignored; a row without one expects
// an error matching code, message, raw and kind. The rows pin down that only a text "error" makes
// a failure: {"error":42,"ok":1} still gives 1, and an object with neither field gives null.
TEST(CoreCall, RepliesBecomeValuesOrErrors) {
    struct Case {
        const char* name;
        Reply reply;
        std::optional<QJsonValue> value;
        QString code, message;
        // Empty means the error must carry no raw text, which holds for replies that could not be
        // understood. Errors worded by the core, and the missing answer, do carry it.
        std::optional<QString> raw;
        AppError::Kind kind = AppError::Kind::Core;
        // Expected notifications. The code "locked" triggers one, not the text: the row with error
        // "locked" but code "error" expects 0.
        int locked = 0;
    };
    const Case cases[] = {
        {"ok number", Reply::text(R"({"ok":5})"), QJsonValue(5)},
        {"empty object", Reply::text("{}"), QJsonValue(QJsonValue::Null)},
        {"ok null", Reply::text(R"({"ok":null})"), QJsonValue(QJsonValue::Null)},
        {"ok array", Reply::text(R"({"ok":[1,2]})"), QJsonValue(QJsonArray{1, 2})},
        {"error with code", Reply::text(R"({"error":"no such item","code":"not_found"})"), {}, "not_found",
         "no such item", "no such item"},
        {"error without code", Reply::text(R"({"error":"x"})"), {}, "error", "x", "x"},
        {"error with a code that is not text", Reply::text(R"({"error":"x","code":7})"), {}, "error", "x", "x"},
        {"locked", Reply::text(R"({"error":"locked","code":"locked"})"), {}, "locked", "locked", "locked",
         AppError::Kind::Core, 1},
        {"locked text with another code", Reply::text(R"({"error":"locked","code":"error"})"), {}, "error", "locked",
         "locked"},
        {"error that is not text", Reply::text(R"({"error":42,"ok":1})"), QJsonValue(1)},
        {"error null", Reply::text(R"({"error":null})"), QJsonValue(QJsonValue::Null)},
        {"array", Reply::text("[1]"), {}, "error", "The core returned something unreadable."},
        {"bare number", Reply::text("5"), {}, "error", "illegal value", {}, AppError::Kind::Json},
        {"not JSON", Reply::text("nope"), {}, "error", "illegal value", {}, AppError::Kind::Json},
        {"trailing text", Reply::text(R"({"ok":1} x)"), {}, "error", "garbage at the end of the document", {},
         AppError::Kind::Json},
        {"null pointer", Reply::none(), {}, "error", "no answer from the core", "no answer from the core"},
        {"invalid UTF-8 repaired", Reply::text("{\"ok\":\"a\xff\"}"), QJsonValue(QStringLiteral("a\uFFFD"))},
    };
    for (const auto& c : cases) {
        FakeCore fake;
        fake.reply("m", c.reply);
        // Must exist before the call starts, or a notification sent during the call would be
        // missed.
        QSignalSpy locked(&CoreEvents::shared(), &CoreEvents::lockedNotification);
        auto [result, locked_at_resume] = tb::testing::waitFor(call_counting("m", &locked));
        if (c.value) {
            ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error().message.toStdString();
            EXPECT_EQ(*result, *c.value) << c.name;
        } else {
            ASSERT_FALSE(result.has_value()) << c.name;
            EXPECT_EQ(result.error().code, c.code) << c.name;
            EXPECT_EQ(result.error().message, c.message) << c.name;
            EXPECT_EQ(result.error().raw, c.raw) << c.name;
            EXPECT_EQ(result.error().kind, c.kind) << c.name;
        }
        // The notification is queued before the caller resumes, and only once.
        EXPECT_EQ(locked_at_resume, c.locked) << c.name;
        // Gives a second, still queued notification the chance to arrive, so that the count below
        // catches duplicates as well as absences.
        QCoreApplication::processEvents();
        EXPECT_EQ(locked.count(), c.locked) << c.name;
        // Replies handed out by the core have to be given back on the error paths too, including
        // when the text isn't valid JSON.
        EXPECT_EQ(fake.unfreed(), 0u) << c.name;
    }
}

TEST(CoreCall, SendsTheEnvelope) {
    FakeCore fake;
    fake.reply("m", Reply::ok());
    fake.reply("set", Reply::ok());
    ASSERT_TRUE(tb::testing::waitFor(Core::call("m")).has_value());
    QJsonObject params{{"name", "a\"b"}, {"n", 1.5}, {"list", QJsonArray{true, QJsonValue::Null}}};
    ASSERT_TRUE(tb::testing::waitFor(Core::call("set", params)).has_value());
    auto calls = fake.calls();
    ASSERT_EQ(calls.size(), 2u);
    // Compares the exact text: leaving out the parameters still sends an empty "params" object, in
    // compact form.
    EXPECT_EQ(calls[0].request, R"({"method":"m","params":{}})");
    EXPECT_EQ(calls[1].method, "set");
    EXPECT_EQ(calls[1].params, QJsonValue(params));
}

// JSON has no NaN or infinity, and Qt would write them as null, silently changing the request. The
// rows place them at the top level, in an array and two objects deep, so a check of the outer
// values alone would not pass.
TEST(CoreCall, ParametersJsonCannotCarryFailBeforeAnyCall) {
    const double nan = std::nan("");
    const QJsonObject cases[] = {
        {{"x", nan}},
        {{"x", QJsonArray{1, std::numeric_limits<double>::infinity()}}},
        {{"x", QJsonObject{{"y", QJsonObject{{"z", -std::numeric_limits<double>::infinity()}}}}}},
    };
    FakeCore fake;
    for (const auto& params : cases) {
        auto result = tb::testing::waitFor(Core::call("m", params));
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, AppError::Kind::Params);
    }
    EXPECT_TRUE(fake.calls().empty());
    // A near miss: the largest finite number goes through.
    fake.reply("m", Reply::ok());
    EXPECT_TRUE(tb::testing::waitFor(Core::call("m", {{"x", std::numeric_limits<double>::max()}})).has_value());
}

TEST(CoreThreads, CallsAndReadsRunOnBigGatewayThreads) {
    FakeCore fake;
    fake.reply("m", Reply::ok());
    fake.reply("file_len", Reply::ok(3));
    fake.file("b", "f", "abc");
    ASSERT_TRUE(tb::testing::waitFor(Core::call("m")).has_value());
    ASSERT_EQ(tb::testing::waitFor(Core::readAll("b", "f")).value(), "abc");
    std::vector<tb::testing::ThreadSeen> seen;
    for (const auto& c : fake.calls()) seen.push_back(c.thread);
    for (const auto& r : fake.reads()) seen.push_back(r.thread);
    // One call to "m", plus one "file_len" call and one read made by readAll, since three bytes
    // fit in a single chunk.
    ASSERT_EQ(seen.size(), 3u);
    for (const auto& t : seen) {
        EXPECT_EQ(t.name, tb::app::core_thread_name);
        // 16 MiB, counted in bytes.
        EXPECT_GE(t.stack, 16'777'216u);
        EXPECT_FALSE(t.main);
    }
}

TEST(CoreThreads, MainThreadTimersFireWhileACallIsHeld) {
    FakeCore fake;
    fake.reply("slow", Reply::ok(1).hold());
    // A QCoro task starts running when it is created, so the call is already under way before
    // anything awaits it.
    auto task = Core::call("slow");
    ASSERT_TRUE(fake.waitHeld(1));
    int fired = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++fired; });
    timer.start(5);
    // Bounds the loop below, so a blocked event loop ends in a failed expectation and not in a
    // test that hangs.
    QDeadlineTimer deadline(10'000);
    while (fired < 3 && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_GE(fired, 3);
    // Shows that the ticks happened while the call was still open. The release must come after
    // this check and before waitFor, which would otherwise wait for a reply that is held back.
    EXPECT_FALSE(task.isReady());
    fake.release();
    EXPECT_EQ(tb::testing::waitFor(task).value(), QJsonValue(1));
}

TEST(CoreThreads, ConcurrentCallsGetTheirOwnReplies) {
    constexpr int n = 50;
    FakeCore fake;
    // The delay is (50 - i) % 7 milliseconds: call 0 waits 1 ms and call 1 waits 0 ms, so a later
    // call can be answered first.
    for (int i = 0; i < n; ++i) fake.replyFor("echo", QJsonObject{{"i", i}}, Reply::ok(i * 10).after(std::chrono::milliseconds((n - i) % 7)));
    // Delays differ, so the replies come back out of order.
    auto all = [](FakeCore* f) -> QCoro::Task<std::vector<QJsonValue>> {
        std::vector<QCoro::Task<tb::app::Expected<QJsonValue>>> tasks;
        // All calls are started before the first await; awaiting inside this loop would run them
        // one after another and test nothing concurrent.
        for (int i = 0; i < n; ++i) tasks.push_back(Core::call("echo", {{"i", i}}));
        std::vector<QJsonValue> values;
        for (auto& t : tasks) {
            auto r = co_await t;
            // A failed call still fills its slot, so the values after it keep their index and the
            // mismatch is reported for the right call.
            values.push_back(r.value_or(QJsonValue(QStringLiteral("failed"))));
        }
        co_return values;
    };
    auto values = tb::testing::waitFor(all(&fake));
    ASSERT_EQ(values.size(), size_t(n));
    for (int i = 0; i < n; ++i) EXPECT_EQ(values[i], QJsonValue(i * 10)) << i;
    EXPECT_EQ(fake.calls().size(), size_t(n));
}

TEST(CoreStart, MakesAPrivateFolderAndStartsTheCoreOnTheMainThread) {
    tb::testing::TempDir home;
    // Has to be in place before Core::start, which derives the data folder from it.
    tb::testing::ScopedDataHome data_home(home.path() / "data");
    FakeCore fake;
    ASSERT_TRUE(Core::start().has_value());
    const QString dir = tb::app::data_dir();
    EXPECT_EQ(dir, QString::fromStdString((home.path() / "data" / "io.tambrel.Tambrel" / "tambrel").string()));
    // The mask keeps the nine read, write and execute bits. They must equal 0700, so group and
    // others get no access.
    EXPECT_EQ(std::filesystem::status(dir.toStdString()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    auto inits = fake.inits();
    ASSERT_EQ(inits.size(), 1u);
    EXPECT_EQ(inits[0].dir, dir);
    // Unlike calls and reads, which the thread test expects off the main thread, the start runs on
    // it.
    EXPECT_TRUE(inits[0].thread.main);
}

TEST(CoreStart, FailuresStopTheStart) {
    tb::testing::TempDir home;
    tb::testing::ScopedDataHome data_home(home.path());
    FakeCore fake;
    // A file where the folder belongs: the file error, and the core is not started.
    std::filesystem::create_directories(home.path() / "io.tambrel.Tambrel");
    // The temporary stream closes at the end of this statement, so the file is on disk before the
    // start is tried.
    std::ofstream(home.path() / "io.tambrel.Tambrel" / "tambrel") << "x";
    auto blocked = Core::start();
    ASSERT_FALSE(blocked.has_value());
    EXPECT_EQ(blocked.error().kind, AppError::Kind::File);
    EXPECT_TRUE(fake.inits().empty());
    // The core's own error reply.
    std::filesystem::remove(home.path() / "io.tambrel.Tambrel" / "tambrel");
    fake.initReply(Reply::fail("Permission denied (os error 13)", "error"));
    auto refused = Core::start();
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().raw, "Permission denied (os error 13)");
    // Still one: the blocked start never reached the core, and the refused one reached it once. A
    // failed start can therefore be tried again.
    EXPECT_EQ(fake.inits().size(), 1u);
}

TEST(CoreRead, ReadsAWholeFileInChunks) {
    struct Case {
        const char* name;
        qint64 size;
        std::vector<std::uint64_t> lengths;
    };
    const Case cases[] = {
        {"empty", 0, {}},
        {"one byte", 1, {1}},
        {"exactly one chunk", 4 * MiB, {uint64_t(4 * MiB)}},
        {"9 MiB", 9 * MiB, {uint64_t(4 * MiB), uint64_t(4 * MiB), uint64_t(MiB)}},
    };
    for (const auto& c : cases) {
        FakeCore fake;
        const QByteArray bytes = pattern(c.size);
        fake.reply("file_len", Reply::ok(double(c.size)));
        fake.file("b", "f", bytes);
        auto result = tb::testing::waitFor(Core::readAll("b", "f"));
        ASSERT_TRUE(result.has_value()) << c.name;
        EXPECT_TRUE(*result == bytes) << c.name;
        // The buffer is sized once from the announced length, with no spare room from growing. An
        // empty file is left out, as there is nothing to allocate.
        if (c.size) EXPECT_EQ(result->capacity(), c.size) << c.name;
        std::vector<std::uint64_t> lengths;
        for (const auto& r : fake.reads()) {
            lengths.push_back(r.length);
            // The room offered to the core matches the length asked for, also for the shorter last
            // chunk: 9 MiB is read as 4 + 4 + 1.
            EXPECT_EQ(r.capacity, r.length) << c.name;
        }
        EXPECT_EQ(lengths, c.lengths) << c.name;
        auto calls = fake.calls();
        // The length is asked for once, not before each chunk.
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].params, QJsonValue(QJsonObject{{"bucket", "b"}, {"file", "f"}}));
    }
}

TEST(CoreRead, FailuresOfAWholeFileRead) {
    const QString unreadable = "Couldn't decrypt this file.";
    struct Case {
        const char* name;
        QJsonValue length;
        qint64 stored;  // bytes the fake holds
        std::optional<qint64> largest;
        // Zero-based index of the read that fails, or -1 for none. Failing read 0 leaves one
        // recorded read and failing read 1 leaves two, because the failed attempt is counted as
        // well.
        int fail_read = -1;
        bool cancel_after_first = false;
        QString code, message;
        // Reads attempted before giving up. A file over the limit is refused on its announced
        // length, hence 0. When 5 MiB are announced but 4 are stored, the first read takes 4 MiB
        // and the second finds nothing, hence 2.
        size_t reads;
    };
    const Case cases[] = {
        {"read fails", double(5 * MiB), 5 * MiB, {}, 0, false, "error", unreadable, 1},
        {"second read fails", double(5 * MiB), 5 * MiB, {}, 1, false, "error", unreadable, 2},
        {"cancelled before chunk two", double(5 * MiB), 5 * MiB, {}, -1, true, "cancelled", "Cancelled.", 1},
        {"longer than allowed", double(2 * MiB), 2 * MiB, MiB, -1, false, "error", unreadable, 0},
        {"ends before its length", double(5 * MiB), 4 * MiB, {}, -1, false, "error", unreadable, 2},
    };
    for (const auto& c : cases) {
        FakeCore fake;
        fake.reply("file_len", Reply::ok(c.length));
        fake.file("b", "f", pattern(c.stored));
        if (c.fail_read >= 0) fake.failRead(c.fail_read);
        tb::app::CancelToken token;
        // The lambda holds its own copy of the token, so this relies on copies sharing one
        // cancelled state.
        if (c.cancel_after_first) fake.onRead([token] { token.cancel(); });
        auto result = tb::testing::waitFor(Core::readAll("b", "f", c.largest, token));
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_EQ(result.error().code, c.code) << c.name;
        EXPECT_EQ(result.error().message, c.message) << c.name;
        EXPECT_EQ(result.error().raw, std::nullopt) << c.name;
        EXPECT_EQ(fake.reads().size(), c.reads) << c.name;
    }
    // Near misses: exactly the largest length, and a short chunk that still
    // reaches the length, both read.
    FakeCore fake;
    fake.reply("file_len", Reply::ok(double(MiB)));
    fake.reply("file_len", Reply::ok(double(5 * MiB)));
    fake.file("b", "f", pattern(5 * MiB));
    // Uses the first of the two queued lengths. The fake holds 5 MiB, yet the result stops at the
    // announced 1 MiB.
    EXPECT_EQ(tb::testing::waitFor(Core::readAll("b", "f", MiB)).value().size(), MiB);
    // Fewer bytes than asked for is not the end of the file: the next read has to continue where
    // the short one stopped, or the result would differ from the pattern.
    fake.shortRead(1, 1000);
    EXPECT_TRUE(tb::testing::waitFor(Core::readAll("b", "f")).value() == pattern(5 * MiB));
}

// Whatever is not a whole number that fits qint64 counts as 0 and not as an error: text, objects,
// null, 7.5, and 1e300, which is far out of range.
TEST(CoreRead, FileLengthReadsOnlyNumbers) {
    struct Case {
        QJsonValue ok;
        qint64 length;
    };
    const Case cases[] = {
        {7, 7},
        {QJsonValue::Null, 0},
        {"7", 0},
        {QJsonObject{{"len", 7}}, 0},
        {7.5, 0},
        {1e300, 0},
    };
    for (const auto& c : cases) {
        FakeCore fake;
        fake.reply("file_len", Reply::ok(c.ok));
        EXPECT_EQ(tb::testing::waitFor(Core::fileLength("b", "f")).value(), c.length)
            << c.ok.toVariant().toString().toStdString();
    }
    // Not a number: readAll reads nothing.
    FakeCore fake;
    fake.reply("file_len", Reply::ok("big"));
    // Queued second, so the first readAll gets "big", and with it length 0, and the second gets
    // the failure. That error keeps the core's code, unlike a failed read, which gets the general
    // message.
    fake.reply("file_len", Reply::fail("no such file", "not_found"));
    EXPECT_TRUE(tb::testing::waitFor(Core::readAll("b", "f")).value().isEmpty());
    auto failed = tb::testing::waitFor(Core::readAll("b", "f"));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().code, "not_found");
    EXPECT_TRUE(fake.reads().empty());
}

TEST(CoreRead, ReadsARange) {
    FakeCore fake;
    fake.file("b", "f", "0123456789");
    EXPECT_EQ(tb::testing::waitFor(Core::read("b", "f", 2, 3)).value(), "234");
    // A range reaching past the end is cut short: 5 bytes from offset 8 of 10 gives "89". Starting
    // exactly at the end gives an empty success, not an error.
    EXPECT_EQ(tb::testing::waitFor(Core::read("b", "f", 8, 5)).value(), "89");
    EXPECT_EQ(tb::testing::waitFor(Core::read("b", "f", 10, 5)).value(), "");
    EXPECT_EQ(error_in(tb::testing::waitFor(Core::read("b", "missing", 0, 5))).message, "Couldn't decrypt this file.");
    // The read of the missing file counts too, as it did reach the core. The same count after the
    // negative arguments shows that those were stopped earlier.
    EXPECT_EQ(fake.reads().size(), 4u);
    // Negative numbers never reach the core.
    EXPECT_EQ(error_in(tb::testing::waitFor(Core::read("b", "f", -1, 5))).kind, AppError::Kind::Params);
    EXPECT_EQ(error_in(tb::testing::waitFor(Core::read("b", "f", 0, -1))).kind, AppError::Kind::Params);
    EXPECT_EQ(fake.reads().size(), 4u);
}

}  // namespace core_test

/*
 * Exercises the parsing, writing and epoch arithmetic of Time, then the clocks that hand it out.
 * Table rows go from text to Time and back to text, so a fault in either direction shows up as a
 * mismatch. Later rows start from raw seconds and nanoseconds instead, which checks the writer
 * without leaning on the parser. FixedClock is checked to stand still until advanced, which makes
 * it usable wherever a test needs exact times.
 */
#include <gtest/gtest.h>

#include "time.hpp"
#include "checked.hpp"

using tb::testing::last_of;

using tb::Time;

TEST(Time, ReadsAnyOffsetAndWritesUtcWithTheFewestExactDigits) {
    struct Case {
        const char* in;
        const char* out;
    };
    // A fraction is written with three, six or nine digits, whichever is the shortest that loses
    // nothing: .5 becomes .500, .1234 becomes .123400, and .000 vanishes. A tenth digit is dropped
    // on reading. An offset can move the date and even the year: 00:30 at +01:00 on 1 January is
    // 23:30 UTC on 31 December.
    const Case cases[] = {
        {"2024-05-01T10:00:00.250+02:00", "2024-05-01T08:00:00.250Z"},
        {"2024-05-01T08:00:00Z", "2024-05-01T08:00:00Z"},
        {"2024-05-01T08:00:00.000Z", "2024-05-01T08:00:00Z"},
        {"2024-05-01T08:00:00.5Z", "2024-05-01T08:00:00.500Z"},
        {"2024-05-01T08:00:00.1234Z", "2024-05-01T08:00:00.123400Z"},
        {"2024-05-01T08:00:00.123456789Z", "2024-05-01T08:00:00.123456789Z"},
        {"2024-05-01T08:00:00.1234567891Z", "2024-05-01T08:00:00.123456789Z"},
        {"2024-05-01T08:00:00.000001Z", "2024-05-01T08:00:00.000001Z"},
        {"2024-01-01T00:30:00+01:00", "2023-12-31T23:30:00Z"},
        {"2023-12-31T23:30:00-00:30", "2024-01-01T00:00:00Z"},
        {"2024-02-29t12:00:00z", "2024-02-29T12:00:00Z"},
        {"1969-12-31T23:59:59.999Z", "1969-12-31T23:59:59.999Z"},
        {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z"},
        {"9999-12-31T23:59:59Z", "9999-12-31T23:59:59Z"},
    };
    for (const auto& c : cases) {
        auto t = Time::parse(c.in);
        ASSERT_TRUE(t) << c.in;
        EXPECT_EQ(t->rfc3339(), c.out) << c.in;
        EXPECT_EQ(Time::parse(t->rfc3339()).value(), *t) << c.in;
    }
}

TEST(Time, RefusesWhatIsNotRfc3339) {
    // The offset is mandatory and needs its colon, a dot must be followed by a digit, and seconds
    // stop at 59, so a leap second written as 60 is refused.
    for (const char* bad : {"", "2024-05-01", "2024-05-01T08:00:00", "2024-05-01T08:00Z", "2024-13-01T00:00:00Z",
                            "2023-02-29T00:00:00Z", "2024-05-01T24:00:00Z", "2024-05-01T08:00:00.Z",
                            "2024-05-01T08:00:00+0200", "2024-05-01T08:00:00+02", "2024-05-01T08:00:00ZZ",
                            "2024-05-01T08:00:00 Z", "24-05-01T08:00:00Z", "2024-05-01T08:00:60Z"}) {
        EXPECT_FALSE(Time::parse(bad)) << bad;
    }
}

TEST(Time, OffsetFormForRevocations) {
    auto t = Time::parse("2025-03-04T05:06:07.123456Z").value();
    EXPECT_EQ(t.rfc3339_offset(), "2025-03-04T05:06:07.123456+00:00");
    EXPECT_EQ(Time::parse("2025-03-04T05:06:07Z")->rfc3339_offset(), "2025-03-04T05:06:07+00:00");
}

TEST(Time, EpochArithmetic) {
    EXPECT_EQ(Time::from_unix(0).rfc3339(), "1970-01-01T00:00:00Z");
    // One millisecond before the epoch is second -1 plus 999 ms, since the fraction counts forward
    // from the whole second even for negative times.
    EXPECT_EQ(Time::from_unix_ms(-1).rfc3339(), "1969-12-31T23:59:59.999Z");
    EXPECT_EQ(Time::from_unix_ms(1714550400250).unix_ms(), 1714550400250);
    EXPECT_LT(Time::from_unix(5, 1), Time::from_unix(5, 2));
}

TEST(Clock, FixedClockMovesOnlyWhenTold) {
    tb::FixedClock clock(Time::from_unix(100));
    EXPECT_EQ(clock.now(), Time::from_unix(100));
    clock.advance(30);
    EXPECT_EQ(clock.now().secs, 130);
    auto now = tb::Clock::system().now();
    EXPECT_GT(now.secs, Time::parse("2024-01-01T00:00:00Z")->secs);
}

// The text is written in place; calendar edges and the widest years.
TEST(Time, WrittenTextAtCalendarEdges) {
    struct Case {
        Time t;
        const char* out;
    };
    // 2000 is a leap year and 2100 is not, so one second after 2100-02-28T23:59:59Z is already 1
    // March.
    const Case cases[] = {
        {Time::from_unix(951'782'400), "2000-02-29T00:00:00Z"},
        {Time::from_unix(4'107'542'399), "2100-02-28T23:59:59Z"},
        {Time::from_unix(4'107'542'400), "2100-03-01T00:00:00Z"},
        {Time::from_unix(-62'135'596'800), "0001-01-01T00:00:00Z"},
        {Time::from_unix(-62'167'219'200), "0000-01-01T00:00:00Z"},
        {Time::from_unix(253'402'300'799, 999'999'999), "9999-12-31T23:59:59.999999999Z"},
        {Time::from_unix(1'700'000'000, 120'000), "2023-11-14T22:13:20.000120Z"},
        {Time::from_unix(1'700'000'000, 1), "2023-11-14T22:13:20.000000001Z"},
        {Time::from_unix(-1, 500'000'000), "1969-12-31T23:59:59.500Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.t.rfc3339(), c.out);
        // The buffer starts non-empty to prove that appending keeps what is there.
        std::string out = "x";
        c.t.append_rfc3339(out);
        EXPECT_EQ(out, std::string("x") + c.out);
    }
    // Beyond four digits of year the text still reads back.
    auto far = Time::from_unix(253'402'300'800);
    EXPECT_EQ(last_of(far.rfc3339()), 'Z');
    // This is one second past the end of year 9999, so the year takes five characters.
    EXPECT_EQ(far.rfc3339_offset().substr(0, 5), "10000");
}

/*
 * Checks date parsing, the date display styles, day-only values, text rules and byte counts,
 * mostly through tables of input and expected output. Expected instants are built in UTC, and a
 * test whose result depends on the local zone holds a ScopedZone while it formats. Plain days stay
 * QDate values throughout, so they should read the same wherever the zone is set. The expected
 * texts are English with a twelve-hour clock and hold only where the formatter writes that way.
 */
#include "dates.hpp"

#include <gtest/gtest.h>
#include <memory>
#include <unicode/timezone.h>

#include "clock.hpp"
#include "item_kind.hpp"
#include "scoped_zone.hpp"
#include "text.hpp"

namespace dates_test {

using tb::app::DetailSpec;
namespace Dates = tb::app::Dates;
namespace DateStyles = tb::app::DateStyles;
namespace text = tb::app::text;

namespace {

using tb::testing::ScopedZone;

// Expected instants come straight from UTC fields, so they do not shift with the zone of the
// machine running the tests.
QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

}  // namespace

TEST(DatesParse, ReadsInternetDateTimesOnly) {
    struct Case {
        const char* text;
        std::optional<QDateTime> time;
    };
    // An offset is taken off to reach UTC: 10:00 at +02:00 is 08:00, and 00:30 at -01:30 is 02:00.
    // With -00:01, one minute is added to 23:59:59 on 31 December, which carries into the new
    // year. Digits past the millisecond do not survive, so .123456789 ends as 123 ms. Seconds, a
    // capital Z or an offset with a colon, and two-digit fields are required; impossible days and
    // hour 24 are refused, not rolled over.
    const Case cases[] = {
        {"2024-05-01T10:00:00Z", utc(2024, 5, 1, 10, 0, 0)},
        {"2024-05-01T10:00:00.250+02:00", utc(2024, 5, 1, 8, 0, 0, 250)},
        {"2024-05-01T10:00:00.5Z", utc(2024, 5, 1, 10, 0, 0, 500)},
        {"2024-05-01T10:00:00.123456789Z", utc(2024, 5, 1, 10, 0, 0, 123)},
        {"2024-05-01T00:30:00-01:30", utc(2024, 5, 1, 2, 0, 0)},
        {"2024-12-31T23:59:59-00:01", utc(2025, 1, 1, 0, 0, 59)},
        {"2024-05-01", std::nullopt},
        {"2024-05-01 10:00:00Z", std::nullopt},
        {"", std::nullopt},
        {"2024-05-01T10:00:00", std::nullopt},
        {"2024-05-01T10:00Z", std::nullopt},
        {"2024-05-01T10:00:00.Z", std::nullopt},
        {"2024-05-01T10:00:00Zjunk", std::nullopt},
        {"2024-05-01T10:00:00+0200", std::nullopt},
        {"2024-05-01T10:00:00+24:00", std::nullopt},
        {"2024-02-30T10:00:00Z", std::nullopt},
        {"2024-05-01T24:00:00Z", std::nullopt},
        {"2024-5-01T10:00:00Z", std::nullopt},
        {"+2024-05-01T10:00:00Z", std::nullopt},
        {"2024-05-01T10:00:00z", std::nullopt},
    };
    for (const auto& c : cases) {
        auto t = Dates::parse(QString::fromUtf8(c.text));
        EXPECT_EQ(t.has_value(), c.time.has_value()) << c.text;
        // A mismatch is already reported above; this guard keeps the next line from reading an
        // empty optional.
        if (t && c.time) {
            // Comparing milliseconds since the epoch checks the instant itself, whatever offset
            // the parsed value carries.
            EXPECT_EQ(t->toMSecsSinceEpoch(), c.time->toMSecsSinceEpoch()) << c.text;
        }
    }
}

TEST(DateStyles, ShowsTheLocaleStylesWithoutWeekday) {
    ScopedZone zone("America/New_York");
    const QDate day(2024, 9, 3);
    EXPECT_EQ(DateStyles::longDate(day), "September 3, 2024");
    EXPECT_EQ(DateStyles::abbreviatedDate(day), "Sep 3, 2024");
    // 14:05 in New York; ICU puts a narrow no-break space before the mark.
    const QDateTime at = utc(2024, 9, 3, 18, 5, 0);
    EXPECT_EQ(DateStyles::shortTime(at), QString::fromUtf8("2:05\u202FPM"));
    // The abbreviated form joins day and time with a comma, the long form with "at".
    EXPECT_EQ(DateStyles::abbreviatedDateTime(at), QString::fromUtf8("Sep 3, 2024, 2:05\u202FPM"));
    EXPECT_EQ(DateStyles::longDateTime(at), QString::fromUtf8("September 3, 2024 at 2:05\u202FPM"));
}

TEST(DateStyles, FollowTheCurrentZone) {
    const QDateTime at = utc(2024, 9, 3, 23, 30, 0);
    {
        // Each zone has its own block, so Tokyo is gone before UTC is set. Tokyo is nine hours
        // ahead: 23:30 becomes 08:30 on the next day, so the date has to move along with the time.
        ScopedZone zone("Asia/Tokyo");
        EXPECT_EQ(DateStyles::abbreviatedDateTime(at), QString::fromUtf8("Sep 4, 2024, 8:30\u202FAM"));
    }
    {
        ScopedZone zone("UTC");
        EXPECT_EQ(DateStyles::shortTime(at), QString::fromUtf8("11:30\u202FPM"));
    }
}

// The relative form on the largest unit with a whole one passed, read on a
// clock that moves only when told; the future and no time at all too.
TEST(DateStyles, RelativeTakesTheLargestWholeUnit) {
    ScopedZone zone("UTC");
    using namespace std::chrono;
    struct Case {
        milliseconds after;
        const char* shown;
    };
    // Units are cut, not rounded: 23 hours 59 minutes is still 23 hours, 95 days is 3 months and
    // 740 days is 2 years. A single day or week gets a word of its own, while a single second or
    // minute keeps its number.
    const Case cases[] = {
        {0s, "now"},
        {1s, "1 second ago"},
        {30s, "30 seconds ago"},
        {59s, "59 seconds ago"},
        {60s, "1 minute ago"},
        {5min, "5 minutes ago"},
        {hours(23) + minutes(59), "23 hours ago"},
        {hours(24), "yesterday"},
        {hours(24 * 7), "last week"},
        {hours(24 * 95), "3 months ago"},
        {hours(24 * 740), "2 years ago"},
    };
    for (const Case& c : cases) {
        tb::app::ManualClock clock;
        // The start must be read before the clock advances, so that the two readings differ by
        // exactly the row's duration.
        const QDateTime at = clock.wall();
        clock.advance(c.after);
        EXPECT_EQ(DateStyles::relative(at, clock.wall()).toStdString(), c.shown) << c.after.count();
    }
    const QDateTime now = utc(2025, 3, 1, 12, 0, 0);
    EXPECT_EQ(DateStyles::relative(now.addDays(3), now), "in 3 days");
    EXPECT_EQ(DateStyles::relative(now.addSecs(40), now), "in 40 seconds");
    // Calendar months both ways: 1 April is a month after 1 March, 31
    // March is not.
    EXPECT_EQ(DateStyles::relative(utc(2025, 4, 1, 12, 0, 0), now), "next month");
    // Only 30 days lie between, less than the calendar month, so the next unit down is used: 30 /
    // 7 gives 4 whole weeks.
    EXPECT_EQ(DateStyles::relative(utc(2025, 3, 31, 12, 0, 0), now), "in 4 weeks");
}

// In São Paulo the clocks went from 00:00 to 01:00 on 2018-11-04: that day
// has no midnight, and is still a day.
TEST(DetailSpecDays, ADayWithoutMidnightStillReads) {
    ScopedZone zone("America/Sao_Paulo");
    // Reading or writing the day by way of local midnight would hit a time that does not exist in
    // this zone.
    EXPECT_EQ(DetailSpec::parseDay("2018-11-04"), QDate(2018, 11, 4));
    EXPECT_EQ(DetailSpec::dayFormat().format(QDate(2018, 11, 4)), "2018-11-04");
    EXPECT_EQ(DateStyles::longDate(QDate(2018, 11, 4)), "November 4, 2018");
}

TEST(DetailSpecDays, AreTheSameDayInEveryZone) {
    // The first two zones lie 25 hours apart, so a day turned into one fixed instant could not
    // show the same date in both.
    for (const char* id : {"Pacific/Kiritimati", "Pacific/Pago_Pago", "UTC", "Europe/Berlin"}) {
        ScopedZone zone(id);
        EXPECT_EQ(DetailSpec::parseDay("2024-01-01"), QDate(2024, 1, 1)) << id;
        EXPECT_EQ(DateStyles::abbreviatedDate(QDate(2024, 1, 1)), "Jan 1, 2024") << id;
    }
}

TEST(TextRules, TrimBlankKeepsLineBreaks) {
    struct Case {
        const char16_t* in;
        const char16_t* out;
    };
    // Blanks go from both ends, the no-break, em and ideographic spaces included, but trimming
    // stops at a line break. In the fourth row the outer tabs go while the spaces behind the line
    // breaks stay. A string of blanks alone becomes empty.
    const Case cases[] = {
        {u"\t a b \u00A0", u"a b"},
        {u"\na\n", u"\na\n"},
        {u" \u2003\u3000x\u202F", u"x"},
        {u"\t\n a \n\t", u"\n a \n"},
        {u"\r\nx\u2028", u"\r\nx\u2028"},
        {u" \t ", u""},
        {u"", u""},
        {u"a\u200Bb", u"a\u200Bb"},
    };
    for (const auto& c : cases) EXPECT_EQ(text::trimBlank(QString::fromUtf16(c.in)), QString::fromUtf16(c.out));
}

TEST(TextRules, NamesCompareByTheirNormalForm) {
    const QString composed = QString::fromUtf16(u"caf\u00E9"), decomposed = QString::fromUtf16(u"cafe\u0301");
    // QString compares code units, so the two spellings differ here; if they were equal, the next
    // check would prove nothing.
    ASSERT_NE(composed, decomposed);
    EXPECT_TRUE(text::sameName(composed, decomposed));
    EXPECT_FALSE(text::sameName(composed, "cafe"));
    EXPECT_TRUE(text::equalIgnoringCase(QString::fromUtf16(u"CAF\u00C9"), decomposed));
    EXPECT_TRUE(text::equalIgnoringCase("personal", "PERSONAL"));
    EXPECT_FALSE(text::equalIgnoringCase("personal", "personal "));
    // The sharp s folds to two letters, so strings of different length can match, and comparing
    // letter by letter would not do.
    EXPECT_TRUE(text::equalIgnoringCase(QString::fromUtf16(u"Stra\u00DFe"), "STRASSE"));
    EXPECT_TRUE(text::containsIgnoringCase(QString::fromUtf16(u"Mein Caf\u00E9"), QString::fromUtf16(u"CAFE\u0301")));
}

TEST(TextRules, LowerCasingIsFull) {
    // One capital becomes two letters under the full mapping.
    EXPECT_EQ(text::lower(QString::fromUtf16(u"\u0130stanbul")), QString::fromUtf16(u"i\u0307stanbul"));
    // The last sigma takes its word-final form, so lower-casing has to look at a letter's
    // neighbours and not only at the letter.
    EXPECT_EQ(text::lower(QString::fromUtf16(u"\u03A3\u039F\u03A6\u039F\u03A3")), QString::fromUtf16(u"\u03C3\u03BF\u03C6\u03BF\u03C2"));
    EXPECT_EQ(text::lower("MiXeD"), "mixed");
}

TEST(ByteCount, WritesSizesAsTheFileManagerDoes) {
    // Units step by 1000, not 1024, and carry one decimal: 123456 / 1000 = 123.456 gives 123.5 kB.
    // Below 1000 the count is exact, with a singular for one byte alone.
    const std::pair<qint64, const char*> cases[] = {
        {0, "0 bytes"},           {1, "1 byte"},          {2, "2 bytes"},
        {999, "999 bytes"},       {1000, "1.0 kB"},       {123456, "123.5 kB"},
        {1500000, "1.5 MB"},      {209715200, "209.7 MB"}, {209715199, "209.7 MB"},
        {1000000000000, "1.0 TB"},
    };
    // Inside the loop, text is the expected string and hides the namespace alias of that name.
    for (const auto& [bytes, text] : cases) EXPECT_EQ(tb::app::ByteCount::format(bytes), text) << bytes;
}

}  // namespace dates_test

/*
 * Converts between text, Qt dates and ICU instants, for times, stored days and shown styles. Most
 * shown styles go through format_day() or format_time(), which turn their value into a UDate and
 * pass it to format_at() and the formatter kept by style_format(). Days pass through a calendar,
 * local_days() for what is shown and stored_days() for what is stored, each paired with a
 * formatter in the same zone so that the day does not shift. Calendars and kept formatters belong
 * to one thread, and the current zone is set on them again at each use.
 */
#include "dates.hpp"

#include <QCoreApplication>
#include <QLocale>
#include <memory>
#include <string>
#include <unicode/datefmt.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include "icu_text.hpp"

namespace tb::app {
namespace {

// Reads `count` digits at `at`; none when a character is not a digit.
std::optional<int> digits(const QString& s, qsizetype at, int count) {
    if (at + count > s.size()) return std::nullopt;
    int n = 0;
    for (int i = 0; i < count; ++i) {
        const QChar c = s[at + i];
        // Only ASCII digits count; the sum below relies on that, as digits of other scripts have
        // codes far from '0'.
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
        n = n * 10 + (c.unicode() - '0');
    }
    return n;
}

// A place past the end answers false, so callers can probe without checking the length first.
bool is(const QString& s, qsizetype at, char c) { return at < s.size() && s[at] == QLatin1Char(c); }

// One of the two readers: the fraction is required when `fraction`, refused
// otherwise.
std::optional<QDateTime> read_internet_time(const QString& s, bool fraction) {
    // Each field sits at a fixed place: in "2024-05-01T10:00:00" the hour starts at 11, the second
    // at 17, and what follows at 19. A text too short makes digits() give none, which the next
    // check catches.
    auto year = digits(s, 0, 4), month = digits(s, 5, 2), day = digits(s, 8, 2);
    auto hour = digits(s, 11, 2), minute = digits(s, 14, 2), second = digits(s, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    if (!is(s, 4, '-') || !is(s, 7, '-') || !is(s, 10, 'T') || !is(s, 13, ':') || !is(s, 16, ':')) return std::nullopt;
    qsizetype at = 19;
    int ms = 0;
    if (fraction) {
        if (!is(s, at, '.')) return std::nullopt;
        ++at;
        const qsizetype first = at;
        // Digits are weighed 100, 10, 1 and then 0, so ".5" gives 500, ".250" gives 250 and
        // ".1239" gives 123: digits past the millisecond are read but dropped, not rounded.
        int scale = 100;
        while (at < s.size() && s[at] >= QLatin1Char('0') && s[at] <= QLatin1Char('9')) {
            ms += (s[at].unicode() - '0') * scale;
            scale /= 10;
            ++at;
        }
        // A point needs at least one digit after it.
        if (at == first) return std::nullopt;
    }
    int offset = 0;
    if (is(s, at, 'Z')) {
        ++at;
    } else if (is(s, at, '+') || is(s, at, '-')) {
        auto oh = digits(s, at + 1, 2), om = digits(s, at + 4, 2);
        if (!oh || !om || !is(s, at + 3, ':') || *oh > 23 || *om > 59) return std::nullopt;
        offset = (*oh * 60 + *om) * 60 * (is(s, at, '-') ? -1 : 1);
        // Steps over the sign, two digits, the colon and two digits, so the end check below sees
        // only what follows the offset.
        at += 6;
    } else {
        return std::nullopt;
    }
    if (at != s.size()) return std::nullopt;
    const QDate date(*year, *month, *day);
    const QTime time(*hour, *minute, *second, ms);
    // Ranges are left to Qt: February 30 is refused here, and so is a second of 60.
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    // The fields were read as if UTC, so the offset is taken away: 10:00 at "+02:00" has offset
    // 7200 and becomes 08:00 UTC.
    return QDateTime(date, time, Qt::UTC).addSecs(-offset);
}

// A day as an instant: its midnight in a zone, and back.
class Days {
public:
    explicit Days(bool utc) : utc_(utc), calendar_(status_) {}
    std::optional<UDate> midnight(QDate day) {
        zone();
        // Drops the time of day left by an earlier call; without it the result would not be
        // midnight.
        calendar_.clear();
        calendar_.set(UCAL_EXTENDED_YEAR, day.year());
        // ICU counts months from 0 and QDate from 1, hence the -1 here and the +1 in day_of().
        calendar_.set(UCAL_MONTH, day.month() - 1);
        calendar_.set(UCAL_DATE, day.day());
        UErrorCode status = U_ZERO_ERROR;
        UDate at = calendar_.getTime(status);
        if (U_FAILURE(status)) return std::nullopt;
        return at;
    }
    std::optional<QDate> day_of(UDate at) {
        zone();
        UErrorCode status = U_ZERO_ERROR;
        calendar_.setTime(at, status);
        int y = calendar_.get(UCAL_EXTENDED_YEAR, status);
        int m = calendar_.get(UCAL_MONTH, status);
        int d = calendar_.get(UCAL_DATE, status);
        // ICU calls do nothing once status holds a failure, so one check covers the whole chain
        // above.
        if (U_FAILURE(status)) return std::nullopt;
        return QDate(y, m + 1, d);
    }

private:
    // Runs before each conversion so that a kept calendar follows a change of the default zone.
    // The GMT zone belongs to ICU and is copied; the created one is handed over to the calendar.
    void zone() {
        if (utc_) calendar_.setTimeZone(*icu::TimeZone::getGMT());
        else calendar_.adoptTimeZone(icu::TimeZone::createDefault());
    }
    bool utc_;
    // Must stay declared before calendar_: members are initialised in this order, and the
    // calendar's constructor writes to it.
    UErrorCode status_ = U_ZERO_ERROR;
    icu::GregorianCalendar calendar_;
};

// Days shown in the current zone.
Days& local_days() {
    thread_local Days days(false);
    return days;
}

// Stored days are read and written at UTC midnight: the same calendar day
// as in the current zone, and a day whose midnight the zone skips (a
// daylight-saving change at 00:00) still reads, which a strict reader in
// that zone refuses.
Days& stored_days() {
    thread_local Days days(true);
    return days;
}

// ICU formatters keep a calendar they change while they work, so each
// thread has its own.
icu::SimpleDateFormat& day_format() {
    thread_local std::unique_ptr<icu::SimpleDateFormat> format = [] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Locale posix("en_US_POSIX");
        auto f = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(u"yyyy-MM-dd"), posix, status);
        // The GMT calendar makes a parsed day its UTC midnight, which is what stored_days()
        // expects. The format takes ownership of it.
        f->adoptCalendar(new icu::GregorianCalendar(*icu::TimeZone::getGMT(), posix, status));
        // Refuses "2024-02-30" rather than rolling it into March. It acts on the calendar the
        // format holds, so it has to follow adoptCalendar().
        f->setLenient(false);
        return f;
    }();
    return *format;
}

// The values index Cache::formats, so their order must match the order in which style_format()
// fills it, and a new style needs a larger array.
enum class Style { long_date, abbreviated_date, short_time, abbreviated_date_time, month_year, long_date_time };

// The current locale's formatter of a style, made again when the locale
// changes.
icu::DateFormat* style_format(Style style) {
    struct Cache {
        std::string locale;
        std::unique_ptr<icu::DateFormat> formats[6];
    };
    thread_local Cache cache;
    const std::string locale = QLocale().name().toStdString();
    // The kept name starts empty, which no QLocale name is, so a thread's first call fills the
    // cache too.
    if (cache.locale != locale) {
        const icu::Locale l(locale.c_str());
        UErrorCode status = U_ZERO_ERROR;
        using F = icu::DateFormat;
        cache.locale = locale;
        cache.formats[0].reset(F::createDateInstance(F::kLong, l));
        cache.formats[1].reset(F::createDateInstance(F::kMedium, l));
        cache.formats[2].reset(F::createTimeInstance(F::kShort, l));
        cache.formats[3].reset(F::createDateTimeInstance(F::kMedium, F::kShort, l));
        // A skeleton names only the wanted fields; ICU picks their order and wording for the
        // locale.
        cache.formats[4].reset(F::createInstanceForSkeleton(icu::UnicodeString(u"yMMMM"), l, status));
        cache.formats[5].reset(F::createDateTimeInstance(F::kLong, F::kShort, l));
    }
    auto* f = cache.formats[int(style)].get();
    // The cache is keyed by locale alone, so the zone is renewed at each use. The formatter takes
    // ownership of the zone.
    if (f) f->adoptTimeZone(icu::TimeZone::createDefault());
    return f;
}

QString format_at(Style style, UDate at) {
    auto* f = style_format(style);
    if (!f) return {};
    icu::UnicodeString out;
    f->format(at, out);
    return from_icu(out);
}

// Midnight is taken in the zone the formatter shows; a UTC midnight would show as the day before
// anywhere west of Greenwich.
QString format_day(Style style, QDate day) {
    auto at = local_days().midnight(day);
    return at ? format_at(style, *at) : QString();
}

QString format_time(Style style, const QDateTime& time) {
    if (!time.isValid()) return {};
    return format_at(style, UDate(time.toMSecsSinceEpoch()));
}

// Whole calendar months from at to now in the local zone, negative when at
// is later.
qint64 whole_months(const QDateTime& at, const QDateTime& now) {
    const QDateTime from = at.toLocalTime(), to = now.toLocalTime();
    qint64 months = qint64(to.date().year() - from.date().year()) * 12 + to.date().month() - from.date().month();
    // The difference of month numbers ignores the day, so an unfinished month is taken back:
    // January 31 to March 1 counts 2, but two months on is March 31, which is later, so 1 remains.
    // The next line does the same for negative counts.
    if (months > 0 && from.addMonths(int(months)) > to) --months;
    if (months < 0 && from.addMonths(int(months)) < to) ++months;
    return months;
}

}  // namespace

std::optional<QDateTime> Dates::parse(const QString& text) {
    if (auto t = read_internet_time(text, true)) return t;
    return read_internet_time(text, false);
}

std::optional<QDate> DayFormat::parse(const QString& text) const {
    if (text.isEmpty()) return std::nullopt;
    const icu::UnicodeString u = to_icu(text);
    icu::ParsePosition pos(0);
    const UDate at = day_format().parse(u, pos);
    // parse() stops at the first character it can't use, so trailing text shows only as an index
    // short of the end.
    if (pos.getErrorIndex() >= 0 || pos.getIndex() != u.length()) return std::nullopt;
    return stored_days().day_of(at);
}

QString DayFormat::format(QDate day) const {
    auto at = stored_days().midnight(day);
    if (!at) return {};
    icu::UnicodeString out;
    day_format().format(*at, out);
    return from_icu(out);
}

QString DateStyles::longDate(QDate day) { return format_day(Style::long_date, day); }
QString DateStyles::abbreviatedDate(QDate day) { return format_day(Style::abbreviated_date, day); }
QString DateStyles::shortTime(const QDateTime& time) { return format_time(Style::short_time, time); }
QString DateStyles::abbreviatedDateTime(const QDateTime& time) { return format_time(Style::abbreviated_date_time, time); }

QString DateStyles::longDateTime(const QDateTime& time) { return format_time(Style::long_date_time, time); }

QString DateStyles::relative(const QDateTime& at, const QDateTime& now) {
    // Positive when at lies in the past, as is the month count.
    const qint64 seconds = at.secsTo(now);
    const qint64 months = whole_months(at, now);
    struct Step {
        qint64 count;
        URelativeDateTimeUnit unit;
    };
    // Ordered from largest to smallest, as the first count other than 0 wins. Division drops the
    // remainder on both sides of 0: ten days give 0 months and 1 week. A day here is 86400
    // seconds, so 23 hours ago stays in hours even across midnight.
    const Step steps[] = {
        {months / 12, UDAT_REL_UNIT_YEAR},      {months, UDAT_REL_UNIT_MONTH},
        {seconds / 604800, UDAT_REL_UNIT_WEEK}, {seconds / 86400, UDAT_REL_UNIT_DAY},
        {seconds / 3600, UDAT_REL_UNIT_HOUR},   {seconds / 60, UDAT_REL_UNIT_MINUTE},
        {seconds, UDAT_REL_UNIT_SECOND},
    };
    const Step* step = &steps[std::size(steps) - 1];
    for (const Step& s : steps)
        if (s.count != 0) {
            step = &s;
            break;
        }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(QLocale().name().toStdString().c_str());
    icu::RelativeDateTimeFormatter format(locale, nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE, status);
    icu::UnicodeString out;
    // ICU wants the past negative, so the sign is turned: a count of -3 days is passed as 3 and
    // reads "in 3 days".
    if (U_SUCCESS(status)) format.format(-double(step->count), step->unit, out, status);
    if (U_FAILURE(status)) return abbreviatedDateTime(at);
    return from_icu(out);
}

// An invalid time, or a failure in ICU, gives a null date.
QDate DateStyles::localDay(const QDateTime& time) {
    if (!time.isValid()) return {};
    return local_days().day_of(UDate(time.toMSecsSinceEpoch())).value_or(QDate());
}

QString DateStyles::monthYear(const QDateTime& time) { return format_time(Style::month_year, time); }

QString ByteCount::format(qint64 bytes) {
    // Qt writes "1 bytes" and two digits by default: below a kilobyte the
    // words are ours.
    if (bytes == 1 || bytes == -1) return QCoreApplication::translate("ByteCount", "%1 byte").arg(bytes);
    if (bytes < 1000 && bytes > -1000) return QCoreApplication::translate("ByteCount", "%1 bytes").arg(bytes);
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

}  // namespace tb::app

// Dates as the front end reads and shows them: the core's RFC 3339 times,
// the day format of date details, and the shown date styles of the current
// locale and time zone, drawn by ICU (Qt's long format adds a weekday).
#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <optional>

namespace tb::app {

namespace Dates {
// "2024-05-01T10:00:00Z", "2024-05-01T10:00:00.250+02:00": full internet
// date-time, first with a fraction of a second, then without; none for
// anything else (a day alone, a blank for "T", a missing zone).
std::optional<QDateTime> parse(const QString& text);
}  // namespace Dates

// "yyyy-MM-dd", Gregorian, POSIX locale: how date details are stored. A
// stored day is a calendar day, the same in every zone.
class DayFormat {
public:
    // None unless the whole text reads as a day.
    std::optional<QDate> parse(const QString& text) const;
    QString format(QDate day) const;
};

namespace DateStyles {
// "September 3, 2024" in en_US: the long date without weekday.
QString longDate(QDate day);
// "Sep 3, 2024".
QString abbreviatedDate(QDate day);
// "2:05 PM".
QString shortTime(const QDateTime& time);
// The abbreviated date with the shortened time.
QString abbreviatedDateTime(const QDateTime& time);
// The long date with the shortened time, as ICU joins them.
QString longDateTime(const QDateTime& time);
// "30 seconds ago", "5 minutes ago", "yesterday", "last week", "in 3
// days": the largest unit, years down to seconds, with a whole one between
// at and now (calendar months and years in the current zone), in ICU's
// named forms; "now" when none is.
QString relative(const QDateTime& at, const QDateTime& now);
// The calendar day of an instant in the current zone.
QDate localDay(const QDateTime& time);
// "September 2024" in en_US: the wide month and the year, ICU's "yMMMM".
QString monthYear(const QDateTime& time);
}  // namespace DateStyles

// Sizes as the desktop's file manager writes them: "0 bytes", "1 byte",
// "999 bytes", "1.0 kB", "123.5 kB", "1.5 MB" (decimal units, one digit).
namespace ByteCount {
QString format(qint64 bytes);
}  // namespace ByteCount

}  // namespace tb::app

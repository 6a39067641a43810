/*
 * Checks the rows that fileInfoRows builds from a VaultFile, first which rows appear and in what
 * order, then the text of each. Both tests start from the same bare PDF and change only the fields
 * they are about. Rows are looked at through two small helpers, one listing the titles and one
 * fetching a value by its title. The time zone is pinned because dates given in UTC are written in
 * local time.
 */
#include "file_info.hpp"

#include <gtest/gtest.h>

#include <QTimeZone>
#include <functional>

#include "scoped_zone.hpp"

namespace file_info_test {

using tb::app::fileInfoRows;
using tb::app::InfoRow;
using tb::app::VaultFile;
using tb::testing::ScopedZone;

namespace {

VaultFile pdf() {
    VaultFile f;
    f.id = QStringLiteral("f1");
    f.name = QStringLiteral("Lease.pdf");
    f.mime = QStringLiteral("application/pdf");
    f.kind = QStringLiteral("document");
    f.size = 2048;
    return f;
}

QStringList titles(const QList<InfoRow>& rows) {
    QStringList out;
    for (const auto& r : rows) out.append(r.title);
    return out;
}

// A missing row yields a marker text instead of an empty string, so a comparison fails with a
// readable message.
QString value(const QList<InfoRow>& rows, const QString& title) {
    for (const auto& r : rows) {
        if (r.title == title) return r.value;
    }
    return QStringLiteral("<none>");
}

}  // namespace

TEST(FileInfo, LeavesOutEveryRowWhoseValueIsMissing) {
    ScopedZone zone("America/New_York");
    const QDateTime taken(QDate(2024, 9, 3), QTime(18, 5), QTimeZone::utc());
    // Each change is applied to a fresh PDF, so no case sees the fields set by another.
    struct Case {
        const char* what;
        std::function<void(VaultFile&)> change;
        QStringList titles;
    };
    // The lists are compared in order, so the titles added to this base must follow the order of
    // the rows.
    const QStringList base{"Name", "Size", "Type"};
    const std::vector<Case> cases{
        {"a bare PDF", [](VaultFile&) {}, base},
        {"width without height", [](VaultFile& f) { f.width = 4032; }, base},
        {"height without width", [](VaultFile& f) { f.height = 3024; }, base},
        {"both sides", [](VaultFile& f) { f.width = 4032, f.height = 3024; }, base + QStringList{"Dimensions"}},
        {"a length of 0", [](VaultFile& f) { f.durationMs = 0; }, base},
        {"a length below 0", [](VaultFile& f) { f.durationMs = -5; }, base},
        {"an hour", [](VaultFile& f) { f.durationMs = 3'600'000; }, base + QStringList{"Length"}},
        {"taken only", [&](VaultFile& f) { f.takenAt = taken; }, base + QStringList{"Taken"}},
        {"added only", [&](VaultFile& f) { f.importedAt = taken; }, base + QStringList{"Added"}},
        {"an album", [](VaultFile& f) { f.album = QStringLiteral("Trips"); }, base + QStringList{"Album"}},
        {"everything",
         [&](VaultFile& f) {
             // Two sides make one Dimensions row, so these five values add four titles and the
             // album a fifth.
             f.width = 4, f.height = 3, f.durationMs = 61'000, f.takenAt = taken, f.importedAt = taken;
             f.album = QStringLiteral("Trips");
         },
         base + QStringList{"Dimensions", "Length", "Taken", "Added", "Album"}},
    };
    for (const auto& c : cases) {
        VaultFile f = pdf();
        c.change(f);
        EXPECT_EQ(titles(fileInfoRows(f)), c.titles) << c.what;
    }
}

TEST(FileInfo, WritesEachValueInItsOwnForm) {
    ScopedZone zone("America/New_York");
    VaultFile f = pdf();
    f.size = 0;
    f.width = 4032;
    f.height = 3024;
    f.durationMs = 3'600'000;
    f.takenAt = QDateTime(QDate(2024, 9, 3), QTime(18, 5), QTimeZone::utc());
    f.importedAt = QDateTime(QDate(2024, 9, 4), QTime(12, 30), QTimeZone::utc());
    f.album = QStringLiteral("Trips");
    const auto rows = fileInfoRows(f);
    EXPECT_EQ(value(rows, "Name"), "Lease.pdf");
    // A size of 0 is a real value and keeps its row, unlike a length of 0, which drops it.
    EXPECT_EQ(value(rows, "Size"), "0 bytes");
    EXPECT_EQ(value(rows, "Type"), "application/pdf");
    EXPECT_EQ(value(rows, "Dimensions"), QString::fromUtf8("4032 \u00D7 3024"));
    // 3,600,000 ms is 3,600 seconds, exactly one hour.
    EXPECT_EQ(value(rows, "Length"), "1:00:00");
    // New York is four hours behind UTC in September, so 18:05 becomes 2:05 PM. A narrow no-break
    // space, not a plain one, stands before PM.
    EXPECT_EQ(value(rows, "Taken"), QString::fromUtf8("September 3, 2024 at 2:05\u202FPM"));
    // The same shift turns 12:30 UTC into 8:30 AM.
    EXPECT_EQ(value(rows, "Added"), QString::fromUtf8("September 4, 2024 at 8:30\u202FAM"));
    EXPECT_EQ(value(rows, "Album"), "Trips");
}

}  // namespace file_info_test

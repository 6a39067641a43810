// The files feature's records: the lenient readers of file and bucket
// objects, the derived texts and dates, equality and hashing.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <functional>
#include <gtest/gtest.h>

#include "clock.hpp"
#include "file_records.hpp"

namespace file_records_test {

using tb::app::FileBucket;
using tb::app::ManualClock;
using tb::app::VaultFile;

namespace {

// Reads texts with or without milliseconds. QDateTime compares instants, so a value read from
// "10:15:30+02:00" equals the one made here from "08:15:30Z".
QDateTime utc(const char* text) { return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs); }

std::string show(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString(); }

}  // namespace

// The id must be present and a string: a number, null or array is refused like a missing one, and
// a name can't stand in for it. Everything else has a default.
TEST(VaultFileReader, OnlyATextIdIsNeeded) {
    for (const QJsonObject& o : {QJsonObject{}, QJsonObject{{"id", 7}}, QJsonObject{{"id", QJsonValue::Null}},
                                 QJsonObject{{"id", QJsonArray{"a"}}}, QJsonObject{{"name", "a.jpg"}}})
        EXPECT_FALSE(VaultFile::from(o)) << show(o);
    const auto bare = VaultFile::from({{"id", "F1"}});
    ASSERT_TRUE(bare);
    // Comparing with a default-constructed record ties the reader's defaults to the struct's own;
    // changing one without the other fails here.
    VaultFile expected;
    expected.id = "F1";
    EXPECT_EQ(*bare, expected);
    EXPECT_EQ(bare->name, "");
    EXPECT_EQ(bare->mime, "application/octet-stream");
    EXPECT_EQ(bare->kind, "other");
    EXPECT_EQ(bare->size, 0);
    // The optionals are tested for presence, not value, so a width read as 0 instead of left out
    // would fail this line.
    EXPECT_FALSE(bare->album || bare->takenAt || bare->importedAt || bare->width || bare->height || bare->durationMs ||
                 bare->trashedAt || bare->hasThumb);
}

// A member of the wrong type never fails the whole record: it falls back to its default, or to no
// value for an optional field. Each row puts one such member beside a valid id.
TEST(VaultFileReader, AMemberOfAnotherTypeCountsAsMissing) {
    struct Row {
        const char* key;
        QJsonValue value;
        std::function<bool(const VaultFile&)> holds;
    };
    // Fractions are cut toward zero, so -12.9 becomes -12 and not -13, and 5e9 needs a size wider
    // than 32 bits. Texts holding numbers are not converted, nor is 1 taken for true. An unknown
    // kind is kept as written and only its symbol falls back. An empty album counts as no album.
    const Row rows[] = {
        {"name", 3, [](const VaultFile& f) { return f.name == ""; }},
        {"mime", QJsonValue::Null, [](const VaultFile& f) { return f.mime == "application/octet-stream"; }},
        {"kind", true, [](const VaultFile& f) { return f.kind == "other"; }},
        {"kind", "sculpture", [](const VaultFile& f) { return f.kind == "sculpture" && f.symbol() == "doc"; }},
        {"size", 12.9, [](const VaultFile& f) { return f.size == 12; }},
        {"size", -12.9, [](const VaultFile& f) { return f.size == -12; }},
        {"size", "12", [](const VaultFile& f) { return f.size == 0; }},
        {"size", 5e9, [](const VaultFile& f) { return f.size == 5'000'000'000; }},
        {"album", "", [](const VaultFile& f) { return !f.album; }},
        {"album", 1, [](const VaultFile& f) { return !f.album; }},
        {"album", "Trip", [](const VaultFile& f) { return f.album == "Trip"; }},
        // NFD "Café" is kept as its NFC spelling.
        {"album", QString::fromUtf8("Cafe\u0301"), [](const VaultFile& f) { return f.album == QString::fromUtf8("Caf\u00e9"); }},
        {"width", 640.75, [](const VaultFile& f) { return f.width == 640; }},
        {"width", "640", [](const VaultFile& f) { return !f.width; }},
        {"height", QJsonValue::Null, [](const VaultFile& f) { return !f.height; }},
        {"duration_ms", 61500.9, [](const VaultFile& f) { return f.durationMs == 61500; }},
        {"has_thumb", "true", [](const VaultFile& f) { return !f.hasThumb; }},
        {"has_thumb", 1, [](const VaultFile& f) { return !f.hasThumb; }},
        {"has_thumb", true, [](const VaultFile& f) { return f.hasThumb; }},
        {"taken_at", 1714558530, [](const VaultFile& f) { return !f.takenAt; }},
        {"imported_at", "2024-05-01T10:15:30Z", [](const VaultFile& f) { return f.importedAt == utc("2024-05-01T10:15:30Z"); }},
        {"trashed_at", "2024-05-01T10:15:30.250+02:00",
         [](const VaultFile& f) { return f.trashedAt == utc("2024-05-01T08:15:30.250Z"); }},
    };
    for (const Row& r : rows) {
        const QJsonObject o{{"id", "F"}, {r.key, r.value}};
        auto f = VaultFile::from(o);
        // Stops the test before the predicate dereferences the optional.
        ASSERT_TRUE(f) << show(o);
        EXPECT_TRUE(r.holds(*f)) << show(o);
    }
}

TEST(VaultFileReader, DatesReadAloneAndOnlyInInternetForm) {
    struct Row {
        const char* text;
        const char* date;  // null: none
    };
    // A date needs the "T", a time and an offset or "Z"; a fraction of a second is optional. With
    // +02:00, 10:15:30 becomes 08:15:30 UTC. A time without an offset is refused, not read as
    // local time.
    const Row rows[] = {
        {"2024-05-01T10:15:30Z", "2024-05-01T10:15:30Z"},
        {"2024-05-01T10:15:30.250Z", "2024-05-01T10:15:30.250Z"},
        {"2024-05-01T10:15:30+02:00", "2024-05-01T08:15:30Z"},
        {"2024-05-01", nullptr},
        {"2024-05-01 10:15:30Z", nullptr},
        {"2024-05-01T10:15:30", nullptr},
        {"yesterday", nullptr},
    };
    for (const Row& r : rows) {
        // A bad date in one field leaves the other two as they are.
        auto f = VaultFile::from({{"id", "F"},
                                  {"taken_at", r.text},
                                  {"imported_at", "2020-01-01T00:00:00Z"},
                                  {"trashed_at", "2021-01-01T00:00:00Z"}});
        ASSERT_TRUE(f) << r.text;
        if (r.date) EXPECT_EQ(f->takenAt, utc(r.date)) << r.text;
        else EXPECT_FALSE(f->takenAt) << r.text;
        EXPECT_EQ(f->importedAt, utc("2020-01-01T00:00:00Z")) << r.text;
        EXPECT_EQ(f->trashedAt, utc("2021-01-01T00:00:00Z")) << r.text;
        // The shown date falls back to the import date.
        EXPECT_EQ(f->date(), r.date ? utc(r.date) : utc("2020-01-01T00:00:00Z")) << r.text;
    }
    // With neither a capture nor an import date, date() still returns a value, one earlier than
    // 1900, so callers can sort by it without a special case.
    const auto undated = VaultFile::from({{"id", "F"}});
    EXPECT_EQ(undated->date(), VaultFile::distantPast());
    EXPECT_LT(VaultFile::distantPast(), utc("1900-01-01T00:00:00Z"));
}

TEST(VaultFileTexts, SymbolsAndDurations) {
    // Kinds are matched exactly: "Image" with a capital falls through to "doc", as the empty kind
    // does.
    const std::pair<const char*, const char*> symbols[] = {
        {"image", "photo"}, {"gif", "photo.stack"}, {"video", "film"}, {"audio", "waveform"},
        {"document", "doc.text"}, {"other", "doc"}, {"Image", "doc"}, {"", "doc"}};
    for (const auto& [kind, symbol] : symbols)
        EXPECT_EQ(VaultFile::from({{"id", "F"}, {"kind", kind}})->symbol(), symbol) << kind;

    // Milliseconds are cut, not rounded: 59999 gives "0:59" and 999 gives "0:00". Hours appear
    // from 3600000 on, and the minutes are then padded: 3725000 ms is 1 h 2 min 5 s, "1:02:05".
    // Hours have no upper limit of two digits. Zero, negative and missing lengths give no text at
    // all.
    const std::pair<QJsonValue, const char*> durations[] = {
        {61500, "1:01"},         {3725000, "1:02:05"}, {59999, "0:59"}, {3599999, "59:59"},
        {3600000, "1:00:00"},    {999, "0:00"},        {0, nullptr},    {-5, nullptr},
        {QJsonValue::Null, nullptr}, {360000000, "100:00:00"}};
    for (const auto& [ms, text] : durations) {
        auto f = VaultFile::from({{"id", "F"}, {"duration_ms", ms}});
        if (text) EXPECT_EQ(f->duration(), QString::fromLatin1(text)) << ms.toDouble();
        else EXPECT_FALSE(f->duration()) << ms.toDouble();
    }
}

// A part of a day counts as a whole one: deleted 29.5 days ago with a period of 30, half a day is
// left and 1 is shown. Past the period the result stays at 0 instead of going negative.
TEST(VaultFileTexts, DaysLeftRoundsUpAndStopsAtZero) {
    // The time is fixed, so the boundary rows, such as one second after 29 days, give the same
    // result on every run.
    ManualClock clock(utc("2024-06-01T12:00:00Z"));
    const qint64 day = 86'400;
    struct Row {
        std::optional<qint64> trashedSecondsAgo;
        qint64 days;
        qint64 left;
    };
    // A file without a deletion time has the full period left, whatever that period is. One second
    // after deletion 30 days still show, because 29 days and 86399 seconds round up.
    const Row rows[] = {
        {30 * day, 30, 0},         {29 * day + day / 2, 30, 1}, {std::nullopt, 30, 30}, {std::nullopt, 7, 7},
        {31 * day, 30, 0},         {0, 30, 30},                 {1, 30, 30},            {day, 7, 6},
        {29 * day + 1, 30, 1},     {1000 * day, 30, 0},
    };
    for (const Row& r : rows) {
        QJsonObject o{{"id", "F"}};
        if (r.trashedSecondsAgo)
            o.insert("trashed_at", clock.wall().addSecs(-*r.trashedSecondsAgo).toString(Qt::ISODate));
        EXPECT_EQ(VaultFile::from(o)->daysLeft(r.days, clock), r.left) << show(o);
    }
}

// Each change below alters one member of a full record and must alter both equality and hash. A
// field added to VaultFile needs an entry here, or leaving it out of either goes unnoticed.
TEST(VaultFileEquality, EveryFieldCountsInOrder) {
    const QJsonObject full{{"id", "F"},
                           {"name", "a.jpg"},
                           {"mime", "image/jpeg"},
                           {"kind", "image"},
                           {"size", 10},
                           {"album", "Trip"},
                           {"taken_at", "2024-05-01T10:15:30Z"},
                           {"imported_at", "2024-05-02T10:15:30Z"},
                           {"width", 4},
                           {"height", 3},
                           {"duration_ms", 1000},
                           {"has_thumb", true},
                           {"trashed_at", "2024-05-03T10:15:30Z"}};
    const VaultFile base = *VaultFile::from(full);
    EXPECT_EQ(*VaultFile::from(full), base);
    // Equal records must hash alike, or a QHash or QSet would miss a stored file.
    EXPECT_EQ(qHash(*VaultFile::from(full)), qHash(base));
    // The changes are as small as the fields allow, such as one millisecond in "taken_at". A null
    // stands for a missing member, so present against absent is compared for the optional fields
    // too.
    const std::pair<const char*, QJsonValue> changes[] = {
        {"id", "G"},          {"name", "b.jpg"},       {"mime", "image/png"}, {"kind", "gif"},
        {"size", 11},         {"album", "Home"},       {"album", QJsonValue::Null},
        {"taken_at", "2024-05-01T10:15:30.001Z"},      {"imported_at", QJsonValue::Null},
        {"width", 5},         {"height", QJsonValue::Null}, {"duration_ms", 1001},
        {"has_thumb", false}, {"trashed_at", "2024-05-03T10:15:31Z"}};
    for (const auto& [key, value] : changes) {
        // A fresh copy for each change, so the differences don't add up.
        QJsonObject o = full;
        o.insert(key, value);
        const VaultFile other = *VaultFile::from(o);
        EXPECT_NE(other, base) << key;
        // Unequal values may share a hash in general. This asks for more than a QHash needs, to
        // prove that the changed field is fed into the hash.
        EXPECT_NE(qHash(other), qHash(base)) << key;
    }
    // A missing width and a width of 0 hash apart: presence is fed first.
    EXPECT_NE(qHash(*VaultFile::from({{"id", "F"}})), qHash(*VaultFile::from({{"id", "F"}, {"width", 0}})));
}

// Unlike a file, a bucket needs a name as well as an id, and both must be strings. The place text
// is decided by the role first and by the kind only for an owned bucket.
TEST(FileBucketReader, NeedsIdAndNameAndReadsThePlace) {
    for (const QJsonObject& o : {QJsonObject{{"id", "B"}}, QJsonObject{{"name", "Photos"}},
                                 QJsonObject{{"id", 1}, {"name", "Photos"}}, QJsonObject{{"id", "B"}, {"name", 2}}})
        EXPECT_FALSE(FileBucket::from(o)) << show(o);
    struct Row {
        QJsonObject o;
        const char* place;
        bool owned;
    };
    // A missing role, or one of another type, reads as "owner", but a text other than exactly
    // "owner" makes the bucket a shared one: "Owner" and "" both do. A shared bucket shows the
    // same line whether its kind is "local" or "platform". An owned "s3" bucket shows its
    // location, even an empty one, and an unknown kind such as "phone" shows nothing.
    const Row rows[] = {
        {{{"id", "B"}, {"name", "Photos"}}, "On this computer", true},
        {{{"id", "B"}, {"name", "Photos"}, {"role", 5}, {"kind", QJsonValue::Null}}, "On this computer", true},
        {{{"id", "B"}, {"name", "Photos"}, {"role", "owner"}, {"kind", "platform"}}, "Tambrel cloud", true},
        {{{"id", "B"}, {"name", "P"}, {"role", "owner"}, {"kind", "s3"}, {"location", "pics · https://s3.example"}},
         "pics · https://s3.example", true},
        {{{"id", "B"}, {"name", "P"}, {"kind", "s3"}, {"location", ""}}, "", true},
        {{{"id", "B"}, {"name", "P"}, {"kind", "phone"}}, "", true},
        {{{"id", "B"}, {"name", "P"}, {"role", "reader"}, {"kind", "local"}}, "Shared with you · read-only", false},
        {{{"id", "B"}, {"name", "P"}, {"role", "reader"}, {"kind", "platform"}}, "Shared with you · read-only", false},
        {{{"id", "B"}, {"name", "P"}, {"role", "Owner"}, {"kind", "local"}}, "Shared with you · read-only", false},
        {{{"id", "B"}, {"name", "P"}, {"role", ""}}, "Shared with you · read-only", false},
    };
    for (const Row& r : rows) {
        auto b = FileBucket::from(r.o);
        ASSERT_TRUE(b) << show(r.o);
        EXPECT_EQ(b->place(), QString::fromUtf8(r.place)) << show(r.o);
        EXPECT_EQ(b->owned(), r.owned) << show(r.o);
    }
    const auto bare = FileBucket::from({{"id", "B"}, {"name", "Photos"}});
    EXPECT_EQ(bare->role, "owner");
    EXPECT_EQ(bare->kind, "local");
    EXPECT_EQ(bare->location, "");
    // "other" differs from each value of the bare bucket, defaults included, so one field changes
    // per round. insert() replaces the id or name and adds the remaining keys.
    for (const char* key : {"id", "name", "role", "kind", "location"}) {
        QJsonObject o{{"id", "B"}, {"name", "Photos"}};
        o.insert(key, "other");
        EXPECT_NE(*FileBucket::from(o), *bare) << key;
        EXPECT_NE(qHash(*FileBucket::from(o)), qHash(*bare)) << key;
    }
}

}  // namespace file_records_test

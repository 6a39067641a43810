// The albums list's model on the fake core: rows and counts before and
// after listing, the trash row by role, titles, and a change of bucket.
#include "bucket_albums.hpp"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "app_model.hpp"
#include "files_model.hpp"
#include "model_harness.hpp"

namespace bucket_albums_test {

using tb::app::BucketAlbumsModel;
using tb::app::BucketPlace;
using tb::app::FileBucket;
using tb::app::FilesModel;
using tb::testing::FakeCore;
using tb::testing::Harness;
using tb::testing::methods;
using tb::testing::sentParams;
using tb::testing::test_clock;
using Reply = FakeCore::Reply;

namespace {

// The result of from is dereferenced unchecked, so the values must form a record it accepts. An
// empty location, as b2 gets below, leads to the blank subtitle.
FileBucket bucket(const char* id, const char* role, const char* location = "/data/b") {
    return *FileBucket::from(
        {{"id", id}, {"name", QString("Bucket ") + id}, {"role", role}, {"kind", "local"}, {"location", location}});
}

// Without an album the key is still written, as JSON null.
QJsonObject file(const char* id, const char* album = nullptr) {
    QJsonObject o{{"id", id}, {"name", QString(id) + ".jpg"}};
    o.insert("album", album ? QJsonValue(album) : QJsonValue());
    return o;
}

// The files model is shared by the whole process, so the destructor has to empty and unbind it or
// the next fixture would start with this one's buckets and files.
struct Albums {
    Harness h;
    FilesModel& files = FilesModel::shared();
    Albums() {
        files.bind(h.model.get(), &test_clock());
        files.setBuckets({bucket("b1", "owner"), bucket("b2", "reader", "")});
        // No bucket has an entry yet, so contains() on the files later tells that a listing has
        // landed.
        files.setFiles({});
    }
    ~Albums() {
        // Calls still running must end before the unbinding. The harness is a member and so is
        // destroyed after this body, which keeps the fake there to answer them.
        Harness::settle([&] { return h.fake.quiet(); });
        files.bind(nullptr, nullptr);
        files.setFiles({});
        files.setBuckets({});
    }
};

// "title:count" per row, "-" for no count, "|" before the second section.
QStringList rows(const BucketAlbumsModel& model) {
    QStringList out;
    for (const auto& v : model.rows()) {
        const auto row = v.toMap();
        const qlonglong count = row["count"].toLongLong();
        // A trash row without a count becomes "|Recently Deleted:-"; a negative count stands for
        // "not known", while 0 would print as a number.
        out << (row["section"].toInt() == 1 ? "|" : "") + row["title"].toString() + ":" +
                   (count < 0 ? QString("-") : QString::number(count));
    }
    return out;
}

TEST(BucketAlbumsModel, RowsBeforeAndAfterTheListing) {
    struct Row {
        const char* bucket;
        QStringList before, after;
        QString title, subtitle;
    };
    // Of the four files, f1 and f2 are in Trip, f3 has no album and f4 is in an album that shares
    // the first row's title. So that title comes twice: 4 for the whole bucket, then 1 for the
    // album. Listing leaves the trash count unknown, and only the owner's bucket has that row.
    const QList<Row> table{
        {"b1", {"All Photos and Files:-", "|Recently Deleted:-"},
         {"All Photos and Files:4", "All Photos and Files:1", "Trip:2", "|Recently Deleted:-"}, "Bucket b1",
         "/data/b"},
        {"b2", {"All Photos and Files:-"}, {"All Photos and Files:4", "All Photos and Files:1", "Trip:2"}, "Bucket b2",
         "\u00a0"},
        {"gone", {"All Photos and Files:-"}, {"All Photos and Files:4", "All Photos and Files:1", "Trip:2"}, "",
         "\u00a0"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.bucket);
        Albums a;
        // Held back until release(), so the rows can be read while the listing is still under way.
        a.h.fake.reply("list_files", Reply::ok(QJsonArray{file("f1", "Trip"), file("f2", "Trip"), file("f3"),
                                                          file("f4", "All Photos and Files")})
                                         .hold());
        // Declared after the fixture, so it is destroyed before the shared model is unbound.
        BucketAlbumsModel model;
        model.setBucketID(row.bucket);
        EXPECT_EQ(rows(model), row.before);
        EXPECT_EQ(model.title(), row.title);
        const auto known = a.files.bucket(row.bucket);
        EXPECT_EQ(model.subtitle(), known && !known->place().isEmpty() ? known->place() : QString("\u00a0"));
        a.h.fake.release();
        ASSERT_TRUE(Harness::settle([&] { return a.files.files().contains(row.bucket); }));
        EXPECT_EQ(rows(model), row.after);
        EXPECT_EQ(sentParams(a.h.fake, "list_files").size(), 1);
    }
}

TEST(BucketAlbumsModel, AnotherBucketListsItAndShowsAllFiles) {
    Albums a;
    a.h.fake.fallback("list_files", Reply::ok(QJsonArray{}));
    BucketAlbumsModel model;
    QSignalSpy chosen(&model, &BucketAlbumsModel::choosePlace);
    // Neither the first bucket nor the same one again asks for a place; a change from b1 to b2
    // does, once.
    model.setBucketID("b1");
    EXPECT_EQ(chosen.size(), 0);
    model.setBucketID("b1");
    EXPECT_EQ(chosen.size(), 0);
    model.setBucketID("b2");
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen[0][0].value<BucketPlace>(), BucketPlace{});
    // The outcome is not checked here: a missing call shows up in the comparison below.
    Harness::settle([&] { return sentParams(a.h.fake, "list_files").size() >= 2; });
    QStringList listed;
    for (const auto& p : sentParams(a.h.fake, "list_files")) listed << p.toObject().value("bucket").toString();
    // Calls reach the core from its worker threads, in either order.
    listed.sort();
    EXPECT_EQ(listed, (QStringList{"b1", "b2"}));
}

}  // namespace

}  // namespace bucket_albums_test

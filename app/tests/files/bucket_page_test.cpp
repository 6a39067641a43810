// The bucket page's model on the shared files model: places, the files a
// place shows, what lies over the grid, the title and the viewer.
#include "bucket_page.hpp"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include "app_model.hpp"
#include "files_model.hpp"

namespace bucket_page_test {

using tb::app::BucketPageModel;
using tb::app::albumOf;
using tb::app::BucketPlace;
using tb::app::FileBucket;
using tb::app::FilesModel;
using tb::app::ImportProgress;
using tb::app::VaultFile;

namespace {

// The name is derived from the id, "b1" giving "Bucket b1", which is what the title checks below
// compare with.
FileBucket bucket(const char* id, const char* role = "owner") {
    return *FileBucket::from({{"id", id}, {"name", QString("Bucket ") + id}, {"role", role}, {"kind", "local"}});
}

// The album is set after reading, so a file without one has no value at all rather than an empty
// name.
VaultFile file(const char* id, std::optional<QString> album = std::nullopt) {
    auto f = *VaultFile::from({{"id", id}, {"name", QString(id) + ".jpg"}});
    f.album = std::move(album);
    return f;
}

BucketPlace album(const QString& name) { return {BucketPlace::Case::album, name}; }
BucketPlace trash() { return {BucketPlace::Case::trash, {}}; }
// A place made without arguments means all files.
const BucketPlace all{};

// Reduces a list of files to their ids in order, so an expectation checks the selection and the
// order together.
QStringList ids(const QVariantList& files) {
    QStringList out;
    for (const auto& v : files) out << v.value<VaultFile>().id;
    return out;
}

// The shared files model with buckets b1 (own) and b2 (shared), emptied
// after.
struct Files {
    // Starts with an empty listing map, which means that no bucket has been listed yet. That
    // differs from a bucket listed with no files, where its id is present with an empty list.
    FilesModel& model = FilesModel::shared();
    Files() {
        model.setBuckets({bucket("b1"), bucket("b2", "reader")});
        model.setFiles({});
        model.setImporting({});
    }
    ~Files() {
        model.setBuckets({});
        model.setFiles({});
        model.setImporting({});
    }
};

TEST(BucketPlace, AlbumOnlyForAnAlbumPlace) {
    EXPECT_EQ(albumOf(album("Trip")), QString("Trip"));
    // An empty album name is still an album and not the page of all files, so it must give an
    // empty string and not "no album".
    EXPECT_EQ(albumOf(album("")), QString(""));
    EXPECT_EQ(albumOf(BucketPlace{}), std::nullopt);
    EXPECT_EQ(albumOf(trash()), std::nullopt);
    EXPECT_NE(album("Trip"), album("trip"));
    EXPECT_NE(album(""), BucketPlace{});
}

TEST(BucketPageModel, WhatThePageShows) {
    struct Row {
        const char* what;
        const char* bucket;
        BucketPlace place;
        bool listed;
        QStringList importingInto;
        bool found;
        QStringList shown;
        QString overlay;
        QString title;
        bool importing;
    };
    // The overlay follows from three facts. An unknown or not yet listed bucket shows "progress",
    // even during an import. A listed place without files shows "empty", unless an import into
    // that same bucket is running, in which case nothing lies over the grid. So b2 is bare while
    // b2 imports, and "empty" while only b1 does.
    const QList<Row> rows{
        {"unknown bucket", "nope", all, true, {}, false, {}, "progress", "", false},
        {"all files", "b1", all, true, {}, true, {"a", "t1", "t2"}, "", "Bucket b1", false},
        {"an album keeps its files only", "b1", album("Trip"), true, {}, true, {"t1", "t2"}, "",
         "Trip", false},
        {"an album nobody carries", "b1", album("Ski"), true, {}, true, {}, "empty", "Ski", false},
        {"album names are exact", "b1", album("trip"), true, {}, true, {}, "empty", "trip", false},
        {"not listed yet", "b1", all, false, {}, true, {}, "progress", "Bucket b1", false},
        {"not listed while importing", "b1", all, false, {"b1"}, true, {}, "progress", "Bucket b1",
         true},
        {"an empty listing while importing", "b2", all, true, {"b2"}, true, {}, "", "Bucket b2", true},
        {"an import elsewhere", "b2", all, true, {"b1"}, true, {}, "empty", "Bucket b2", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Files f;
        // Skipping this leaves b1 absent from the map, the state of a listing that has not
        // arrived.
        if (row.listed)
            f.model.setFiles({{"b1", {file("a"), file("t1", "Trip"), file("t2", "Trip")}}, {"b2", {}}});
        FilesModel::Importing running;
        // The numbers do not matter here; having an entry under the bucket's id is what makes it
        // count as importing.
        for (const auto& id : row.importingInto) running.insert(id, ImportProgress{1, 2});
        f.model.setImporting(running);
        BucketPageModel page;
        page.setBucketID(row.bucket);
        page.setPlace(row.place);
        EXPECT_EQ(page.found(), row.found);
        EXPECT_EQ(page.bucketValue().isValid(), row.found);
        EXPECT_EQ(ids(page.shownList()), row.shown);
        EXPECT_EQ(page.overlay(), row.overlay);
        EXPECT_EQ(page.title(), row.title);
        EXPECT_EQ(page.importing(), row.importing);
    }
}

TEST(BucketPageModel, OwnedOnlyForTheOwnerRole) {
    Files f;
    f.model.setBuckets({bucket("b1"), bucket("b2", "reader"), bucket("b3", "Owner")});
    BucketPageModel page;
    // The last id belongs to no bucket: without one there is no role, and the page is not owned.
    for (const auto& [id, owned] : QList<std::pair<QString, bool>>{{"b1", true}, {"b2", false}, {"b3", false}, {"x", false}}) {
        page.setBucketID(id);
        EXPECT_EQ(page.owned(), owned) << id.toStdString();
    }
}

TEST(BucketPageModel, FollowsTheFilesModel) {
    Files f;
    BucketPageModel page;
    page.setBucketID("b1");
    // Watching starts after the bucket is chosen, so that change is not counted.
    QSignalSpy changed(&page, &BucketPageModel::changed);
    f.model.setFiles({{"b1", {file("a")}}});
    EXPECT_EQ(ids(page.shownList()), QStringList{"a"});
    f.model.setBuckets({});
    EXPECT_FALSE(page.found());
    // One signal at least for the files and one for the buckets; more are allowed, as the number
    // per change is not fixed.
    EXPECT_GE(changed.size(), 2);
}

TEST(BucketPageModel, TheViewerClosesOnAnotherPlaceOrBucket) {
    Files f;
    f.model.setFiles({{"b1", {file("a"), file("t1", "Trip"), file("t2", "Trip"), file("t3", "Trip")}}});
    BucketPageModel page;
    page.setBucketID("b1");
    page.setPlace(album("Trip"));
    // The index counts within the album: 2 is t3, although t3 stands at 3 in the bucket's whole
    // listing.
    page.open(2);
    ASSERT_TRUE(page.viewing());
    EXPECT_EQ(ids(page.viewingList()), (QStringList{"t1", "t2", "t3"}));
    EXPECT_EQ(page.viewingIndex(), 2);
    // The ids in order followed by the index, so another list or another starting file gives
    // another identity.
    EXPECT_EQ(page.viewerIdentity(), "t1t2t32");
    // The viewer keeps its list while the model changes.
    f.model.setFiles({{"b1", {file("t1", "Trip")}}});
    EXPECT_EQ(ids(page.viewingList()), (QStringList{"t1", "t2", "t3"}));
    // Puts the three Trip files back, or opening index 2 would be out of range in each row below.
    f.model.setFiles({{"b1", {file("a"), file("t1", "Trip"), file("t2", "Trip"), file("t3", "Trip")}}});

    struct Row {
        const char* what;
        std::function<void()> change;
        bool stays;
    };
    const QList<Row> rows{
        {"the same album again", [&] { page.setPlace(album("Trip")); }, true},
        {"another album", [&] { page.setPlace(album("Ski")); }, false},
        {"all files", [&] { page.setPlace(all); }, false},
        {"the trash", [&] { page.setPlace(trash()); }, false},
        {"another bucket", [&] { page.setBucketID("b2"); }, false},
        {"closed", [&] { page.closeViewer(); }, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Every row starts from the same open viewer, whatever the row before it did to the place
        // or the bucket.
        page.setBucketID("b1");
        page.setPlace(album("Trip"));
        page.open(2);
        row.change();
        EXPECT_EQ(page.viewing(), row.stays);
        // The identity is empty exactly when the viewer is closed.
        EXPECT_EQ(page.viewerIdentity().isEmpty(), !row.stays);
    }
    // The nearest indexes on either side of the valid 0 to 2. The viewer is closed first, so one
    // left open cannot be taken for the result.
    for (int outside : {-1, 3}) {
        page.setPlace(album("Trip"));
        page.closeViewer();
        page.open(outside);
        EXPECT_FALSE(page.viewing()) << outside;
    }
}

}  // namespace

}  // namespace bucket_page_test

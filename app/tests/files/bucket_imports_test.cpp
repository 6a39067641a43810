// The bucket page's ways in on the fake core: the pickers through the
// dialogs' fake, and drops on owned and shared buckets.
#include "bucket_imports.hpp"
#include "task_wait.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "fake_save_dialogs.hpp"
#include "files_model.hpp"
#include "model_harness.hpp"

namespace bucket_imports_test {

using tb::app::BucketImports;
using tb::app::FileBucket;
using tb::app::FilesModel;
using tb::testing::FakeCore;
using tb::testing::FakeSaveDialogs;
using tb::testing::Harness;
using tb::testing::sentParams;
using tb::testing::test_clock;
using Reply = FakeCore::Reply;

namespace {

// The dereference relies on FileBucket::from accepting these four fields. The role goes in exactly
// as given, so a test can pass "Owner" or an unknown role and see how it is judged.
FileBucket bucket(const char* role) {
    return *FileBucket::from({{"id", "b1"}, {"name", "Photos"}, {"role", role}, {"kind", "local"}});
}

// The shared files model on the harness, emptied before and after; every
// import and listing answers.
struct Page {
    // Declared first and so destroyed last: the dialogs, the folder and the imports all go while
    // the harness still stands.
    Harness h;
    // One object for the whole process, so whatever a test leaves in it would be seen by the next
    // one.
    FilesModel& model = FilesModel::shared();
    FakeSaveDialogs dialogs;
    QTemporaryDir dir;
    BucketImports imports;

    // No album stands for the page of all files. The fallbacks are in place before the bucket is
    // set, and they answer any number of calls, so a run of three imports needs no three replies.
    explicit Page(const char* role = "owner", std::optional<QString> album = std::nullopt) {
        reset();
        model.bind(h.model.get(), &test_clock());
        h.fake.fallback("list_files", Reply::ok(QJsonArray{}));
        h.fake.fallback("import_file", Reply::ok(QJsonObject{{"id", "n"}, {"name", "n.jpg"}}));
        imports.setBucket(bucket(role));
        imports.setAlbum(std::move(album));
    }
    ~Page() {
        // Spawned banner waits reach their sleep on the test clock, then
        // end, so no task is left suspended.
        QTest::qWait(1);
        // An hour on the test clock costs no real time and carries the waits past their end.
        test_clock().advance(std::chrono::hours(1));
        // Members are destroyed after this body, so the harness's model is still alive here;
        // without the unbinding the shared model would keep a pointer to it into the next test.
        model.bind(nullptr, nullptr);
        reset();
    }
    // The banner matters as much as the files: two tests wait for the same "Encrypted 2 items"
    // text, and a leftover one would end the second wait before its run had begun.
    void reset() {
        model.setFiles({});
        model.setImporting({});
        model.setBanner(std::nullopt);
    }
    // Makes the parent folders first, so "Holiday/sub/b.jpg" works in an empty directory. The file
    // is closed when the function returns, so its one byte is on disk before an import reads it.
    QString file(const QString& relative) const {
        const QString path = dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("x");
        return path;
    }
    // Both lists below are read from these parameters in the order sent, so position i in names()
    // and in albums() is the same import.
    QList<QJsonValue> sent() const { return sentParams(h.fake, "import_file"); }
    // The album each import went to ("-" for none), in order.
    QStringList albums() const {
        QStringList out;
        // A missing album is not a string, so toString falls back to "-"; an album sent as an
        // empty string would stay empty and be told apart.
        for (const auto& p : sent()) out << p.toObject().value("album").toString("-");
        return out;
    }
    QStringList names() const {
        QStringList out;
        for (const auto& p : sent()) out << p.toObject().value("name").toString();
        return out;
    }
    // Waits until the runs so far reported; a run ends with its banner.
    bool reported(const QString& text) {
        // The banner is tested before its text is read, since none is up until a run ends.
        return tb::testing::until([&] { return model.banner() && model.banner()->text == text; });
    }
};

// The number is part of the awaited text, so a run split into single files would never match it.
const QString encrypted3 = "Encrypted 3 items. The originals are still where they were.";
const QString encrypted2 = "Encrypted 2 items. The originals are still where they were.";

TEST(BucketImportsPickers, PhotosAreOneRunIntoThePagesAlbum) {
    for (const std::optional<QString>& album : {std::optional<QString>("Trip"), std::optional<QString>()}) {
        SCOPED_TRACE(album.value_or("all files").toStdString());
        Page page("owner", album);
        page.imports.choosePhotos();
        ASSERT_TRUE(page.dialogs.showing());
        const auto& ask = page.dialogs.asks.back();
        EXPECT_EQ(ask.mode, tb::app::SaveDialogs::Ask::Mode::Open);
        EXPECT_EQ(ask.folder, QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
        EXPECT_EQ(ask.mimeTypes, (QStringList{"image/*", "video/*"}));
        page.dialogs.answerMany({page.file("1.jpg"), page.file("2.jpg"), page.file("3.mov")});
        ASSERT_TRUE(page.reported(encrypted3));
        EXPECT_EQ(page.names(), (QStringList{"1.jpg", "2.jpg", "3.mov"}));
        // Three copies of one value: "Trip" three times on the album's page, "-" three times on
        // the page of all files.
        EXPECT_EQ(page.albums(), QStringList(3, album.value_or("-")));
    }
}

TEST(BucketImportsPickers, CancelImportsNothing) {
    for (bool photos : {true, false}) {
        Page page;
        photos ? page.imports.choosePhotos() : page.imports.chooseFiles();
        // An empty answer plays the cancelled dialog.
        page.dialogs.answerMany({});
        // Something that must not happen cannot be waited for, so a short real pause gives a
        // wrongly started import time to reach the fake core.
        QTest::qWait(20);
        EXPECT_TRUE(page.sent().isEmpty()) << photos;
        EXPECT_FALSE(page.model.banner());
    }
}

TEST(BucketImportsPickers, TwoDocumentsAreOneRunOfTwo) {
    Page page;
    page.imports.chooseFiles();
    const auto& ask = page.dialogs.asks.back();
    EXPECT_EQ(ask.mode, tb::app::SaveDialogs::Ask::Mode::Open);
    // Unlike the photo picker, this one offers every type, so neither kind of filter may be set.
    EXPECT_TRUE(ask.mimeTypes.isEmpty());
    EXPECT_TRUE(ask.types.isEmpty());
    page.dialogs.answerMany({page.file("a.pdf"), page.file("b.txt")});
    ASSERT_TRUE(page.reported(encrypted2));
    EXPECT_EQ(page.names(), (QStringList{"a.pdf", "b.txt"}));
}

TEST(BucketImportsDrop, LooseFilesJoinThePagesAlbumAndFoldersMakeTheirOwn) {
    Page page("owner", QString("Trip"));
    const QString loose = page.file("loose.pdf");
    page.file("Holiday/a.jpg");
    page.file("Holiday/sub/b.jpg");
    EXPECT_TRUE(page.imports.drop({QUrl::fromLocalFile(loose), QUrl::fromLocalFile(page.dir.filePath("Holiday"))}));
    // Three files arrive, yet the awaited banner counts two: it belongs to the folder's a.jpg and
    // b.jpg, which come after loose.pdf.
    ASSERT_TRUE(page.reported(encrypted2));
    EXPECT_EQ(page.names(), (QStringList{"loose.pdf", "a.jpg", "b.jpg"}));
    // b.jpg lies in Holiday/sub but goes to "Holiday": the dropped folder names the album, not the
    // nearest one.
    EXPECT_EQ(page.albums(), (QStringList{"Trip", "Holiday", "Holiday"}));
}

TEST(BucketImportsDrop, OnlyTheOwnersBucketTakesDrops) {
    struct Row {
        const char* role;
        bool accepted;
    };
    // The role is matched exactly, so "Owner" is refused like a reader.
    for (const Row& row : {Row{"owner", true}, Row{"reader", false}, Row{"Owner", false}, Row{"", false}}) {
        SCOPED_TRACE(row.role);
        Page page(row.role);
        EXPECT_EQ(page.imports.drop({QUrl::fromLocalFile(page.file("a.jpg"))}), row.accepted);
        if (row.accepted) ASSERT_TRUE(page.reported("Encrypted 1 item. The original is still where it was."));
        // For the refused rows this pause is the only wait, so an import sent in spite of the
        // refusal would still be counted below.
        QTest::qWait(20);
        EXPECT_EQ(page.sent().size(), row.accepted ? 1 : 0);
    }
}

TEST(BucketImportsDrop, NothingFoundIsStillAccepted) {
    Page page;
    QDir().mkpath(page.dir.filePath("Empty"));
    // The result tells whether the bucket takes drops, not whether files were found: an empty
    // folder and a web address both yield nothing, and the drop still counts as taken.
    EXPECT_TRUE(page.imports.drop({QUrl::fromLocalFile(page.dir.filePath("Empty")), QUrl("https://example.com/a.jpg")}));
    QTest::qWait(20);
    EXPECT_TRUE(page.sent().isEmpty());
}

}  // namespace

}  // namespace bucket_imports_test

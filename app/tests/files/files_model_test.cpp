// The files model on the fake core: its properties, the listings, albums,
// the banner and its timers, the import run, the file and bucket actions
// with their commands and error styles, the private folder of copies and
// the lock path.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QSignalSpy>
#include <QUrl>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "export_folder.hpp"
#include "file_importer.hpp"
#include "files_model.hpp"
#include "model_harness.hpp"
#include "task_wait.hpp"
#include "checked.hpp"

using tb::testing::element_at;

namespace files_model_test {

using tb::app::AppError;
using tb::app::FileBanner;
using tb::app::FileBucket;
using tb::app::FilesModel;
using tb::app::FileUndo;
using tb::app::ImportItem;
using tb::app::ImportProgress;
using tb::app::VaultFile;
using tb::testing::FakeCore;
using tb::testing::Harness;
using tb::testing::methods;
using tb::testing::sentParams;
using tb::testing::test_clock;
using Reply = FakeCore::Reply;
using namespace std::chrono_literals;
namespace exports = tb::app::exports;

namespace {

// The raw failure text from the core and the text a user sees for it. Tests on the model's error
// expect the second; tests on errors handed back to a caller look at the raw one.
const char offline[] = "http error: connection refused";
const char offline_text[] = "Couldn't reach Tambrel. Check your internet connection and try again.";

// Builds the JSON the core would send for one file. The id and name are inserted after the extra
// keys and so replace any of the same name; without a taken time the key is left out altogether,
// not sent as null.
QJsonObject file(const char* id, const char* taken = nullptr, QJsonObject more = {}) {
    more.insert("id", id);
    more.insert("name", QString::fromLatin1(id) + ".jpg");
    if (taken) more.insert("taken_at", taken);
    return more;
}

// Goes through the same parser as a core reply, so the file has the fields a listed one would
// have. Without a name of its own it is called after its id, so "A" becomes "A.jpg".
VaultFile vault_file(const char* id, const char* name = nullptr) {
    auto f = *VaultFile::from(file(id));
    if (name) f.name = QString::fromUtf8(name);
    return f;
}

// The name differs from the id ("a" is named "Bucket a"), so a lookup that mixes up the two is
// noticed.
FileBucket bucket(const char* id, const char* role = "owner", const char* kind = "local") {
    return *FileBucket::from({{"id", id}, {"name", QString("Bucket ") + id}, {"role", role}, {"kind", kind}});
}

QStringList ids(const QList<VaultFile>& files) {
    QStringList out;
    for (const auto& f : files) out << f.id;
    return out;
}

QStringList ids(const QList<FileBucket>& buckets) {
    QStringList out;
    for (const auto& b : buckets) out << b.id;
    return out;
}

// The files model bound to a harness's model and the test clock, emptied
// before and after.
struct Files {
    Harness h;
    // One instance serves the whole process, so lists, progress or a banner left by one test would
    // be seen by the next. That is why both the constructor and the destructor reset it.
    FilesModel& model = FilesModel::shared();

    Files() {
        reset();
        model.bind(h.model.get(), &test_clock());
        // Many actions list files or buckets again afterwards. These fallbacks answer such calls
        // with an empty list in tests that queue nothing; a queued reply is used before the
        // fallback.
        h.fake.fallback("list_files", Reply::ok(QJsonArray{}));
        h.fake.fallback("list_buckets", Reply::ok(QJsonArray{}));
    }
    ~Files() {
        // The harness member is destroyed only after this body has run, so the shared model must
        // let go of the harness's model here or keep a pointer to a dead object.
        model.bind(nullptr, nullptr);
        reset();
    }
    void reset() {
        model.setBuckets({});
        model.setFiles({});
        model.setLoaded(false);
        model.setImporting({});
        model.setBanner(std::nullopt);
    }
    QString error() const { return h.model->error().value_or("(none)"); }
    // Lets spawned timers reach their sleep.
    static void turn() { QTest::qWait(1); }
};

}  // namespace

TEST(FilesModelProperties, EqualAssignmentsEmitNothing) {
    Files f;
    QSignalSpy buckets(&f.model, &FilesModel::bucketsChanged), files(&f.model, &FilesModel::filesChanged),
        loaded(&f.model, &FilesModel::loadedChanged), importing(&f.model, &FilesModel::importingChanged),
        banner(&f.model, &FilesModel::bannerChanged);
    const QList<FileBucket> list{bucket("a"), bucket("b")};
    const FilesModel::Files listed{{"a", {vault_file("F")}}};
    const FilesModel::Importing running{{"a", ImportProgress{1, 2}}};
    // The same object is assigned in both rounds, so its id is equal the second time. A banner
    // built anew gets another id, which is why the equal text further down still counts as a
    // change.
    FileBanner shown;
    shown.text = "Hello";
    for (int round = 0; round < 2; ++round) {
        f.model.setBuckets(list);
        f.model.setFiles(listed);
        f.model.setLoaded(true);
        f.model.setImporting(running);
        f.model.setBanner(shown);
    }
    // The first round changes each property from its reset state and the second repeats the
    // values, so one signal each is right; two would mean a setter doesn't compare.
    for (QSignalSpy* spy : {&buckets, &files, &loaded, &importing, &banner}) EXPECT_EQ(spy->count(), 1);
    // A new banner with the same text is another banner.
    FileBanner again;
    again.text = "Hello";
    f.model.setBanner(again);
    EXPECT_EQ(banner.count(), 2);
    // A changed file of the same id is a change.
    auto moved = vault_file("F");
    moved.album = "Trip";
    f.model.setFiles({{"a", {moved}}});
    EXPECT_EQ(files.count(), 2);
}

TEST(FilesModelListing, BucketsInTheCoresOrder) {
    struct Row {
        const char* what;
        QJsonValue reply;
        QStringList ids;
    };
    const QJsonObject a{{"id", "a"}, {"name", "Zed"}}, b{{"id", "b"}, {"name", "Alpha"}};
    // A bucket needs both an id and a name, and an object lacking either is dropped alone. An
    // element that isn't an object spoils the whole reply, as does a reply that isn't an array.
    // None of this counts as an error.
    const Row rows[] = {
        {"in order, unusable objects dropped", QJsonArray{a, QJsonObject{{"id", "x"}}, b, QJsonObject{{"name", "y"}}},
         {"a", "b"}},
        {"one element not an object", QJsonArray{a, "b", b}, {}},
        {"not an array", QJsonObject{{"buckets", QJsonArray{a}}}, {}},
        {"null", QJsonValue::Null, {}},
    };
    for (const Row& r : rows) {
        Files f;
        // An old list is in place so that the unreadable replies are seen to empty it. That
        // differs from a failed call, which keeps the list.
        f.model.setBuckets({bucket("old")});
        f.h.fake.reply("list_buckets", Reply::ok(r.reply));
        tb::testing::waitFor(f.model.loadBuckets());
        EXPECT_EQ(ids(f.model.buckets()), r.ids) << r.what;
        EXPECT_EQ(ids(f.model.shown()), r.ids) << r.what;
        EXPECT_TRUE(f.model.loaded()) << r.what;
        EXPECT_EQ(f.error(), "(none)") << r.what;
    }
}

TEST(FilesModelListing, AFailedFirstBucketListingStillLoadsAndShowsTheExplainedText) {
    Files f;
    f.model.setBuckets({bucket("kept")});
    f.h.fake.reply("list_buckets", Reply::fail(offline));
    tb::testing::waitFor(f.model.loadBuckets());
    EXPECT_TRUE(f.model.loaded());
    EXPECT_EQ(ids(f.model.buckets()), QStringList{"kept"});
    EXPECT_EQ(f.error(), offline_text);
    // The command takes no arguments but still sends an empty object as its parameters.
    EXPECT_EQ(sentParams(f.h.fake, "list_buckets"), (QList<QJsonValue>{QJsonObject{}}));
    EXPECT_EQ(f.model.bucket("kept")->name, "Bucket kept");
    // Buckets are found by id alone; the display name finds nothing.
    EXPECT_FALSE(f.model.bucket("Bucket kept"));
}

TEST(FilesModelListing, FilesNewestFirstStableWithUndatedLast) {
    Files f;
    // A list of another bucket, to show that loading "b" replaces only its own entry.
    f.model.setFiles({{"other", {vault_file("O")}}});
    // The file without a taken time is placed by its import time, 2024-01-01, so it lands between
    // "new" and the three of 2023. Those three have equal times and keep the order of the reply,
    // which needs a stable sort. The object whose id is a number is dropped, and the time with a
    // fraction of a second must parse too.
    const QJsonArray reply{file("undated"),
                           file("old", "2020-01-01T00:00:00Z"),
                           file("same1", "2023-01-01T00:00:00Z"),
                           file("imported", nullptr, {{"imported_at", "2024-01-01T00:00:00Z"}}),
                           file("same2", "2023-01-01T00:00:00Z"),
                           QJsonObject{{"id", 5}},
                           file("new", "2024-06-01T00:00:00.500Z"),
                           file("same3", "2023-01-01T00:00:00Z")};
    f.h.fake.reply("list_files", Reply::ok(reply));
    tb::testing::waitFor(f.model.loadFiles("b"));
    EXPECT_EQ(ids(f.model.files().value("b")),
              (QStringList{"new", "imported", "same1", "same2", "same3", "old", "undated"}));
    EXPECT_EQ(ids(f.model.files().value("other")), QStringList{"O"});
    EXPECT_EQ(sentParams(f.h.fake, "list_files"), (QList<QJsonValue>{QJsonObject{{"bucket", "b"}}}));
    // A reply with one element that is not an object lists nothing.
    f.h.fake.reply("list_files", Reply::ok(QJsonArray{file("a"), 1}));
    tb::testing::waitFor(f.model.loadFiles("b"));
    // The entry exists though it is empty, so the bucket counts as listed; checking the value
    // alone couldn't tell this from a bucket never loaded.
    EXPECT_TRUE(f.model.files().contains("b"));
    EXPECT_TRUE(f.model.files().value("b").isEmpty());
}

TEST(FilesModelListing, AFailedFileListingKeepsTheListOrGivesAnEmptyOne) {
    Files f;
    f.model.setFiles({{"listed", {vault_file("A")}}});
    // Replies are used in the order queued: this one answers the load of "listed", the next one
    // the load of "new".
    f.h.fake.reply("list_files", Reply::fail("api error (404): no such bucket"));
    f.h.fake.reply("list_files", Reply::fail(offline));
    tb::testing::waitFor(f.model.loadFiles("listed"));
    EXPECT_EQ(ids(f.model.files().value("listed")), QStringList{"A"});
    // The explained text drops the "api error (404):" prefix, starts with a capital and ends with
    // a full stop.
    EXPECT_EQ(f.error(), "No such bucket.");
    tb::testing::waitFor(f.model.loadFiles("new"));
    // A bucket without a list gets an empty one even when its listing fails, while the one above
    // kept the file it had.
    EXPECT_TRUE(f.model.files().contains("new"));
    EXPECT_TRUE(f.model.files().value("new").isEmpty());
    EXPECT_EQ(f.error(), offline_text);
}

TEST(FilesModelListing, TrashKeepPeriodAndOrder) {
    struct Row {
        const char* what;
        QJsonValue reply;
        qint64 days;
        QStringList ids;
    };
    // Sorted by the time of trashing, newest first: t2 from June leads, t1 and t3 share a time in
    // May and keep the order of the reply, and the file without a time goes last.
    const QJsonArray trashed{file("t1", nullptr, {{"trashed_at", "2024-05-01T00:00:00Z"}}), file("never"),
                             file("t2", nullptr, {{"trashed_at", "2024-06-01T00:00:00Z"}}),
                             file("t3", nullptr, {{"trashed_at", "2024-05-01T00:00:00Z"}})};
    // The keep period falls back to 30 days when it is missing or isn't a number, so the text "7"
    // gives 30, not 7. The two fields are read apart: a bad file list still leaves its 3 days in
    // force.
    const Row rows[] = {
        {"no days", QJsonObject{{"files", trashed}}, 30, {"t2", "t1", "t3", "never"}},
        {"7 days", QJsonObject{{"files", trashed}, {"days", 7}}, 7, {"t2", "t1", "t3", "never"}},
        {"days as text", QJsonObject{{"files", trashed}, {"days", "7"}}, 30, {"t2", "t1", "t3", "never"}},
        {"files not a list", QJsonObject{{"files", "x"}, {"days", 3}}, 3, {}},
        {"not an object", trashed, 30, {}},
    };
    for (const Row& r : rows) {
        Files f;
        f.h.fake.reply("list_trash", Reply::ok(r.reply));
        auto trash = tb::testing::waitFor(f.model.loadTrash("b"));
        ASSERT_TRUE(trash) << r.what;
        EXPECT_EQ(trash->days, r.days) << r.what;
        EXPECT_EQ(ids(trash->files), r.ids) << r.what;
        // The trash is only handed to the caller; the model's own lists stay untouched.
        EXPECT_TRUE(f.model.files().isEmpty()) << r.what;
    }
    Files f;
    f.h.fake.reply("list_trash", Reply::fail(offline));
    // A failed call returns no value, which the caller can tell from an empty trash.
    EXPECT_FALSE(tb::testing::waitFor(f.model.loadTrash("b")));
    EXPECT_EQ(f.error(), offline_text);
}

TEST(FilesModelAlbums, OneOfEachInNaturalOrder) {
    Files f;
    EXPECT_EQ(f.model.albums("b"), QStringList{});
    QList<VaultFile> files;
    // "Trip 10" comes twice and must be listed once, and the empty album is left out. The two
    // spellings of "Café", one with a composed letter and one with a combining accent, are the
    // same text to a reader and give one entry.
    for (const char* album : {"Trip 10", "trip 2", "Trip 10", "", "apple", "Banana", "Caf\u00e9", "Cafe\u0301"}) {
        auto v = *VaultFile::from({{"id", "F"}, {"album", QString::fromUtf8(album)}});
        files << v;
    }
    files << vault_file("none");
    f.model.setFiles({{"b", files}});
    // Case is ignored and digits compare as numbers, so "trip 2" comes before "Trip 10"; a plain
    // comparison of characters would put the 1 before the 2.
    EXPECT_EQ(f.model.albums("b"), (QStringList{"apple", "Banana", QString::fromUtf8("Caf\u00e9"), "trip 2", "Trip 10"}));
    EXPECT_EQ(f.model.albums("other"), QStringList{});
}

TEST(FilesModelBanner, TimersOnTheManualClockNeverCancelEachOther) {
    Files f;
    f.model.show("plain");
    ASSERT_TRUE(f.model.banner());
    EXPECT_EQ(f.model.banner()->text, "plain");
    EXPECT_FALSE(f.model.banner()->undo);
    // The test clock moves only when told to. The timer must be asleep before the clock is
    // advanced, or its 4 s could count from the later time and the checks to the millisecond would
    // fail.
    Files::turn();
    test_clock().advance(3999ms);
    EXPECT_TRUE(f.model.banner());
    test_clock().advance(1ms);
    // The timer goes on from the event loop after the clock has moved, so the banner's end is
    // waited for, not checked at once.
    ASSERT_TRUE(Harness::settle([&] { return !f.model.banner(); }));

    // A banner that offers an undo stays 6 s instead of 4, so it must outlast 5999 ms.
    f.model.show("with undo", FileUndo{"b", {"F"}});
    Files::turn();
    test_clock().advance(5999ms);
    EXPECT_TRUE(f.model.banner());
    test_clock().advance(1ms);
    ASSERT_TRUE(Harness::settle([&] { return !f.model.banner(); }));

    // Twice within 4 s: the first timer leaves the second banner, whose
    // own timer ends it 4 s after it showed.
    f.model.show("first");
    Files::turn();
    test_clock().advance(2s);
    f.model.show("second");
    // The first banner shows at 0 s and this one at 2 s. At 4 s the first timer fires and must see
    // by the id that its banner is gone; this one is still there at 5.999 s and ends at 6 s.
    const QUuid second = f.model.banner()->id;
    Files::turn();
    test_clock().advance(2s);
    Files::turn();
    ASSERT_TRUE(f.model.banner());
    EXPECT_EQ(f.model.banner()->id, second);
    test_clock().advance(1999ms);
    Files::turn();
    EXPECT_TRUE(f.model.banner());
    test_clock().advance(1ms);
    ASSERT_TRUE(Harness::settle([&] { return !f.model.banner(); }));
}

namespace {

// Files to import, each alone in a folder of its own.
struct Items {
    // Owns the folders on disk, so an Items object has to outlive the import that reads from it.
    tb::testing::TempDir dir;
    QList<ImportItem> items;
    QStringList folders;
    // Temporary items lose their whole folder after the import, not just the file. That is why no
    // two items share a folder: removing one would take the other with it.
    explicit Items(int count, bool temporary = true) {
        for (int i = 0; i < count; ++i) {
            const QString folder = QString::fromStdString((dir.path() / ("item" + std::to_string(i))).string());
            QDir().mkpath(folder);
            QFile out(folder + "/note.txt");
            EXPECT_TRUE(out.open(QIODevice::WriteOnly));
            out.write("a note");
            out.close();
            // The item's name differs from the file's name on disk, "note.txt", and carries its
            // index, so a name sent to the core can be traced back to its item.
            items << ImportItem{QUrl::fromLocalFile(out.fileName()), QString("note %1.txt").arg(i), temporary, false};
            folders << folder;
        }
    }
};

}  // namespace

TEST(FilesModelImport, OneFailureOfThreeShowsTheCountAndTheExplainedError) {
    Files f;
    Items items(3);
    QList<FilesModel::Importing> seen;
    // Starts as true so that the check below also fails if the files are never listed.
    bool importing_when_listed = true;
    // Watches only as long as the test's own variables live.
    QObject watching;
    // The watcher is declared after the variables its handlers use and so is destroyed before
    // them. The reset in the fixture's destructor still signals after that, and would otherwise
    // write to variables that no longer exist.
    QObject::connect(&f.model, &FilesModel::importingChanged, &watching, [&] { seen << f.model.importing(); });
    QObject::connect(&f.model, &FilesModel::filesChanged, &watching,
                     [&] { importing_when_listed = !f.model.importing().isEmpty(); });
    f.h.fake.reply("import_file", Reply::ok(file("n0")));
    f.h.fake.reply("import_file", Reply::fail(offline));
    f.h.fake.reply("import_file", Reply::ok(file("n2")));
    tb::testing::waitFor(f.model.importFiles(items.items, "b", QString("Trip")));
    // The first signal already says 1 of 3, the failed item moves the count on like the others,
    // and the empty map at the end clears the progress.
    const QList<FilesModel::Importing> expected{{{"b", {1, 3}}}, {{"b", {2, 3}}}, {{"b", {3, 3}}}, {}};
    EXPECT_EQ(seen, expected);
    // The files are listed again only once the progress is gone, so a handler of the new list
    // doesn't see the import as still running.
    EXPECT_FALSE(importing_when_listed);
    ASSERT_TRUE(f.model.banner());
    EXPECT_EQ(f.model.banner()->text, QString("1 of 3 couldn't be added: ") + offline_text);
    EXPECT_FALSE(f.model.banner()->undo);
    // When only some items fail, the banner alone tells of it and the model's error stays unset.
    EXPECT_EQ(f.error(), "(none)");
    const auto sent = sentParams(f.h.fake, "import_file");
    ASSERT_EQ(sent.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(sent[i].toObject().value("name"), QString("note %1.txt").arg(i));
        EXPECT_EQ(sent[i].toObject().value("album"), "Trip");
        // Each temporary folder went after its attempt, the failed one too.
        EXPECT_FALSE(QFileInfo::exists(items.folders[i])) << i;
    }
    // One listing serves the whole run, not one per item.
    EXPECT_EQ(methods(f.h.fake).filter("list_files").size(), 1);
}

TEST(FilesModelImport, AllFailedShowsTheLastErrorAndNoBanner) {
    Files f;
    Items items(2, false);
    // Two different failures are queued so that the check can tell which one is shown: the last,
    // and in its explained form.
    f.h.fake.reply("import_file", Reply::fail("first"));
    f.h.fake.reply("import_file", Reply::fail("api error (413): file too large"));
    tb::testing::waitFor(f.model.importFiles(items.items, "b", std::nullopt));
    EXPECT_FALSE(f.model.banner());
    EXPECT_EQ(f.error(), "File too large.");
    // Without an album the key is absent from the parameters; it isn't sent as null or as empty
    // text.
    EXPECT_FALSE(element_at(sentParams(f.h.fake, "import_file"), 0).toObject().contains("album"));
    // Items that are not temporary stay where they are.
    for (const QString& folder : items.folders) EXPECT_TRUE(QFileInfo::exists(folder + "/note.txt"));
    EXPECT_TRUE(f.model.importing().isEmpty());
}

TEST(FilesModelImport, AllAddedOrNoneGiven) {
    Files f;
    QSignalSpy importing(&f.model, &FilesModel::importingChanged);
    // An empty list does nothing at all: no progress, no banner and no listing.
    tb::testing::waitFor(f.model.importFiles({}, "b", std::nullopt));
    EXPECT_EQ(importing.count(), 0);
    EXPECT_FALSE(f.model.banner());
    EXPECT_TRUE(methods(f.h.fake).filter("list_files").isEmpty());
    Items items(2);
    f.h.fake.fallback("import_file", Reply::ok(file("n")));
    tb::testing::waitFor(f.model.importFiles(items.items, "b", std::nullopt));
    ASSERT_TRUE(f.model.banner());
    EXPECT_EQ(f.model.banner()->text, "Encrypted 2 items. The originals are still where they were.");
}

TEST(FilesModelActions, TrashShowsAnUndoBannerOnlyWhenTaken) {
    struct Row {
        QList<VaultFile> files;
        Reply reply;
        bool taken;
        const char* banner;
    };
    // One file is named in the banner, several are only counted. If the core refuses, there is no
    // banner, since there would be nothing to undo.
    const Row rows[] = {
        {{vault_file("A", "a.jpg")}, Reply::ok(), true, "Moved \u201ca.jpg\u201d to the trash"},
        {{vault_file("A"), vault_file("B"), vault_file("C")}, Reply::ok(), true, "Moved 3 items to the trash"},
        {{vault_file("A")}, Reply::fail(offline), false, nullptr},
    };
    for (const Row& r : rows) {
        Files f;
        f.h.fake.reply("trash_files", r.reply);
        const bool taken = tb::testing::waitFor(f.model.trash(r.files, "b"));
        EXPECT_EQ(taken, r.taken);
        EXPECT_EQ(sentParams(f.h.fake, "trash_files"),
                  (QList<QJsonValue>{QJsonObject{{"bucket", "b"}, {"files", QJsonArray::fromStringList(ids(r.files))}}}));
        // The files are listed again after a failure too, so the list shows what the core really
        // holds.
        EXPECT_EQ(methods(f.h.fake).filter("list_files").size(), 1);
        if (!r.banner) {
            EXPECT_FALSE(f.model.banner());
            EXPECT_EQ(f.error(), offline_text);
            continue;
        }
        ASSERT_TRUE(f.model.banner());
        EXPECT_EQ(f.model.banner()->text, QString::fromUtf8(r.banner));
        // The undo carries the bucket and the same ids in the same order as the command, which is
        // what undo later sends back.
        EXPECT_EQ(f.model.banner()->undo, (FileUndo{"b", ids(r.files)}));
        // An undo banner stays 6 s.
        Files::turn();
        // At 5 s a plain banner would already have gone after its 4 s; this one has to last until
        // the sixth second.
        test_clock().advance(5s);
        Files::turn();
        EXPECT_TRUE(f.model.banner());
        test_clock().advance(1s);
        EXPECT_TRUE(Harness::settle([&] { return !f.model.banner(); }));
    }
}

TEST(FilesModelActions, UndoHidesTheBannerBeforeTheCoreAnswers) {
    Files f;
    f.model.show("Moved", FileUndo{"b", {"A", "B"}});
    // Copied before the next banner replaces it, because undo works from the banner it is handed
    // and not from the one on screen.
    const FileBanner shown = *f.model.banner();
    f.model.show("newer");
    // The answer is held back, so what is checked until the release is the state while the call is
    // still open.
    f.h.fake.reply("restore_files", Reply::ok().hold());
    // A QCoro task runs at once up to its first wait, so the banner must be gone by the time this
    // call returns.
    auto undoing = f.model.undo(shown);
    // Whichever banner shows goes at once.
    EXPECT_FALSE(f.model.banner());
    // Waits until the call has arrived at the fake core; a release before that would have nothing
    // to let go.
    ASSERT_TRUE(f.h.fake.waitHeld(1));
    f.h.fake.release();
    tb::testing::waitFor(std::move(undoing));
    EXPECT_EQ(sentParams(f.h.fake, "restore_files"),
              (QList<QJsonValue>{QJsonObject{{"bucket", "b"}, {"files", QJsonArray{"A", "B"}}}}));
    EXPECT_EQ(sentParams(f.h.fake, "list_files"), (QList<QJsonValue>{QJsonObject{{"bucket", "b"}}}));
    // Without an undo pair it only hides the banner.
    f.model.show("plain");
    // Counts the calls so far, to show that a banner without an undo sends nothing.
    const auto before = f.h.fake.calls().size();
    tb::testing::waitFor(f.model.undo(*f.model.banner()));
    EXPECT_FALSE(f.model.banner());
    EXPECT_EQ(f.h.fake.calls().size(), before);
}

TEST(FilesModelActions, ReportingCommandsReloadEitherWay) {
    struct Row {
        const char* method;
        std::function<QCoro::Task<>(FilesModel&)> run;
        QJsonObject params;
    };
    // The new name goes to the core with its blanks, so rename doesn't trim it.
    const Row rows[] = {
        {"restore_files", [](FilesModel& m) { return m.restore({"A", "B"}, "b"); },
         {{"bucket", "b"}, {"files", QJsonArray{"A", "B"}}}},
        {"delete_files", [](FilesModel& m) { return m.deleteForever({"A"}, "b"); },
         {{"bucket", "b"}, {"files", QJsonArray{"A"}}}},
        {"empty_trash", [](FilesModel& m) { return m.emptyTrash("b"); }, {{"bucket", "b"}}},
        {"rename_file", [](FilesModel& m) { return m.rename(vault_file("A"), "b", " new name "); },
         {{"bucket", "b"}, {"file", "A"}, {"name", " new name "}}},
    };
    for (const Row& r : rows)
        for (bool works : {true, false}) {
            SCOPED_TRACE(std::string(r.method) + (works ? " works" : " fails"));
            Files f;
            // The value of a working reply doesn't matter to these commands; only success or
            // failure does.
            f.h.fake.reply(r.method, works ? Reply::ok(3) : Reply::fail(offline));
            tb::testing::waitFor(r.run(f.model));
            EXPECT_EQ(sentParams(f.h.fake, r.method), (QList<QJsonValue>{r.params}));
            // Cuts off calls made before the command, then asks for exactly two: the command and
            // one listing after it, whether the command worked or not.
            EXPECT_EQ(methods(f.h.fake).mid(methods(f.h.fake).indexOf(r.method)), (QStringList{r.method, "list_files"}));
            EXPECT_EQ(f.error(), works ? "(none)" : offline_text);
        }
}

TEST(FilesModelActions, SetAlbumOneByOneStoppingAtTheFirstFailure) {
    struct Row {
        const char* what;
        int files;
        std::optional<QString> album;
        int failAt;  // -1: none
        int sent;
    };
    // Files are sent one at a time in order. When the second of three fails, two commands have
    // gone out and the third is never sent. Empty text means no album, just as a missing value
    // does.
    const Row rows[] = {
        {"into an album", 3, QString("Trip"), -1, 3},
        {"the second fails", 3, QString("Trip"), 1, 2},
        {"out of the album", 2, std::nullopt, -1, 2},
        {"empty text is none", 2, QString(""), -1, 2},
        {"no files", 0, QString("Trip"), -1, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Files f;
        QList<VaultFile> files;
        for (int i = 0; i < r.files; ++i) files << vault_file(std::to_string(i).c_str());
        // One reply per file is queued, with the failure at its index, so each command meets the
        // reply meant for it.
        for (int i = 0; i < r.files; ++i) f.h.fake.reply("set_album", i == r.failAt ? Reply::fail(offline) : Reply::ok());
        tb::testing::waitFor(f.model.setAlbum(files, "b", r.album));
        const auto sent = sentParams(f.h.fake, "set_album");
        ASSERT_EQ(sent.size(), r.sent);
        for (int i = 0; i < r.sent; ++i) {
            // The ids are the indexes as text, which checks the order of the commands along with
            // their content.
            QJsonObject want{{"bucket", "b"}, {"file", QString::number(i)}};
            if (r.album && !r.album->isEmpty()) want.insert("album", *r.album);
            EXPECT_EQ(sent[i], want) << i;
        }
        // There is one listing at the end for any number of files, even for none and after a
        // failure.
        EXPECT_EQ(methods(f.h.fake).filter("list_files").size(), 1);
        EXPECT_EQ(methods(f.h.fake).last(), "list_files");
        EXPECT_EQ(f.error(), r.failAt >= 0 ? offline_text : "(none)");
        // A failed run leaves the rest of the queue unsent.
        f.h.fake.fallback("set_album", Reply::ok());
    }
}

namespace {

// Uses lstat, so a link would show its own mode and not that of its target. The mask drops the
// file type and keeps the permission bits with setuid, setgid and sticky: 040700 becomes 0700.
mode_t mode_of(const QString& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 07777;
}

// XDG_CACHE_HOME pointed at a folder for the life of the object.
struct ScopedCacheHome {
    // Member initialisers run before the constructor's body, so this reads the old value before
    // the variable is overwritten.
    QByteArray previous = qgetenv("XDG_CACHE_HOME");
    explicit ScopedCacheHome(const std::filesystem::path& dir) {
        qputenv("XDG_CACHE_HOME", QByteArray::fromStdString(dir.string()));
    }
    ~ScopedCacheHome() { qputenv("XDG_CACHE_HOME", previous); }
};

}  // namespace

TEST(FilesModelExport, EachCopyInAPrivateFolderOfItsOwn) {
    Files f;
    tb::testing::TempDir home;
    // Must come before the call to root(), because the export root is derived from this variable.
    ScopedCacheHome cache(home.path());
    const QString root = exports::root();
    EXPECT_EQ(root, QString::fromStdString(home.path().string()) + "/io.tambrel.Tambrel/export");
    struct Row {
        const char* name;
        const char* written;
    };
    // Each slash becomes a dash, so "a//b" gives "a--b" and no name can lead into another folder.
    // An empty name and the two special names "." and ".." become "file", while three dots are an
    // ordinary name and stay.
    const Row rows[] = {{"a/b.txt", "a-b.txt"}, {"", "file"},     {".", "file"},         {"..", "file"},
                        {"/", "-"},             {"...", "..."},   {"Café.pdf", "Café.pdf"}, {"a//b", "a--b"}};
    QStringList folders;
    for (const Row& r : rows) {
        // The bytes contain the row's name, so a copy left over from an earlier row wouldn't pass
        // the content check.
        f.h.fake.file("b", "F", QByteArray("bytes of ") + r.name);
        auto url = tb::testing::waitFor(f.model.exportCopy(vault_file("F", r.name), "b"));
        ASSERT_TRUE(url) << r.name << ": " << url.error().message.toStdString();
        const QFileInfo copy(url->toLocalFile());
        EXPECT_EQ(copy.fileName(), QString::fromUtf8(r.written)) << r.name;
        // Dropping the last part of the path leaves the parent, where the copies' own folders lie
        // side by side.
        EXPECT_EQ(copy.absolutePath().section('/', 0, -2), root + "/tambrel-export") << r.name;
        // The file id is the same in each row, and three rows even give the name "file"; a new
        // folder for each copy keeps them from overwriting one another.
        EXPECT_FALSE(folders.contains(copy.absolutePath())) << r.name;
        folders << copy.absolutePath();
        EXPECT_EQ(mode_of(copy.absolutePath()), 0700u) << r.name;
        QFile read(copy.filePath());
        ASSERT_TRUE(read.open(QIODevice::ReadOnly)) << r.name;
        EXPECT_EQ(read.readAll(), QByteArray("bytes of ") + r.name);
    }
    // The folders above the copies are closed to others as well, not only the innermost ones.
    for (const QString& folder : {root, root + "/tambrel-export"}) EXPECT_EQ(mode_of(folder), 0700u);
    const auto sent = sentParams(f.h.fake, "export_file");
    ASSERT_EQ(sent.size(), qsizetype(std::size(rows)));
    EXPECT_EQ(sent[0].toObject().value("bucket"), "b");
    EXPECT_EQ(sent[0].toObject().value("file"), "F");
    // The core is given the full path to write to, with the name already cleaned.
    EXPECT_TRUE(sent[0].toObject().value("dest").toString().endsWith("/a-b.txt"));

    // The core's failure is the caller's; its folder stays, empty.
    f.h.fake.reply("export_file", Reply::fail("io error: disk full"));
    auto failed = tb::testing::waitFor(f.model.exportCopy(vault_file("F"), "b"));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().raw, "io error: disk full");
    // Eight rows made eight folders and the failed export a ninth, because the folder is made
    // before the core is asked.
    EXPECT_EQ(QDir(root + "/tambrel-export").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), folders.size() + 1);
    // An export hands its error to the caller and leaves the model's own error alone.
    EXPECT_EQ(f.error(), "(none)");

    exports::purge();
    // The purge clears what is inside, hidden entries included, and leaves the root folder itself
    // in place.
    EXPECT_TRUE(QDir(root).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    EXPECT_TRUE(QFileInfo(root).isDir());
}

TEST(FilesModelExport, ARootThatIsNotAPrivateFolderIsRefused) {
    Files f;
    tb::testing::TempDir home, elsewhere;
    ScopedCacheHome cache(home.path());
    const QString root = exports::root();
    const QString target = QString::fromStdString(elsewhere.path().string());
    QFile kept(target + "/keep.txt");
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.close();
    // Makes only the parent folder, so that the root's own name is free for the link below.
    QDir().mkpath(QFileInfo(root).absolutePath());
    ASSERT_TRUE(QFile::link(target, root));
    auto refused = tb::testing::waitFor(f.model.exportCopy(vault_file("F"), "b"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, AppError::Kind::File);
    EXPECT_EQ(refused.error().message, root + " is not a private folder of this user.");
    // The refusal comes before the core is called, so no decrypted bytes are written through the
    // link.
    EXPECT_TRUE(sentParams(f.h.fake, "export_file").isEmpty());
    // The purge follows no link either.
    exports::purge();
    EXPECT_TRUE(QFileInfo::exists(target + "/keep.txt"));
    // Removes the link and not the folder it points to, which is still needed as a target below.
    QFile::remove(root);

    // A file in its place, and a root of ours left open to others.
    QFile plain(root);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    EXPECT_FALSE(exports::privateRoot());
    QFile::remove(root);
    ASSERT_TRUE(QDir().mkdir(root));
    ::chmod(QFile::encodeName(root).constData(), 0755);
    // A real folder of this user with mode 0755 is accepted and tightened to 0700, unlike a link
    // or a file in its place, which are refused.
    ASSERT_TRUE(exports::privateRoot());
    EXPECT_EQ(mode_of(root), 0700u);
    // A "tambrel-export" that is a link is refused as well.
    ASSERT_TRUE(QFile::link(target, root + "/tambrel-export"));
    EXPECT_FALSE(exports::newCopy("a"));
    // Only the file put there at the start remains, so nothing was created through the link.
    EXPECT_EQ(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"keep.txt"});
}

TEST(FilesModelActions, RemoveDropsTheListBeforeListingTheBuckets) {
    Files f;
    f.model.setFiles({{"a", {vault_file("A")}}, {"b", {vault_file("B")}}});
    f.model.setBuckets({bucket("a"), bucket("b")});
    f.h.fake.reply("remove_bucket", Reply::ok());
    // Holding this answer stops the removal between its two steps, so the state in between can be
    // checked.
    f.h.fake.reply("list_buckets", Reply::ok(QJsonArray{QJsonObject{{"id", "b"}, {"name", "B"}}}).hold());
    auto removing = f.model.remove(bucket("a"), true);
    ASSERT_TRUE(Harness::settle([&] { return methods(f.h.fake).contains("list_buckets"); }));
    // The removed bucket's files are gone already while the bucket itself is still listed; it goes
    // only when the new listing arrives.
    EXPECT_EQ(f.model.files().keys(), QStringList{"b"});
    EXPECT_EQ(ids(f.model.buckets()), (QStringList{"a", "b"}));
    f.h.fake.release();
    tb::testing::waitFor(std::move(removing));
    EXPECT_EQ(ids(f.model.buckets()), QStringList{"b"});
    EXPECT_EQ(sentParams(f.h.fake, "remove_bucket"),
              (QList<QJsonValue>{QJsonObject{{"bucket", "a"}, {"delete_data", true}}}));

    // A failure keeps both lists and reloads nothing.
    f.h.fake.reply("remove_bucket", Reply::fail("you can't delete a shared bucket's data"));
    // Marks the calls made so far, so that the next check sees only what the failed removal sent.
    const auto before = methods(f.h.fake).size();
    tb::testing::waitFor(f.model.remove(bucket("b", "reader"), false));
    EXPECT_EQ(methods(f.h.fake).mid(before), QStringList{"remove_bucket"});
    EXPECT_EQ(element_at(sentParams(f.h.fake, "remove_bucket"), 1), (QJsonObject{{"bucket", "b"}, {"delete_data", false}}));
    EXPECT_EQ(f.model.files().keys(), QStringList{"b"});
    // This text has no known prefix and is shown just as the core gave it.
    EXPECT_EQ(f.error(), "you can't delete a shared bucket's data");
}

TEST(FilesModelActions, ThrowingBucketActionsHandTheErrorBack) {
    const QJsonObject s3{{"endpoint", "https://s3.example"}, {"bucket", "pics"}, {"path_style", true}};
    struct Row {
        const char* what;
        const char* method;
        std::function<QCoro::Task<std::optional<AppError>>(FilesModel&)> run;
        QJsonObject params;
    };
    // Turns tasks with different result types into one type, an error or nothing, so all rows fit
    // one table. The task is taken by value and so lives in the coroutine's own frame until it is
    // done.
    auto error_of = [](auto task) -> QCoro::Task<std::optional<AppError>> {
        auto r = co_await std::move(task);
        if (r) co_return std::nullopt;
        co_return r.error();
    };
    // The S3 settings are passed on unchanged, and without them the key is left out.
    const Row rows[] = {
        {"migrate", "migrate_bucket", [&](FilesModel& m) { return error_of(m.migrate(bucket("a"), "platform", std::nullopt)); },
         {{"bucket", "a"}, {"kind", "platform"}}},
        {"migrate to s3", "migrate_bucket", [&](FilesModel& m) { return error_of(m.migrate(bucket("a"), "s3", s3)); },
         {{"bucket", "a"}, {"kind", "s3"}, {"s3", s3}}},
        {"create", "create_bucket", [&](FilesModel& m) { return error_of(m.create("New", "local", std::nullopt)); },
         {{"name", "New"}, {"kind", "local"}}},
        {"create on s3", "create_bucket", [&](FilesModel& m) { return error_of(m.create("New", "s3", s3)); },
         {{"name", "New"}, {"kind", "s3"}, {"s3", s3}}},
        {"verify", "verify_bucket", [&](FilesModel& m) { return error_of(m.verify(bucket("a"))); }, {{"bucket", "a"}}},
    };
    for (const Row& r : rows)
        for (bool works : {true, false}) {
            SCOPED_TRACE(std::string(r.what) + (works ? " works" : " fails"));
            Files f;
            f.h.fake.reply(r.method, works ? Reply::ok(QJsonObject{}) : Reply::fail("s3 settings"));
            const auto error = tb::testing::waitFor(r.run(f.model));
            EXPECT_EQ(sentParams(f.h.fake, r.method), (QList<QJsonValue>{r.params}));
            EXPECT_EQ(error.has_value(), !works);
            if (error) {
                EXPECT_EQ(error->raw, "s3 settings");
            }
            // Only a change that worked lists the buckets again; verify never.
            const bool relists = works && QString(r.method) != "verify_bucket";
            EXPECT_EQ(methods(f.h.fake).contains("list_buckets"), relists);
            // These actions leave the model's error unset even when they fail; the caller has the
            // error and must show it.
            EXPECT_EQ(f.error(), "(none)");
        }
}

TEST(FilesModelActions, CreateAndVerifyReadTheirReplies) {
    struct Made {
        QJsonValue reply;
        std::optional<QString> id;
    };
    // An object without a name, or an array around a good one, can't be read as a bucket. The
    // creation still counts as done, only without a bucket to return.
    const Made made[] = {
        {QJsonObject{{"id", "n"}, {"name", "New"}, {"kind", "local"}}, QString("n")},
        {QJsonObject{{"id", "n"}}, std::nullopt},
        {QJsonArray{QJsonObject{{"id", "n"}, {"name", "New"}}}, std::nullopt},
    };
    for (const Made& m : made) {
        Files f;
        f.h.fake.reply("create_bucket", Reply::ok(m.reply));
        f.h.fake.reply("list_buckets", Reply::ok(QJsonArray{QJsonObject{{"id", "n"}, {"name", "New"}}}));
        auto created = tb::testing::waitFor(f.model.create("New", "local", std::nullopt));
        // The outer result tells whether the command worked, the inner one whether its reply held
        // a usable bucket; the two are checked apart.
        ASSERT_TRUE(created);
        EXPECT_EQ(created->has_value(), m.id.has_value());
        if (*created) {
            EXPECT_EQ((*created)->id, *m.id);
        }
        // The list shows the new bucket whatever the reply held.
        EXPECT_EQ(ids(f.model.buckets()), QStringList{"n"});
    }
    struct Verified {
        QJsonValue reply;
        std::pair<qint64, qint64> counts;
    };
    // Failures are counted by the elements of the array, whatever their type, so a text and an
    // empty object make 2. A count given as text or a list that isn't an array is read as 0, not
    // as an error.
    const Verified verified[] = {
        {QJsonObject{{"ok", 10}, {"failed", QJsonArray{"x", QJsonObject{}}}}, {10, 2}},
        {QJsonObject{{"ok", 10}}, {10, 0}},
        {QJsonObject{{"ok", "10"}, {"failed", "x"}}, {0, 0}},
        {QJsonArray{}, {0, 0}},
    };
    for (const Verified& v : verified) {
        Files f;
        f.model.setBuckets({bucket("a")});
        f.h.fake.reply("verify_bucket", Reply::ok(v.reply));
        auto counts = tb::testing::waitFor(f.model.verify(bucket("a")));
        ASSERT_TRUE(counts);
        EXPECT_EQ(*counts, v.counts);
        // Verifying leaves the buckets as they were; a new listing would have emptied them through
        // the fixture's fallback.
        EXPECT_EQ(ids(f.model.buckets()), QStringList{"a"});
    }
}

TEST(FilesModelLock, EmptiesTheListsAndTheCopiesAndKeepsProgressAndBanner) {
    Files f;
    // This status and the one queued for after the lock differ only in the second flag.
    f.h.reach(tb::testing::status(true, true));
    f.model.setBuckets({bucket("a")});
    f.model.setFiles({{"a", {vault_file("A")}}});
    f.model.setLoaded(true);
    f.model.setImporting({{"a", {2, 5}}});
    f.model.show("Encrypted");
    const FileBanner banner = *f.model.banner();
    f.h.fake.file("a", "A", "secret bytes");
    auto copy = tb::testing::waitFor(f.model.exportCopy(vault_file("A"), "a"));
    ASSERT_TRUE(copy);
    // The copy has to be on disk before the lock, or finding the root empty at the end would prove
    // nothing.
    ASSERT_TRUE(QFileInfo::exists(copy->toLocalFile()));
    f.h.fake.reply("lock", Reply::ok());
    f.h.fake.reply("status", Reply::ok(tb::testing::status(true, false)));
    // The lock is called on the harness's model, not on the files model, so the emptying shows
    // that the two are tied together by bind.
    tb::testing::waitFor(f.h.model->lock());
    EXPECT_TRUE(f.model.buckets().isEmpty());
    EXPECT_TRUE(f.model.files().isEmpty());
    EXPECT_FALSE(f.model.loaded());
    // An import's progress and the banner outlast the lock; only the lists, the loaded flag and
    // the exported copies go.
    EXPECT_EQ(f.model.importing(), (FilesModel::Importing{{"a", {2, 5}}}));
    EXPECT_EQ(f.model.banner(), banner);
    EXPECT_TRUE(QDir(exports::root()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
}

}  // namespace files_model_test

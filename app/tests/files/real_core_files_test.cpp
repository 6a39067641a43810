// The files model over the real libtambrel: a local bucket's whole life
// through the model's actions and the importer, and a bucket on the
// loopback service, made there and moved there. The core starts once per
// process, so each case runs in a process of its own.
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QUrl>
#include <QUuid>
#include <gtest/gtest.h>

#include "app_model.hpp"
#include "core.hpp"
#include "export_folder.hpp"
#include "fake_key_store.hpp"
#include "file_importer.hpp"
#include "files_model.hpp"
#include "model_harness.hpp"
#include "qt_testing.hpp"
#include "s3rver.hpp"
#include "task_wait.hpp"
#include "test_server.hpp"
#include "vault_key.hpp"
#include "real_core_calls.hpp"

namespace real_core_files_test {

using tb::app::AppModel;
using tb::app::Core;
using tb::app::FileBucket;
using tb::app::FilesModel;
using tb::app::ImportItem;
using tb::app::VaultFile;

namespace {

// The files model bound to a model on the real core with a fresh vault.
struct RealFiles {
    // Members are built in this order and destroyed in reverse. vaultKey is made from store and
    // presence, and model from desk and vaultKey, so moving one up would hand over an object that
    // isn't built yet.
    tb::testing::FakeKeyStore store;
    tb::testing::FakePresence presence;
    tb::app::VaultKey vaultKey{store, presence};
    tb::testing::Desk desk;
    AppModel model{desk.platform(vaultKey), nullptr};
    // The process-wide instance, not owned here; it outlives this struct, which is why the
    // destructor has to unbind it.
    FilesModel& files = FilesModel::shared();

    // The core has to run before it can make a vault, and the files model is bound once both are
    // there. The checks are EXPECT because gtest's fatal assertions can't be used in a
    // constructor, so a failure is recorded and construction goes on.
    RealFiles() {
        EXPECT_TRUE(Core::start().has_value());
        auto made = tb::testing::waitFor(Core::call("create_vault", {{"vault_key", QString(43, QLatin1Char('A'))}}));
        EXPECT_TRUE(made.has_value());
        files.bind(&model, &tb::testing::test_clock());
    }
    // The body runs before any member is destroyed: the shared model lets go of this one first,
    // then the wait gives events already queued a few turns while model and desk still exist.
    ~RealFiles() {
        files.bind(nullptr, nullptr);
        QTest::qWait(50);
    }
    // Looks in the list the model holds and doesn't ask the core. An unknown bucket reads as an
    // empty list and gives nullopt, so a caller that dereferences at once counts on the name being
    // listed.
    std::optional<VaultFile> named(const QString& bucket, const QString& name) const {
        for (const VaultFile& f : files.files().value(bucket))
            if (f.name == name) return f;
        return std::nullopt;
    }
    QString error() const { return model.error().value_or("(none)"); }
};

// Sorted, so comparisons don't depend on the order in which the model lists files.
QStringList names(const QList<VaultFile>& files) {
    QStringList out;
    for (const auto& f : files) out << f.name;
    out.sort();
    return out;
}

}  // namespace

TEST(RealCoreFiles, ALocalBucketThroughEveryAction) {
    if (tb::testing::ran_in_child_process()) return;
    // Counting starts before the first call to the core, so that the settle at the end knows of
    // every one it must wait for.
    tb::testing::CoreCalls::count();
    RealFiles r;
    auto created = tb::testing::waitFor(r.files.create("Photos", "local", std::nullopt));
    ASSERT_TRUE(created && *created) << (created ? "no bucket" : created.error().message.toStdString());
    const FileBucket bucket = **created;
    EXPECT_EQ(bucket.name, "Photos");
    EXPECT_EQ(bucket.place(), "On this computer");
    // create has also put the bucket in the model's own list, equal to the one it returned.
    EXPECT_EQ(r.files.bucket(bucket.id), bucket);

    tb::testing::TempDir dir;
    QList<ImportItem> items;
    QHash<QString, QByteArray> originals;
    for (int i = 0; i < 3; ++i) {
        const QString name = QString("note%1.txt").arg(i);
        QByteArray bytes = QByteArray("the contents of ") + name.toLatin1();
        // Sizes and filler differ from file to file: note0.txt gets 16 + 9 bytes of text and
        // 100,000 of "a", 100,025 in all; note1.txt comes to 200,025 and note2.txt to 300,025. A
        // mix-up between files would show in size or content.
        bytes.append(QByteArray(100'000 * (i + 1), char('a' + i)));
        QFile out(QString::fromStdString(dir.path().string()) + "/" + name);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        out.close();
        // The plain bytes are kept to check the recorded size and the exported copy against.
        originals.insert(name, bytes);
        items << ImportItem{QUrl::fromLocalFile(out.fileName()), name};
    }
    tb::testing::waitFor(r.files.importFiles(items, bucket.id, std::nullopt));
    EXPECT_EQ(r.error(), "(none)");
    ASSERT_TRUE(r.files.banner());
    EXPECT_EQ(r.files.banner()->text, "Encrypted 3 items. The originals are still where they were.");
    tb::testing::waitFor(r.files.loadFiles(bucket.id));
    EXPECT_EQ(names(r.files.files().value(bucket.id)), (QStringList{"note0.txt", "note1.txt", "note2.txt"}));

    const VaultFile first = *r.named(bucket.id, "note0.txt");
    // The size listed is that of the plain file, 100,025 bytes, not of its encrypted form.
    EXPECT_EQ(first.size, originals["note0.txt"].size());
    ASSERT_TRUE(tb::testing::waitFor(r.files.trash({first}, bucket.id)));
    // trash has updated the model's list itself; no loadFiles comes between.
    EXPECT_EQ(names(r.files.files().value(bucket.id)), (QStringList{"note1.txt", "note2.txt"}));
    auto trash = tb::testing::waitFor(r.files.loadTrash(bucket.id));
    ASSERT_TRUE(trash);
    EXPECT_EQ(trash->days, 30);
    ASSERT_EQ(trash->files.size(), 1);
    EXPECT_EQ(trash->files[0].id, first.id);
    // Just trashed, so none of the 30 days has passed.
    EXPECT_EQ(trash->files[0].daysLeft(trash->days, tb::app::Clock::system()), 30);
    // The banner that trash put up is what undo works from, so nothing that posts another may come
    // between the two. Undoing clears it and brings the file back into the list.
    tb::testing::waitFor(r.files.undo(*r.files.banner()));
    EXPECT_FALSE(r.files.banner());
    EXPECT_EQ(names(r.files.files().value(bucket.id)), (QStringList{"note0.txt", "note1.txt", "note2.txt"}));

    // first was copied before the trash and the undo and still identifies the file. It keeps the
    // old name, so later steps look the file up as renamed.txt.
    tb::testing::waitFor(r.files.rename(first, bucket.id, "renamed.txt"));
    EXPECT_TRUE(r.named(bucket.id, "renamed.txt"));
    const QList<VaultFile> two{*r.named(bucket.id, "note1.txt"), *r.named(bucket.id, "note2.txt")};
    tb::testing::waitFor(r.files.setAlbum(two, bucket.id, QString("Trip 10")));
    tb::testing::waitFor(r.files.setAlbum({*r.named(bucket.id, "renamed.txt")}, bucket.id, QString("trip 2")));
    // Albums sort without regard to case and with numbers by value: 2 comes before 10. A plain
    // character comparison would put "Trip 10" first, both for its capital and for the 1 before
    // the 2.
    EXPECT_EQ(r.files.albums(bucket.id), (QStringList{"trip 2", "Trip 10"}));
    // No album given takes the file out of the one it was in; note1.txt stays in "Trip 10".
    tb::testing::waitFor(r.files.setAlbum({*r.named(bucket.id, "note2.txt")}, bucket.id, std::nullopt));
    EXPECT_FALSE(r.named(bucket.id, "note2.txt")->album);
    EXPECT_EQ(r.error(), "(none)");

    auto copy = tb::testing::waitFor(r.files.exportCopy(*r.named(bucket.id, "note1.txt"), bucket.id));
    ASSERT_TRUE(copy) << copy.error().message.toStdString();
    EXPECT_TRUE(copy->toLocalFile().startsWith(tb::app::exports::root() + "/tambrel-export/"));
    QFile exported(copy->toLocalFile());
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    // The copy has to match the original byte for byte, so the 200,025 bytes have survived
    // encryption, the album change and decryption.
    EXPECT_EQ(exported.readAll(), originals["note1.txt"]);

    auto verified = tb::testing::waitFor(r.files.verify(bucket));
    ASSERT_TRUE(verified) << verified.error().message.toStdString();
    // The first number matches the bucket's three files, renamed.txt, note1.txt and note2.txt; the
    // second is 0 for a bucket nothing has damaged.
    EXPECT_EQ(*verified, (std::pair<qint64, qint64>{3, 0}));

    tb::testing::waitFor(r.files.remove(bucket, true));
    EXPECT_EQ(r.error(), "(none)");
    EXPECT_FALSE(r.files.bucket(bucket.id));
    // The bucket's entry in the file map has to go too, not just be emptied.
    EXPECT_FALSE(r.files.files().contains(bucket.id));
    // A bucket that is gone is the core's error, explained.
    tb::testing::waitFor(r.files.loadFiles(bucket.id));
    EXPECT_EQ(r.error(), "not found: bucket " + bucket.id);
    // Every call the case began, the models' background ones too, is
    // answered while the models are still there.
    tb::testing::CoreCalls::settle();
}

TEST(RealCoreFiles, ABucketOnTheServiceMadeThereAndMovedThere) {
    if (tb::testing::ran_in_child_process()) return;
    tb::testing::CoreCalls::count();
    // Declared before RealFiles, so the service is still up while the models are torn down. The
    // fresh UUID in the prefix below keeps this run's objects apart in the shared s3rver.
    tb::testing::TestServer server;
    // The service's storage is s3rver, reached through presigned requests.
    server.presign_with(tb::testing::S3rver::shared().config(
        "files-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString() + "/"));
    RealFiles r;
    // Comes after RealFiles has made the vault and before the first "platform" bucket, which lives
    // on the service.
    auto login = tb::testing::waitFor(
        Core::call("login_dev", {{"server", QString::fromStdString(server.base())}, {"email", "a@example.com"}}));
    ASSERT_TRUE(login) << login.error().message.toStdString();

    auto cloud = tb::testing::waitFor(r.files.create("Cloud", "platform", std::nullopt));
    ASSERT_TRUE(cloud && *cloud) << (cloud ? "no bucket" : cloud.error().message.toStdString());
    EXPECT_EQ((*cloud)->kind, "platform");
    EXPECT_EQ((*cloud)->place(), "Tambrel cloud");

    // The bucket to be moved starts out local and gets a file first, so the move has content to
    // carry.
    auto local = tb::testing::waitFor(r.files.create("Here", "local", std::nullopt));
    ASSERT_TRUE(local && *local);
    tb::testing::TempDir dir;
    QFile out(QString::fromStdString(dir.path().string()) + "/moved.txt");
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("moving to the cloud");
    out.close();
    tb::testing::waitFor(r.files.importFiles({ImportItem{QUrl::fromLocalFile(out.fileName()), "moved.txt"}},
                                             (*local)->id, std::nullopt));
    EXPECT_EQ(r.error(), "(none)");

    auto moved = tb::testing::waitFor(r.files.migrate(**local, "platform", std::nullopt));
    ASSERT_TRUE(moved) << moved.error().message.toStdString();
    // Fetched again by the same id, which the move keeps; the copy in local still describes the
    // bucket as it was.
    const auto after = r.files.bucket((*local)->id);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->kind, "platform");
    EXPECT_EQ(after->place(), "Tambrel cloud");
    tb::testing::waitFor(r.files.loadFiles((*local)->id));
    const auto file = r.named((*local)->id, "moved.txt");
    ASSERT_TRUE(file);
    // Exporting after the move reads the content back from the bucket's new place, which shows
    // that the bytes moved along with the record.
    auto copy = tb::testing::waitFor(r.files.exportCopy(*file, (*local)->id));
    ASSERT_TRUE(copy) << copy.error().message.toStdString();
    QFile exported(copy->toLocalFile());
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    EXPECT_EQ(exported.readAll(), "moving to the cloud");

    // Only the cloud is a target.
    auto refused = tb::testing::waitFor(r.files.migrate(*after, "local", std::nullopt));
    // Has to stop the case here, since reading error() from a result that holds a value is
    // undefined.
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().raw, "can only migrate to the cloud");
    // Every call the case began, the models' background ones too, is
    // answered while the models are still there.
    tb::testing::CoreCalls::settle();
}

}  // namespace real_core_files_test

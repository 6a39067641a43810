// Recently Deleted of a bucket and the Shared with Me inbox over the real
// libtambrel. The trash: two files trashed through the files model, one
// restored from its row, the other deleted for good. The inbox, on the
// loopback service with two accounts: the first, in a tbscript core on a
// data folder of its own, shares a bucket on the service's storage; here
// the second adds it from the inbox. The core starts once per process, so
// each case runs in a process of its own.
#include <QCoroTask>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QQuickItem>
#include <QUrl>
#include <QUuid>
#include <chrono>
#include <gtest/gtest.h>

#include "app_model.hpp"
#include "core.hpp"
#include "fake_key_store.hpp"
#include "file_importer.hpp"
#include "file_trash_view.hpp"
#include "files_model.hpp"
#include "kit_scene.hpp"
#include "model_harness.hpp"
#include "paths.hpp"
#include "qt_testing.hpp"
#include "real_core_calls.hpp"
#include "real_desk.hpp"
#include "s3rver.hpp"
#include "shared_with_me.hpp"
#include "task_wait.hpp"
#include "tbscript_run.hpp"
#include "test_server.hpp"
#include "vault_key.hpp"
#include "checked.hpp"

using tb::testing::first_of;

namespace real_core_file_trash_test {

using tb::testing::tbscript;
using tb::testing::tbscript_request;

using tb::app::AppModel;
using tb::app::Clock;
using tb::app::Core;
using tb::app::FileBucket;
using tb::app::FilesModel;
using tb::app::FileTrashViewModel;
using tb::app::ImportItem;
using tb::app::SharedWithMeViewModel;
using tb::app::VaultFile;
using tb::testing::Harness;
using tb::testing::Scene;

using tb::testing::text;
using tb::testing::key_a;

using tb::testing::RealDesk;

namespace {

// Reads the view model's rows rather than the drawn ones, in the model's own order, so a caller
// that doesn't care about order sorts the result first.
QStringList row_names(const FileTrashViewModel& trash) {
    QStringList out;
    for (const QVariant& row : trash.rows()) out << row.toMap().value("name").toString();
    return out;
}

// Searches the drawn rows, unlike row_names, because the test needs an item to click. Hidden rows
// are passed over, and null comes back when no visible row has the name. The item belongs to the
// scene, so it is looked up again once the list has changed.
QQuickItem* row_of(Scene& s, const QString& name) {
    for (QQuickItem* row : Scene::all(s.window->contentItem(), "trashRow")) {
        auto names = Scene::all(row, "rowName");
        if (row->isVisible() && !names.isEmpty() && names.front()->property("text").toString() == name) return row;
    }
    return nullptr;
}

}  // namespace

TEST(RealCoreFileTrash, TrashedFilesRestoredAndDeletedForGood) {
    // True means the body has had its run in a child process; the parent leaves here, before it
    // would start a core of its own.
    if (tb::testing::ran_in_child_process()) return;
    RealDesk r;
    // The result has two layers: an error, or a value that may still hold no bucket. Both are
    // checked before the double dereference below.
    auto created = tb::testing::waitFor(r.files.create("Photos", "local", std::nullopt));
    ASSERT_TRUE(created && *created) << (created ? "no bucket" : created.error().message.toStdString());
    const FileBucket bucket = **created;
    tb::testing::TempDir dir;
    QList<ImportItem> items;
    // Every file holds its own name, so the two differ in content as well. Each is closed before
    // the import, which puts its buffered bytes on disk first.
    for (const char* name : {"keep.txt", "gone.txt"}) {
        QFile out(text(dir.path().string()) + "/" + name);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QByteArray("the contents of ") + name);
        out.close();
        items << ImportItem{QUrl::fromLocalFile(out.fileName()), name};
    }
    // The import's outcome is read from the model's error, where "(none)" stands for no error.
    tb::testing::waitFor(r.files.importFiles(items, bucket.id, std::nullopt));
    ASSERT_EQ(r.error(), "(none)");
    // No loadFiles comes in between: the list handed to trash is the one the import left in the
    // model, and trash in turn has to empty it.
    ASSERT_TRUE(tb::testing::waitFor(r.files.trash(r.files.files().value(bucket.id), bucket.id)));
    ASSERT_TRUE(r.files.files().value(bucket.id).isEmpty());
    RealDesk::catchUp();

    // Photos is the one bucket this case makes, so index 0 finds it.
    Scene s("FileTrashView { objectName: \"page\"; anchors.fill: parent; bucket: FilesModel.buckets[0] }", {480, 420});
    ASSERT_TRUE(s.window) << s.error.toStdString();
    // The QML view brings its own view model into the window. The reference holds only as long as
    // the scene does, so the scene must stay alive to the end of the case.
    auto& trash = *s.window->findChild<FileTrashViewModel*>();
    ASSERT_TRUE(Harness::settle([&] { return trash.state() == FileTrashViewModel::State::Listing; })) << r.error().toStdString();
    QStringList names = row_names(trash);
    // Both files went to the trash in one call, so their order there is left out of the
    // comparison.
    names.sort();
    EXPECT_EQ(names, (QStringList{"gone.txt", "keep.txt"}));
    // Files trashed a moment ago have the whole term of 30 days ahead. Only the end of the line is
    // compared, as what stands before the dot isn't this case's concern.
    for (const QVariant& row : trash.rows())
        EXPECT_TRUE(row.toMap().value("line").toString().endsWith(" \u00b7 30 day(s) left"))
            << row.toMap().value("line").toString().toStdString();
    EXPECT_TRUE(s.item("emptyButton")->isEnabled());

    QQuickItem* keep = row_of(s, "keep.txt");
    ASSERT_TRUE(keep);
    // The button is searched for under its row, since the other row has a rowRestore too.
    s.click(first_of(Scene::all(keep, "rowRestore")));
    // The restore finishes on a later turn of the event loop. Once the row has gone, the banner
    // and the bucket's file list are expected to be up to date as well.
    ASSERT_TRUE(Harness::settle([&] { return row_names(trash) == QStringList{"gone.txt"}; })) << r.error().toStdString();
    ASSERT_TRUE(r.files.banner());
    EXPECT_EQ(r.files.banner()->text, "Restored \u201ckeep.txt\u201d");
    ASSERT_EQ(r.files.files().value(bucket.id).size(), 1);
    EXPECT_EQ(r.files.files().value(bucket.id)[0].name, "keep.txt");

    // Looked up only now, after the restore has changed the list, so that the item is one of the
    // current rows.
    QQuickItem* gone = row_of(s, "gone.txt");
    ASSERT_TRUE(gone);
    s.click(gone, Qt::RightButton);
    auto* menu = s.window->findChild<QObject*>("trashMenu");
    ASSERT_TRUE(Harness::settle([&] { return menu->property("opened").toBool(); }));
    // Emitting the signal runs the item's handler without a mouse click, so the menu is closed by
    // hand on the next line.
    ASSERT_TRUE(QMetaObject::invokeMethod(s.window->findChild<QQuickItem*>("menuDeleteForever"), "triggered"));
    QMetaObject::invokeMethod(menu, "close");
    auto* dialog = s.window->findChild<QObject*>("foreverDialog");
    // The dialog is found by name whether open or not; waiting for "opened" keeps the click from
    // reaching a button that isn't up yet.
    ASSERT_TRUE(Harness::settle([&] { return dialog->property("opened").toBool(); }));
    EXPECT_EQ(dialog->property("title").toString(), "Delete \u201cgone.txt\u201d forever?");
    s.click(dialog->findChild<QQuickItem*>("confirmAction"));
    // gone.txt was the last row, so its deletion takes the view from Listing to Empty, and the
    // button that empties the trash has to go dead with it.
    ASSERT_TRUE(Harness::settle([&] { return trash.state() == FileTrashViewModel::State::Empty; })) << r.error().toStdString();
    EXPECT_EQ(r.error(), "(none)");
    EXPECT_FALSE(s.item("emptyButton")->isEnabled());
    // The core agrees: nothing left in the trash.
    auto listed = tb::testing::waitFor(Core::call("list_trash", {{"bucket", bucket.id}}));
    ASSERT_TRUE(listed);
    EXPECT_TRUE(listed->toObject().value("files").toArray().isEmpty());
}

TEST(RealCoreFileTrash, ABucketSharedByAnotherAccountAddedFromTheInbox) {
    if (tb::testing::ran_in_child_process()) return;
    // Declared before the desk, so it is destroyed after it and the core has its service
    // throughout. The storage prefix below carries a fresh UUID, which keeps this run's objects
    // apart from others in the shared s3rver.
    tb::testing::TestServer server;
    // The service's storage is s3rver, reached through presigned requests.
    server.presign_with(tb::testing::S3rver::shared().config(
        "inbox-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString() + "/"));
    const QString base = text(server.base());

    // Here: the second account, signed in with a vault of its own.
    RealDesk r;
    // Bo signs in before Ana's script runs, so that her lookup and share name an account the
    // service has already met.
    auto login = tb::testing::waitFor(
        Core::call("login_dev", {{"server", base}, {"email", "bo@example.com"}, {"device_name", "desk"}}));
    ASSERT_TRUE(login) << login.error().message.toStdString();
    // The login went straight to the core, past the model, which learns of the account through
    // this refresh.
    tb::testing::waitFor(r.model.refresh());
    ASSERT_EQ(r.model.account(), "bo@example.com");

    // The first account shares a bucket on the service's storage with it.
    tb::testing::TempDir other;
    // The requests run in order and depend on it: the vault before the login, the bucket before
    // its share. The reply to the last one, list_buckets, is what gives the bucket's id.
    const auto done = tbscript(other, {
            tbscript_request("create_vault", {{"vault_key", key_a}}),
            tbscript_request("login_dev", {{"server", base}, {"email", "ana@example.com"}, {"device_name", "laptop"}}),
            tbscript_request("create_bucket", {{"name", "Family"}, {"kind", "platform"}}),
            tbscript_request("share_lookup", {{"email", "bo@example.com"}}),
            tbscript_request("share", {{"bucket", "Family"}, {"user_id", "u-bo@example.com"}}),
            tbscript_request("list_buckets", {})});
    // Six requests, six replies: this makes index 5 below valid. Any reply without "ok" stops the
    // case and prints its JSON.
    ASSERT_EQ(done.size(), 6);
    for (const QJsonObject& reply : done) ASSERT_TRUE(reply.contains("ok")) << QJsonDocument(reply).toJson().toStdString();
    // Ana's vault is new and holds one bucket, so the first is Family. An empty list would give an
    // empty id, which the assertion below catches.
    const QJsonObject shared = done[5].value("ok").toArray().first().toObject();
    const QString bucketId = shared.value("id").toString();
    ASSERT_FALSE(bucketId.isEmpty());

    Scene s("SharedWithMeView { objectName: \"sheet\"; anchors.fill: parent; model: testModel }", {460, 520},
            {{"testModel", QVariant::fromValue<QObject*>(&r.model)}});
    ASSERT_TRUE(s.window) << s.error.toStdString();
    auto& inbox = *s.window->findChild<SharedWithMeViewModel*>();
    ASSERT_TRUE(Harness::settle([&] { return inbox.state() == SharedWithMeViewModel::State::Listing; }))
        << inbox.problemText().toStdString();
    ASSERT_EQ(inbox.entries().size(), 1);
    const QVariantMap entry = inbox.entries()[0].toMap();
    EXPECT_EQ(entry.value("bucketName"), "Family");
    EXPECT_EQ(entry.value("from"), "ana@example.com");
    // Kept for two comparisons: with the number drawn in the sheet, and at the end with the owner
    // the core reports for the added bucket.
    const QString safety = entry.value("safetyNumber").toString();
    EXPECT_FALSE(safety.isEmpty());
    auto values = Scene::all(s.window->contentItem(), "safetyRow");
    ASSERT_EQ(values.size(), 1);
    EXPECT_EQ(first_of(Scene::all(values[0], "value"))->property("text").toString(), safety);

    // With a single entry listed there is one button to press, and taking the entry in leaves the
    // inbox Empty.
    s.click(first_of(Scene::all(s.window->contentItem(), "addButton")));
    ASSERT_TRUE(Harness::settle([&] { return inbox.state() == SharedWithMeViewModel::State::Empty; }))
        << inbox.problemText().toStdString();
    EXPECT_FALSE(inbox.hasProblem()) << inbox.problemText().toStdString();
    ASSERT_TRUE(r.files.banner());
    EXPECT_EQ(r.files.banner()->text, "Added \u201cFamily\u201d");
    // Looked up by the id Ana's core gave, so the bucket has to keep that id in Bo's vault.
    const auto added = r.files.bucket(bucketId);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->name, "Family");
    // The share request named no rights, and the bucket arrives read-only, with Bo not its owner.
    EXPECT_FALSE(added->owned());
    EXPECT_EQ(added->place(), "Shared with you \u00b7 read-only");
    // The owner the bucket names is the identity the inbox showed.
    auto buckets = tb::testing::waitFor(Core::call("list_buckets"));
    ASSERT_TRUE(buckets);
    // Stays empty if the bucket isn't listed, which then fails against the number from the inbox.
    QString owner;
    for (const QJsonValue& b : buckets->toArray())
        if (b.toObject().value("id") == bucketId) owner = b.toObject().value("owner_safety_number").toString();
    EXPECT_EQ(owner, safety);
}

}  // namespace real_core_file_trash_test

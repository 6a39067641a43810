// The new-bucket sheet, the bucket menu and the sharing sheet over the real
// libtambrel and the loopback service: buckets of each kind created through
// the sheet (own S3 on s3rver, path-style), a check of three files, a local
// bucket moved to the service's storage, then shared with a second account
// (a tbscript core on a data folder of its own) and taken back, and an
// own-S3 share with a key that can write refused. The core starts once per
// process, so each case runs in a process of its own.
#include <QCoroTask>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QUrl>
#include <QUuid>
#include <gtest/gtest.h>

#include "account.hpp"
#include "app_model.hpp"
#include "bucket_menu.hpp"
#include "bucket_share_view.hpp"
#include "core.hpp"
#include "fake_key_store.hpp"
#include "file_importer.hpp"
#include "files_model.hpp"
#include "model_harness.hpp"
#include "new_bucket_sheet.hpp"
#include "paths.hpp"
#include "qt_testing.hpp"
#include "real_core_calls.hpp"
#include "real_desk.hpp"
#include "s3rver.hpp"
#include "task_wait.hpp"
#include "tbscript_run.hpp"
#include "test_server.hpp"
#include "tr.hpp"
#include "vault_key.hpp"

namespace real_core_bucket_sheets_test {

using tb::testing::tbscript;
using tb::testing::tbscript_request;

using tb::app::AppModel;
using tb::app::BucketMenuModel;
using tb::app::BucketShareViewModel;
using tb::app::Core;
using tb::app::FileBucket;
using tb::app::FilesModel;
using tb::app::ImportItem;
using tb::app::NewBucketSheetModel;
using tb::testing::Harness;

using tb::testing::text;
using tb::testing::key_a;

using tb::testing::RealDesk;

namespace {

// Gives a fresh key prefix on each call, such as "own-" followed by a UUID and "/". The tests
// share one s3rver bucket, so this keeps the objects of different cases and runs apart.
std::string unique(const char* what) {
    return std::string(what) + "-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString() + "/";
}

// A sheet in create mode, or in move mode for a bucket.
struct Sheet {
    // The form is driven against the real core here. made stays empty unless created is emitted,
    // so it serves both as the result and as the sign of success.
    NewBucketSheetModel form;
    std::optional<FileBucket> made;
    bool dismissed = false;
    Sheet(AppModel& model, std::optional<FileBucket> moving = std::nullopt) {
        form.setModel(&model);
        form.setMigrate(std::move(moving));
        // appear() picks the starting kind, "platform" for a move and "local" otherwise, so a test
        // that wants another kind has to set it after construction.
        form.appear();
        QObject::connect(&form, &NewBucketSheetModel::created, [this](const FileBucket& b) { made = b; });
        QObject::connect(&form, &NewBucketSheetModel::dismiss, [this] { dismissed = true; });
    }
    void set(const char* name, const QVariant& value) { EXPECT_TRUE(form.setProperty(name, value)) << name; }
    // The endpoint is padded and the region left blank on purpose: the core must receive a trimmed
    // address and "auto". The prefix should be a unique one, since the bucket is shared.
    void ownS3(const std::string& prefix, const QString& endpoint) {
        form.setKind("s3");
        set("endpoint", "  " + endpoint + " ");
        set("region", "");
        set("bucketName", tb::testing::S3rver::bucket);
        set("prefix", text(prefix));
        set("accessKey", "S3RVER");
        set("secretKey", "S3RVER");
        set("pathStyle", true);
    }
    // Waits on the submit() task itself instead of pressing and polling. When this returns, the
    // request has ended and made, dismissed and the problem text can be read at once.
    void submit() {
        EXPECT_TRUE(form.ready());
        tb::testing::waitFor(form.submit());
    }
};

// A second account on the service, with a vault of its own.
void secondAccount(const QString& base, const QString& email) {
    // This data folder belongs to the second account's own core and lasts only for this call. The
    // later steps need just the account on the service, found by its email.
    tb::testing::TempDir other;
    const auto done = tbscript(other, {
            tbscript_request("create_vault", {{"vault_key", key_a}}),
            tbscript_request("login_dev", {{"server", base}, {"email", email}, {"device_name", "laptop"}})});
    // The count is checked first because the loop below would pass on an empty or shortened list
    // of replies.
    ASSERT_EQ(done.size(), 2);
    for (const QJsonObject& reply : done) ASSERT_TRUE(reply.contains("ok")) << QJsonDocument(reply).toJson().toStdString();
}

}  // namespace

TEST(RealCoreBucketSheets, CreatesEachKindAndVerifiesThreeFiles) {
    if (tb::testing::ran_in_child_process()) return;
    tb::testing::TestServer server;
    // Set before signing in, so the service has its storage ready by the time the platform bucket
    // is made. It gets its own prefix, separate from the "own" prefix that the S3 bucket uses
    // further down.
    server.presign_with(tb::testing::S3rver::shared().config(unique("sheets")));
    RealDesk r;
    r.signIn(text(server.base()), "ana@example.com");

    {
        Sheet s(r.model);
        s.set("name", "  Photos ");
        s.submit();
        ASSERT_TRUE(s.made) << s.form.problemText().toStdString();
        // The name was typed as "  Photos ", so this shows the trimmed form came back from the
        // real core.
        EXPECT_EQ(s.made->name, "Photos");
        EXPECT_EQ(s.made->kind, "local");
        EXPECT_TRUE(s.dismissed);
    }
    {
        Sheet s(r.model);
        s.set("name", "Cloud");
        s.form.setKind("platform");
        s.submit();
        ASSERT_TRUE(s.made) << s.form.problemText().toStdString();
        EXPECT_EQ(s.made->kind, "platform");
    }
    {
        Sheet s(r.model);
        s.set("name", "Own");
        // The sheet talks to the same s3rver that backs the service, but through its own endpoint,
        // key and prefix, as someone's own storage would be set up.
        s.ownS3(unique("own"), text(tb::testing::S3rver::shared().endpoint()));
        s.submit();
        ASSERT_TRUE(s.made) << s.form.problemText().toStdString();
        EXPECT_EQ(s.made->kind, "s3");
    }
    QStringList kinds;
    for (const FileBucket& b : r.files.buckets()) kinds << b.name + " " + b.kind;
    // Sorted because the order of the bucket list is not what is being tested. Each entry joins
    // name and kind, so a bucket of the wrong kind shows up too.
    kinds.sort();
    EXPECT_EQ(kinds, (QStringList{"Cloud platform", "Own s3", "Photos local"}));

    // Three files in the local bucket, all intact.
    const FileBucket photos = *std::find_if(r.files.buckets().begin(), r.files.buckets().end(),
                                            [](const FileBucket& b) { return b.name == "Photos"; });
    tb::testing::TempDir dir;
    QList<ImportItem> items;
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        QFile out(text(dir.path().string()) + "/" + name);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QByteArray("the contents of ") + name);
        // Closing flushes the contents to disk. The importer opens the file by its URL, so
        // unflushed data could be missing from what it reads.
        out.close();
        items << ImportItem{QUrl::fromLocalFile(out.fileName()), name};
    }
    tb::testing::waitFor(r.files.importFiles(items, photos.id, std::nullopt));
    // Stops here with the import's own error, which says more than a wrong file count from the
    // check below would.
    ASSERT_EQ(r.error(), "(none)");
    BucketMenuModel menu;
    menu.setBucket(photos);
    tb::testing::waitFor(menu.check());
    EXPECT_EQ(menu.verified(), "All 3 files are intact.") << r.error().toStdString();
}

TEST(RealCoreBucketSheets, MovedToTheCloudThenSharedAndTakenBack) {
    if (tb::testing::ran_in_child_process()) return;
    tb::testing::TestServer server;
    server.presign_with(tb::testing::S3rver::shared().config(unique("share")));
    const QString base = text(server.base());
    secondAccount(base, "bo@example.com");
    RealDesk r;
    r.signIn(base, "ana@example.com");

    auto created = tb::testing::waitFor(r.files.create("Family", "local", std::nullopt));
    // There are two layers: the outer one holds a failure of the call, the inner one is empty when
    // the call gave no bucket. Both must be passed before **created may be used.
    ASSERT_TRUE(created && *created) << (created ? "no bucket" : created.error().message.toStdString());
    {
        Sheet move(r.model, **created);
        EXPECT_EQ(move.form.kind(), "platform");
        move.submit();
        // A move emits no created signal, so success is read from the missing problem, the
        // dismissal and the banner instead of from made.
        EXPECT_FALSE(move.form.hasProblem()) << move.form.problemText().toStdString();
        EXPECT_TRUE(move.dismissed);
        ASSERT_TRUE(r.files.banner());
        EXPECT_EQ(r.files.banner()->text, "Moved \u201cFamily\u201d to the cloud");
    }
    // The bucket is looked up again because created is a copy from before the move and still says
    // "local". Its id has not changed, and the share model needs the new state.
    const auto moved = r.files.bucket((*created)->id);
    ASSERT_TRUE(moved);
    ASSERT_EQ(moved->kind, "platform");

    BucketShareViewModel share;
    share.setModel(&r.model);
    share.setBucket(*moved);
    tb::testing::waitFor(share.load());
    // Checked before the rows, since an empty list alone could also mean that it was never loaded.
    ASSERT_TRUE(share.listLoaded());
    EXPECT_TRUE(share.shareRows().isEmpty()) << share.problemText().toStdString();
    // The email is padded with spaces, and the account found must carry it without them.
    share.setProperty("email", " bo@example.com ");
    tb::testing::waitFor(share.lookUp());
    ASSERT_TRUE(share.found()) << share.problemText().toStdString();
    EXPECT_EQ(share.found()->email, "bo@example.com");
    EXPECT_FALSE(share.found()->safety.isEmpty());
    // The number shown is the one the core gives for that person.
    auto again = tb::testing::waitFor(Core::call("share_lookup", {{"email", "bo@example.com"}}));
    ASSERT_TRUE(again);
    EXPECT_EQ(share.foundSafety(), again->toObject().value("safety_number").toString());

    tb::testing::waitFor(share.share(*share.found()));
    EXPECT_FALSE(share.hasProblem()) << share.problemText().toStdString();
    EXPECT_EQ(share.doneText(), "Shared with bo@example.com. They'll find it under Shared with Me.");
    ASSERT_EQ(share.shareRows().size(), 1);
    EXPECT_EQ(share.shareRows()[0].toMap()["label"].toString(), "bo@example.com");

    // The argument is the row's index. askStop only opens the question; nothing is taken back
    // until confirmStop.
    share.askStop(0);
    EXPECT_EQ(share.stopTitle(), "Stop sharing with bo@example.com?");
    // Unlike the calls above, this gives the test no task to wait on, so the end is found by
    // polling. Waiting on busy alone might end before the stop has begun.
    share.confirmStop();
    // The success line of the share is there until the stop clears it.
    ASSERT_TRUE(Harness::settle([&] { return share.hasProblem() || (share.doneText().startsWith("Access") && !share.busy()); }));
    EXPECT_FALSE(share.hasProblem()) << share.problemText().toStdString();
    EXPECT_EQ(share.doneText(), "Access removed. New files use a new key.");
    EXPECT_TRUE(share.shareRows().isEmpty());
}

TEST(RealCoreBucketSheets, OwnS3ShareWithAKeyThatCanWriteIsRefused) {
    if (tb::testing::ran_in_child_process()) return;
    tb::testing::TestServer server;
    server.presign_with(tb::testing::S3rver::shared().config(unique("keys")));
    const QString base = text(server.base());
    secondAccount(base, "bo@example.com");
    RealDesk r;
    r.signIn(base, "ana@example.com");

    Sheet s(r.model);
    s.set("name", "Own");
    s.ownS3(unique("own"), text(tb::testing::S3rver::shared().endpoint()));
    s.submit();
    ASSERT_TRUE(s.made) << s.form.problemText().toStdString();

    BucketShareViewModel share;
    share.setModel(&r.model);
    share.setBucket(*s.made);
    // The list of shares is not loaded in this test; looking a person up needs only the model, the
    // bucket and the email.
    share.setProperty("email", "bo@example.com");
    tb::testing::waitFor(share.lookUp());
    ASSERT_TRUE(share.found()) << share.problemText().toStdString();
    // s3rver's own key can write.
    share.setProperty("readKey", "S3RVER");
    share.setProperty("readSecret", "S3RVER");
    tb::testing::waitFor(share.share(*share.found()));
    EXPECT_EQ(share.problem(), r.explained("that key can write to the bucket; create a read-only key"));
    // The refused share keeps the person found, so another key can be tried without a new lookup,
    // and no success line may appear.
    EXPECT_TRUE(share.found());
    EXPECT_FALSE(share.hasDone());
}

}  // namespace real_core_bucket_sheets_test

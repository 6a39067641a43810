// Share links over the real libtambrel, the loopback service and s3rver
// for the links' file copies: a link made from the sheet for an item, its
// history row working and then revoked; a link to a bucket file, made
// while the sheet says it encrypts and uploads, and that file's history
// holding only its own link. The core starts once per process, so the case
// runs in a process of its own.
#include <QFile>
#include <QJsonArray>
#include <QUuid>
#include <gtest/gtest.h>

#include "file_importer.hpp"
#include "files_model.hpp"
#include "qt_testing.hpp"
#include "real_core_calls.hpp"
#include "real_desk.hpp"
#include "s3rver.hpp"
#include "share_link_sheet.hpp"
#include "share_target.hpp"
#include "task_wait.hpp"
#include "test_server.hpp"

namespace real_core_share_links_test {

using tb::app::Entry;
using tb::app::ImportItem;
using tb::app::ShareLinkSheetModel;
using tb::app::ShareTarget;
using tb::app::SharingHistorySheetModel;
using tb::app::VaultFile;
using tb::testing::call;
using tb::testing::Harness;
using tb::testing::RealDesk;

namespace {

// Makes the link from a sheet; the button's texts while it ran.
QStringList made(RealDesk& d, const ShareTarget& target, ShareLinkSheetModel& form) {
    form.setModel(&d.model);
    form.setTarget(target);
    QStringList labels;
    QObject::connect(&form, &ShareLinkSheetModel::busyChanged, [&] {
        if (form.busy()) labels << form.buttonText();
    });
    form.create();
    EXPECT_TRUE(Harness::settle([&] { return !form.busy(); }));
    return labels;
}

QVariantMap onlyRow(SharingHistorySheetModel& history) {
    EXPECT_EQ(history.rows().size(), 1);
    return history.rows().value(0).toMap();
}

}  // namespace

TEST(RealCoreShareLinks, AnItemAndABucketFileSharedListedAndRevoked) {
    if (tb::testing::ran_in_child_process()) return;
    tb::testing::TestServer server;
    server.presign_with(tb::testing::S3rver::shared().config(
        "links-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString() + "/"));
    const QString base = QString::fromStdString(server.base());
    RealDesk d;
    d.signIn(base, "ana@example.com");

    call("secrets_set", {{"name", "mail"}, {"kind", "password"}, {"value", "hunter2"}, {"username", "ann@example.com"},
                         {"note", "the recovery phrase is in the safe"}});
    tb::testing::waitFor(d.model.reload(false));
    std::optional<Entry> mail;
    for (const Entry& e : d.model.entries())
        if (e.raw().value("name") == QLatin1String("mail")) mail = e;
    ASSERT_TRUE(mail);
    const ShareTarget item = ShareTarget::item(*mail);

    ShareLinkSheetModel itemForm;
    EXPECT_EQ(made(d, item, itemForm), QStringList{"Create Link"});
    ASSERT_TRUE(itemForm.hasLink()) << itemForm.problemText().toStdString();
    EXPECT_TRUE(itemForm.linkText().startsWith(base + "/s/")) << itemForm.linkText().toStdString();

    SharingHistorySheetModel itemHistory;
    itemHistory.setModel(&d.model);
    itemHistory.setTarget(item);
    tb::testing::waitFor(itemHistory.load());
    ASSERT_TRUE(itemHistory.loaded());
    EXPECT_FALSE(itemHistory.hasProblem()) << itemHistory.problemText().toStdString();
    QVariantMap row = onlyRow(itemHistory);
    EXPECT_EQ(row.value("status"), "Active");
    EXPECT_EQ(row.value("opened"), "Opened 0 of 1 times");
    EXPECT_FALSE(row.value("hasPassword").toBool());
    EXPECT_EQ(row.value("url"), itemForm.linkText());

    tb::testing::waitFor(itemHistory.revoke(row.value("id").toString()));
    EXPECT_FALSE(itemHistory.hasProblem()) << itemHistory.problemText().toStdString();
    row = onlyRow(itemHistory);
    EXPECT_EQ(row.value("status"), "Ended");
    EXPECT_FALSE(row.value("copyable").toBool());

    // A small file in a bucket on this device.
    auto bucket = tb::testing::waitFor(d.files.create("Trips", "local", std::nullopt));
    ASSERT_TRUE(bucket && *bucket) << (bucket ? "no bucket" : bucket.error().message.toStdString());
    const QString bucketID = (*bucket)->id;
    tb::testing::TempDir dir;
    QFile out(QString::fromStdString(dir.path().string()) + "/notes.txt");
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("meet at the harbour at six");
    out.close();
    tb::testing::waitFor(d.files.importFiles({ImportItem{QUrl::fromLocalFile(out.fileName()), "notes.txt"}}, bucketID,
                                             std::nullopt));
    EXPECT_EQ(d.error(), "(none)");
    tb::testing::waitFor(d.files.loadFiles(bucketID));
    std::optional<VaultFile> notes;
    for (const VaultFile& f : d.files.files().value(bucketID))
        if (f.name == QLatin1String("notes.txt")) notes = f;
    ASSERT_TRUE(notes);
    const ShareTarget file = ShareTarget::file(bucketID, *notes);

    ShareLinkSheetModel fileForm;
    EXPECT_EQ(made(d, file, fileForm), QStringList{"Encrypting and Uploading…"});
    ASSERT_TRUE(fileForm.hasLink()) << fileForm.problemText().toStdString();
    EXPECT_TRUE(fileForm.linkText().startsWith(base + "/s/")) << fileForm.linkText().toStdString();
    EXPECT_NE(fileForm.linkText(), itemForm.linkText());

    SharingHistorySheetModel fileHistory;
    fileHistory.setModel(&d.model);
    fileHistory.setTarget(file);
    tb::testing::waitFor(fileHistory.load());
    EXPECT_FALSE(fileHistory.hasProblem()) << fileHistory.problemText().toStdString();
    row = onlyRow(fileHistory);
    EXPECT_EQ(row.value("url"), fileForm.linkText());
    EXPECT_EQ(row.value("status"), "Active");
    // The core lists both links; the item's history still holds only its own.
    EXPECT_EQ(call("link_list").toArray().size(), 2);
    tb::testing::waitFor(itemHistory.load());
    EXPECT_EQ(onlyRow(itemHistory).value("status"), "Ended");
}

}  // namespace real_core_share_links_test

// The Import and Export page on the fake core: what the three commands
// receive, the import's steps through the password step, the preview and
// the report, the export's checks, decoding and save, and the page's rows
// and pictures under screenshots/data-view.
#include <QFile>
#include <QJsonDocument>
#include <QJsonArray>
#include <QQuickItem>
#include <QSignalSpy>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "account.hpp"
#include "appearance.hpp"
#include "base64url.hpp"
#include "data_view.hpp"
#include "fake_save_dialogs.hpp"
#include "kit_scene.hpp"
#include "model_harness.hpp"
#include "screenshot.hpp"
#include "unprivileged.hpp"

namespace data_view_test {

using tb::app::Appearance;
using tb::app::AppError;
using tb::app::DataView;
using tb::app::Vault;
using tb::testing::FakeCore;
using tb::testing::FakeSaveDialogs;
using tb::testing::Harness;
using tb::testing::Scene;
using tb::testing::sentParams;
using Reply = FakeCore::Reply;
using Stage = DataView::Stage;

namespace {

// Without a role the vault also gets no team and no teamID, which is how the tests build a
// personal vault. With one, every vault belongs to the same team, so the role is what sets team
// vaults apart.
Vault vault(const QString& id, const QString& name, std::optional<QString> role = std::nullopt) {
    Vault v;
    v.id = id;
    v.name = name;
    if (role) {
        v.role = role;
        v.team = QStringLiteral("Acme");
        v.teamID = QStringLiteral("t1");
    }
    return v;
}

// The raw object an Entry is built from. Each item sits in the same vault with the same kind; only
// the id and name differ, because the tests use these items for their number and for the pictures.
QJsonObject item(const QString& id, const QString& name) {
    return {{"id", id}, {"name", name}, {"kind", "password"}, {"vault_id", "v1"}, {"vault", "Personal"}};
}

// A full preview with groups. Its numbers agree with each other: the groups hold 1 + 3 = 4 items,
// matching count, and skipped is a list whose length, 2, is what the page shows. The second group
// has an empty name, so a row title can only come from its vault.
const QJsonObject csvPreview{{"needs_password", false},
                             {"label", "Bitwarden CSV"},
                             {"plain_text_export", true},
                             {"has_groups", true},
                             {"count", 4},
                             {"with_totp", 1},
                             {"skipped", QJsonArray{"x", "y"}},
                             {"groups", QJsonArray{QJsonObject{{"name", "Work"}, {"vault", "Work"}, {"count", 1}},
                                                   QJsonObject{{"name", ""}, {"vault", "Imported"}, {"count", 3}}}}};
// The preview without groups, which makes the page need a target vault. Zero, false and the empty
// list also keep the optional rows for one-time codes, skipped entries and plain text off the
// page.
const QJsonObject envPreview{{"needs_password", false}, {"label", ".env file"}, {"plain_text_export", false},
                             {"has_groups", false},     {"count", 3},           {"with_totp", 0},
                             {"skipped", QJsonArray{}}, {"groups", QJsonArray{}}};
// The short reply for a protected file: it has no count, groups or has_groups. needs_password
// being true is what puts the page in Stage::Locked.
const QJsonObject lockedPreview{{"needs_password", true}, {"label", "KeePass database (.kdbx)"}, {"source", "kdbx"}};

// A DataView driven directly, without QML. Members are destroyed in reverse order, so the page
// goes first, while the model, the dialogs and the folder it works with still exist. Keep it
// declared last.
struct Page {
    Harness h;
    FakeSaveDialogs dialogs;
    tb::testing::TempDir dir;
    DataView page;

    Page() {
        page.setModel(h.model.get());
        // A finished import reloads the items and may sync first, so that command has a standing
        // answer. A fallback serves repeated calls, whereas the tests queue a reply for each
        // single call.
        h.fake.fallback("secrets_sync", Reply::ok(QJsonObject{{"synced", false}, {"reason", "signed_out"}}));
    }
    QString path(const char* name) const { return QString::fromStdString((dir.path() / name).string()); }
    // The stream is a temporary, so it is flushed and closed at the end of its statement, before
    // the path is returned and the page reads the file. Binary mode and the explicit size keep
    // every byte, zero bytes included.
    QString write(const char* name, const QByteArray& bytes) const {
        std::ofstream(dir.path() / name, std::ios::binary).write(bytes.constData(), bytes.size());
        return path(name);
    }
    // Waits for the page's task to end, so a test can check the stage and the problem straight
    // after this returns.
    void open(const QString& path) { tb::testing::waitFor(page.open(path)); }
    // A file picked and previewed with this reply.
    void previewed(const QJsonObject& reply, const char* name = "export.csv") {
        // The reply has to be queued before the file is opened, since opening sends the command.
        // The fake core answers with it whatever the file holds, so the written content has no
        // bearing on the preview.
        h.fake.reply("devtools_import_preview", Reply::ok(reply));
        open(write(name, "name,password\n"));
    }
    // The expected wording for a core error, taken from the account model's own explain(). Tests
    // that compare with it check that the page passes errors through explain() and do not pin the
    // sentence itself.
    QString explained(const QString& raw) const {
        return h.model->accountModel().explain(AppError{raw, "error", raw});
    }
    int sent(const char* method) const { return h.sent(method); }
    // The parameters of the latest call. If the command was never sent this is an empty object, so
    // a missing key does not show by itself that a call was made; sent() tells that.
    QJsonObject last(const char* method) const {
        const auto all = sentParams(h.fake, method);
        return all.isEmpty() ? QJsonObject() : all.back().toObject();
    }
    bool settle(const std::function<bool()>& pred) const { return Harness::settle(pred); }
};

}  // namespace

// The file as base64url without "=", its last path component as the name,
// no format and no empty password; the text the core reads back is the
// file's bytes.
TEST(DataViewImport, SendsTheFileAsUnpaddedBase64Url) {
    struct Case {
        QByteArray bytes;
        QString sent;
    };
    // Lengths of 1, 2 and 3 bytes cover two, one and no dropped "=". The bytes fb ff bf split into
    // the six-bit values 62, 63, 62, 63, exactly the two where the URL alphabet differs from plain
    // base64: "-" for "+" and "_" for "/". An empty file is valid and is sent as an empty string.
    const Case cases[] = {
        {"a", "YQ"},
        {"ab", "YWI"},
        {"abc", "YWJj"},
        {QByteArray("\xfb\xff\xbf", 3), "-_-_"},
        {QByteArray("\xfb\xf0", 2), "-_A"},
        {"", ""},
    };
    for (const Case& c : cases) {
        Page p;
        p.h.fake.reply("devtools_import_preview", Reply::ok(csvPreview));
        p.open(p.write("bitwarden export.csv", c.bytes));
        const QJsonObject sent = p.last("devtools_import_preview");
        // The whole object is compared, so a key that should have been left out, such as format or
        // password, fails the test just as a wrong value does. The space in the name must arrive
        // unescaped.
        EXPECT_EQ(sent, (QJsonObject{{"content_b64", c.sent}, {"file_name", "bitwarden export.csv"}}))
            << c.bytes.toHex().toStdString();
        EXPECT_EQ(tb::app::fromBase64Url(sent["content_b64"].toString()), c.bytes);
        EXPECT_EQ(p.page.stage(), Stage::Ready);
    }
}

// A path that cannot be read whole says so and changes nothing else: not
// the file, the preview, the password, the target, the report.
TEST(DataViewImport, AnUnreadableFileChangesNothingElse) {
    Page p;
    p.h.model->setVaults({vault("v1", "Personal")});
    // A locked preview gives the page a file, a stage and a password field that the failures below
    // could damage. It also accounts for the one preview command that the loop expects throughout.
    p.previewed(lockedPreview, "db.kdbx");
    p.page.setPassword("typed");
    p.page.setTarget("v9");
    ::mkfifo(p.path("fifo").toLocal8Bit().constData(), 0600);
    const QString unreadable = p.write("unreadable", "secret");
    ::chmod(unreadable.toLocal8Bit().constData(), 0);
    // Each path fails in its own way: no such file, a folder, a pipe, no path at all. Opening a
    // pipe for reading normally blocks until a writer appears, and none does here, so the page
    // must turn it down without waiting on it.
    QStringList paths{p.path("missing.csv"), p.dir.path().c_str(), p.path("fifo"), ""};
    // Root reads a file whatever its mode bits say, so mode 0 makes it unreadable for other users
    // only.
    if (::geteuid() != 0) paths << unreadable;
    for (const QString& path : paths) {
        p.open(path);
        EXPECT_EQ(p.page.problem(), "Couldn't read that file.") << path.toStdString();
        EXPECT_EQ(p.page.stage(), Stage::Locked);
        EXPECT_EQ(p.page.fileName(), "db.kdbx");
        EXPECT_EQ(p.page.password(), "typed");
        EXPECT_EQ(p.page.target(), "v9");
        EXPECT_EQ(p.sent("devtools_import_preview"), 1) << path.toStdString();
    }
}

// An unrecognised file on the first preview: the explained error, and the
// section offers "Choose a File…" again.
TEST(DataViewImport, AFailedFirstPreviewForgetsTheFile) {
    Page p;
    p.h.fake.reply("devtools_import_preview", Reply::fail("unrecognised file: no importer knows notes.txt"));
    p.open(p.write("notes.txt", "hello"));
    EXPECT_EQ(p.page.problem(), p.explained("unrecognised file: no importer knows notes.txt"));
    EXPECT_EQ(p.page.stage(), Stage::Idle);
    EXPECT_FALSE(p.page.file());
    EXPECT_FALSE(p.page.preview());
    EXPECT_FALSE(p.page.busy());
    // With no file held, params() still carries both keys, as empty strings, and leaves out
    // password and format.
    EXPECT_EQ(p.page.params(), (QJsonObject{{"content_b64", ""}, {"file_name", ""}}));
}

// The password step: "Open" sends nothing without a password; a wrong one
// keeps the file, the short preview and the field; the right one gives the
// full preview, and the import sends the password again.
TEST(DataViewImport, AProtectedFileAsksForItsPassword) {
    Page p;
    p.previewed(lockedPreview, "vault.kdbx");
    EXPECT_EQ(p.page.stage(), Stage::Locked);
    EXPECT_EQ(p.page.label(), "KeePass database (.kdbx)");
    EXPECT_FALSE(p.last("devtools_import_preview").contains("password"));

    p.page.pressOpen();
    // There is no condition to wait for when nothing should happen, so the event loop runs briefly
    // to give an unwanted command time to reach the fake core. The count then still stands at the
    // one from the first preview.
    QTest::qWait(20);
    EXPECT_EQ(p.sent("devtools_import_preview"), 1);

    const char* wrong = "wrong password for the KeePass database (databases that also need a key file aren't supported)";
    p.h.fake.reply("devtools_import_preview", Reply::fail(wrong));
    p.page.setPassword("nope");
    p.page.pressOpen();
    // pressOpen() returns nothing to wait on. Waiting for the second command as well as for busy
    // to clear rules out passing at a moment when the page is idle because the work has not begun.
    ASSERT_TRUE(p.settle([&] { return p.sent("devtools_import_preview") == 2 && !p.page.busy(); }));
    EXPECT_EQ(p.last("devtools_import_preview")["password"], "nope");
    EXPECT_EQ(p.page.problem(), p.explained(wrong));
    EXPECT_EQ(p.page.stage(), Stage::Locked);
    EXPECT_EQ(p.page.fileName(), "vault.kdbx");
    EXPECT_EQ(p.page.password(), "nope");

    // The same file once unlocked: the label stays, while counts and groups now come with the
    // reply. plain_text_export is switched off because this stands for an encrypted database.
    QJsonObject full = csvPreview;
    full["label"] = "KeePass database (.kdbx)";
    full["plain_text_export"] = false;
    p.h.fake.reply("devtools_import_preview", Reply::ok(full));
    p.page.setPassword("fixture password");
    p.page.pressOpen();
    ASSERT_TRUE(p.settle([&] { return p.page.stage() == Stage::Ready && !p.page.busy(); }));
    EXPECT_FALSE(p.page.hasProblem());

    p.h.fake.reply("devtools_import", Reply::ok(QJsonObject{{"result", QJsonObject{{"added", 4}}}}));
    tb::testing::waitFor(p.page.run());
    const QJsonObject sent = p.last("devtools_import");
    EXPECT_EQ(sent["password"], "fixture password");
    EXPECT_EQ(sent["file_name"], "vault.kdbx");
    // This preview has groups, so the core decides the vaults and the page names none. The
    // password is sent again because the import command carries the file and its password itself.
    EXPECT_FALSE(sent.contains("vault"));
    EXPECT_FALSE(sent.contains("format"));
    // A successful import forgets the file's password along with the file, unlike the failed
    // attempt above, which kept "nope" in the field.
    EXPECT_EQ(p.page.password(), "");
}

// Without groups the import goes into the chosen vault: the first one
// whose role is not exactly "read" is preselected and sent.
TEST(DataViewImport, AFileWithoutGroupsGoesIntoTheChosenVault) {
    Page p;
    // One vault for each case of the role check: "read", two other roles, no role, and "READ",
    // which is kept because the comparison is case-sensitive. The places stay in the order of the
    // model's vaults.
    p.h.model->setVaults({vault("t1", "Team notes", "read"), vault("t2", "Team ops", "write"),
                          vault("v1", "personal"), vault("t3", "Team admin", "admin"), vault("t4", "Odd", "READ")});
    QStringList ids, titles;
    for (const QVariant& place : p.page.placeRows()) {
        ids << place.toMap()["id"].toString();
        titles << place.toMap()["title"].toString();
    }
    EXPECT_EQ(ids, (QStringList{"t2", "v1", "t3", "t4"}));
    EXPECT_EQ(titles, (QStringList{"Team ops", "personal", "Team admin", "Odd"}));

    p.previewed(envPreview, "app.env");
    EXPECT_FALSE(p.page.hasGroups());
    // The preview preselected this vault: t1 is skipped as read-only, so t2 is the first that can
    // take items. A choice made afterwards replaces it and is what the import sends.
    EXPECT_EQ(p.page.target(), "t2");
    p.page.setTarget("v1");
    p.h.fake.reply("devtools_import", Reply::ok(QJsonObject{{"result", QJsonObject{{"added", 3}}}}));
    tb::testing::waitFor(p.page.run());
    EXPECT_EQ(p.last("devtools_import")["vault"], "v1");
    // The target stays for the next file.
    EXPECT_EQ(p.page.target(), "v1");
}

// Every vault read-only: nothing to offer, the target keeps its value, and
// an empty one stops the import before any command.
TEST(DataViewImport, ReadOnlyVaultsLeaveNoPlace) {
    // "v7" is in neither the vault list nor the places on offer. It shows that a target already
    // set is sent as it is, without being checked against the list.
    for (const QString& before : {QString("v7"), QString()}) {
        Page p;
        p.h.model->setVaults({vault("t1", "Team notes", "read"), vault("t2", "Team docs", "read")});
        EXPECT_TRUE(p.page.placeRows().isEmpty());
        p.page.setTarget(before);
        p.previewed(envPreview, "app.env");
        EXPECT_EQ(p.page.target(), before);
        // Queued for the empty target too, so that a command sent by mistake would get an ordinary
        // answer and be caught by the count below.
        p.h.fake.reply("devtools_import", Reply::ok(QJsonObject{}));
        tb::testing::waitFor(p.page.run());
        if (before.isEmpty()) {
            EXPECT_EQ(p.page.problem(), "Choose the vault to import into.");
            EXPECT_EQ(p.sent("devtools_import"), 0);
            EXPECT_FALSE(p.page.busy());
            // The refusal leaves the file and preview in place, so the user can pick a vault and
            // press the button again.
            EXPECT_EQ(p.page.stage(), Stage::Ready);
        } else {
            EXPECT_EQ(p.last("devtools_import")["vault"], "v7");
        }
    }
}

// The report line by reply, then the file forgotten, the items re-read
// after a sync, and busy clear; "Choose a File…" clears report and problem
// and asks for any file.
TEST(DataViewImport, ReportsTheImport) {
    struct Case {
        QJsonValue reply;
        QString report;
    };
    const QJsonArray three{QJsonObject{{"name", "a"}}, QJsonObject{{"name", "b"}}, QJsonObject{{"name", "c"}}};
    // Counts that are missing, or a result that is not an object, read as zero and still give a
    // report. The sentence about duplicates needs a non-empty array: three entries produce it,
    // while an empty list and the bare number 4 do not.
    const Case cases[] = {
        {QJsonObject{{"result", QJsonObject{{"added", 5}, {"updated", 0}, {"unchanged", 2}, {"duplicates", three}}}},
         "Added 5, updated 0, already here 2. 3 have the same value as items you already had: see Duplicate Items "
         "in Password Health."},
        {QJsonObject{{"result", QJsonObject{{"added", 1}, {"updated", 2}, {"unchanged", 3}, {"duplicates", QJsonArray{}}}}},
         "Added 1, updated 2, already here 3."},
        {QJsonObject{{"result", QJsonObject{{"added", 1}, {"duplicates", 4}}}}, "Added 1, updated 0, already here 0."},
        {QJsonObject{{"result", "odd"}}, "Added 0, updated 0, already here 0."},
        {QJsonArray{1, 2}, "Added 0, updated 0, already here 0."},
        {QJsonValue("done"), "Added 0, updated 0, already here 0."},
    };
    for (const Case& c : cases) {
        Page p;
        // Signed in, so that the reload syncs first.
        p.h.reach(tb::testing::status(true, true, QStringLiteral("me@example.com")));
        p.previewed(csvPreview);
        p.h.fake.reply("devtools_import", Reply::ok(c.reply));
        // Taken after signing in and previewing, because reaching the signed-in state may already
        // have synced and read items. The checks below compare against these values and not
        // against fixed totals.
        const int syncs = p.sent("secrets_sync"), reads = p.sent("secrets_items");
        tb::testing::waitFor(p.page.run());
        EXPECT_EQ(p.page.report(), c.report);
        EXPECT_EQ(p.page.stage(), Stage::Idle);
        EXPECT_FALSE(p.page.file());
        EXPECT_FALSE(p.page.busy());
        // reload(true): a sync, then the items.
        EXPECT_EQ(p.sent("secrets_sync"), syncs + 1);
        EXPECT_EQ(p.sent("secrets_items"), reads + 1);
        EXPECT_FALSE(p.last("devtools_import").contains("vault"));
    }
    // To see both lines cleared, the page must show both at once: a finished import leaves its
    // report, and the failed preview that follows adds a problem without removing it.
    Page p;
    p.previewed(csvPreview);
    p.h.fake.reply("devtools_import", Reply::ok(QJsonObject{}));
    tb::testing::waitFor(p.page.run());
    p.h.fake.reply("devtools_import_preview", Reply::fail("unrecognised file"));
    p.open(p.write("bad.txt", "x"));
    ASSERT_TRUE(p.page.hasReport());
    ASSERT_TRUE(p.page.hasProblem());
    p.page.choose();
    EXPECT_FALSE(p.page.hasReport());
    EXPECT_FALSE(p.page.hasProblem());
    EXPECT_TRUE(p.page.picking());
    ASSERT_TRUE(p.dialogs.showing());
    // asks keeps the full request the page made to the dialog. Open mode with no types and no MIME
    // types is a file picker without a filter.
    EXPECT_EQ(p.dialogs.asks.back().mode, tb::app::SaveDialogs::Ask::Mode::Open);
    EXPECT_TRUE(p.dialogs.asks.back().types.isEmpty());
    EXPECT_TRUE(p.dialogs.asks.back().mimeTypes.isEmpty());
    // The picked file is read and previewed.
    p.h.fake.reply("devtools_import_preview", Reply::ok(csvPreview));
    p.dialogs.answer(p.write("picked.csv", "a,b\n"));
    EXPECT_FALSE(p.page.picking());
    // answer() ends the picking at once, but the file is read and previewed in the background, so
    // the stage has to be waited for.
    ASSERT_TRUE(p.settle([&] { return p.page.stage() == Stage::Ready; }));
    EXPECT_EQ(p.page.fileName(), "picked.csv");
    // A cancelled dialog changes nothing.
    p.page.reset();
    p.page.choose();
    p.dialogs.answer(std::nullopt);
    QTest::qWait(20);
    EXPECT_FALSE(p.page.picking());
    EXPECT_EQ(p.page.stage(), Stage::Idle);
    // The three are export.csv, bad.txt and picked.csv; the cancelled dialog added none.
    EXPECT_EQ(p.sent("devtools_import_preview"), 3);
}

// A failed import keeps everything for another try; a run while one is
// running does nothing.
TEST(DataViewImport, AFailedImportKeepsTheFile) {
    Page p;
    p.h.model->setVaults({vault("v1", "Personal")});
    p.previewed(lockedPreview, "db.kdbx");
    QJsonObject full = envPreview;
    p.h.fake.reply("devtools_import_preview", Reply::ok(full));
    p.page.setPassword("pw");
    // Repeats the preview with the typed password, as pressOpen() does, but returns a task that
    // can be awaited, so no settling is needed.
    tb::testing::waitFor(p.page.look());
    // A held reply keeps the import running until release(). That gives a stretch of time in which
    // the page is certainly busy and further attempts can be tried.
    p.h.fake.reply("devtools_import", Reply::fail("the vault changed meanwhile; try again").hold());
    p.page.pressImport();
    ASSERT_TRUE(p.h.fake.waitHeld(1));
    EXPECT_TRUE(p.page.busy());
    // This has to return while the first import is still held: the release comes only further
    // down, so a run that queued behind the first would leave this wait unfinished.
    tb::testing::waitFor(p.page.run());
    p.page.pressImport();
    QTest::qWait(20);
    p.h.fake.release();
    ASSERT_TRUE(p.settle([&] { return !p.page.busy(); }));
    EXPECT_EQ(p.sent("devtools_import"), 1);
    EXPECT_EQ(p.page.problem(), p.explained("the vault changed meanwhile; try again"));
    EXPECT_EQ(p.page.stage(), Stage::Ready);
    EXPECT_EQ(p.page.fileName(), "db.kdbx");
    // Unlike after a success, the password and the target survive, so pressing the button again
    // repeats the same import.
    EXPECT_EQ(p.page.password(), "pw");
    EXPECT_EQ(p.page.target(), "v1");
    EXPECT_FALSE(p.page.hasReport());
    EXPECT_EQ(p.sent("secrets_sync"), 0);
}

// The preview's readers with their fallbacks.
TEST(DataViewImport, ReadsThePreview) {
    Page p;
    // Before any preview has_groups is missing and reads as true, so the page asks for a vault
    // only when a reply says plainly that there are no groups.
    EXPECT_TRUE(p.page.hasGroups());
    EXPECT_EQ(p.page.count(), 0);
    EXPECT_EQ(p.page.importText(), "Import 0 Items");
    p.previewed(csvPreview);
    EXPECT_EQ(p.page.count(), 4);
    EXPECT_EQ(p.page.withTotp(), 1);
    EXPECT_EQ(p.page.skipped(), 2);
    EXPECT_TRUE(p.page.plainText());
    EXPECT_EQ(p.page.importText(), "Import 4 Items");
    QStringList rows;
    for (const QVariant& g : p.page.groupRows())
        rows << g.toMap()["title"].toString() + " " + g.toMap()["count"].toString();
    EXPECT_EQ(rows, (QStringList{"Vault \u201cWork\u201d 1", "Vault \u201cImported\u201d 3"}));

    // Every key is present with the wrong JSON type, and nothing is converted: "4" is not a count
    // of 4 and needs_password as 1 is not true, so the stage is Ready and not Locked. In groups,
    // the stray 5 discards the whole list, the valid first entry included.
    const QJsonObject odd{{"count", "4"},
                          {"has_groups", "no"},
                          {"needs_password", 1},
                          {"with_totp", true},
                          {"skipped", 2},
                          {"plain_text_export", "true"},
                          {"label", 7},
                          {"groups", QJsonArray{QJsonObject{{"vault", "A"}}, 5}}};
    p.previewed(odd);
    EXPECT_EQ(p.page.stage(), Stage::Ready);
    EXPECT_EQ(p.page.count(), 0);
    EXPECT_TRUE(p.page.hasGroups());
    EXPECT_EQ(p.page.withTotp(), 0);
    EXPECT_EQ(p.page.skipped(), 0);
    EXPECT_FALSE(p.page.plainText());
    EXPECT_EQ(p.page.label(), "");
    EXPECT_TRUE(p.page.groupRows().isEmpty());
    // A group without a vault or a count.
    p.previewed(QJsonObject{{"groups", QJsonArray{QJsonObject{}}}});
    // An object without keys is still a group, so it gets a row, with an empty name between the
    // quotes and a count of 0. Only an element that is not an object spoils the list.
    ASSERT_EQ(p.page.groupRows().size(), 1);
    EXPECT_EQ(p.page.groupRows()[0].toMap()["title"], "Vault \u201c\u201d");
    EXPECT_EQ(p.page.groupRows()[0].toMap()["count"], 0);
    // A reply that is not an object reads as an empty preview.
    p.previewed(QJsonObject{});
    p.h.fake.reply("devtools_import_preview", Reply::ok(QJsonArray{1}));
    p.open(p.write("again.csv", "x"));
    EXPECT_EQ(p.page.preview(), QJsonObject{});
    EXPECT_EQ(p.page.stage(), Stage::Ready);
}

// Storing an equal value signals nothing; a different one signals once.
TEST(DataViewImport, SignalsOnlyOnChange) {
    Page p;
    struct Field {
        const char* name;
        QVariant first, second;
    };
    // Each first value must differ from the field's initial one, or its first store would signal
    // nothing. The format starts as "tambrel", so "csv" is a change.
    const Field fields[] = {{"password", "a", "b"}, {"target", "v1", "v2"}, {"format", "csv", "json"},
                            {"exportPassword", "x", "y"}};
    for (const Field& f : fields) {
        // Looks up each property and its notify signal by name, so the values are written through
        // the Qt property system, the same route QML bindings use.
        const QMetaProperty property = p.page.metaObject()->property(p.page.metaObject()->indexOfProperty(f.name));
        QSignalSpy spy(&p.page, property.notifySignal());
        p.page.setProperty(f.name, f.first);
        p.page.setProperty(f.name, f.first);
        p.page.setProperty(f.name, f.second);
        // Three stores, two signals: one for the first value, none for its repetition, one for the
        // second value.
        EXPECT_EQ(spy.count(), 2) << f.name;
    }
    // Forgetting a file when there is none changes nothing.
    QSignalSpy file(&p.page, &DataView::fileChanged), preview(&p.page, &DataView::previewChanged),
        stage(&p.page, &DataView::stageChanged);
    p.page.reset();
    EXPECT_EQ(file.count() + preview.count() + stage.count(), 0);
}

// ---- export ----

// Eight characters as the user sees them: seven of anything, emoji of
// several code points included, are refused before any command.
TEST(DataViewExport, NeedsEightCharactersForTheEncryptedFile) {
    struct Case {
        QString password;
        bool sent;
    };
    // One visible character of five code points: three emoji held together by two joiners, eight
    // UTF-16 units in all. The flag below is two code points and the accented letter is a plain e
    // followed by a combining accent.
    const QString family = QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    const QString flag = QString::fromUtf8("\U0001F1E9\U0001F1EA");
    const QString accented = QString::fromUtf8("e\u0301");
    // Seven family emoji are 56 UTF-16 units and 35 code points, so counting either would let them
    // through. The limit holds only when counted in characters as displayed, which is what
    // separates seven accented letters from eight.
    const Case cases[] = {
        {"", false},
        {"1234567", false},
        {family.repeated(7), false},
        {flag.repeated(7), false},
        {accented.repeated(7) + "", false},
        {QString("abcdef") + accented, false},  // 8 code points, 7 characters
        {"12345678", true},
        {family.repeated(8), true},
        {accented.repeated(8), true},
        {"correct horse battery", true},
    };
    for (const Case& c : cases) {
        Page p;
        p.h.fake.reply("devtools_export", Reply::ok(QJsonObject{{"content_b64", "YQ"}}));
        p.page.setExportPassword(c.password);
        // Calls the export directly, with no items loaded; the check for an empty list belongs to
        // pressExport(). The format is left at its initial, encrypted value, the one that needs a
        // password.
        tb::testing::waitFor(p.page.exportFile());
        if (c.sent) {
            EXPECT_EQ(p.last("devtools_export"), (QJsonObject{{"format", "tambrel"}, {"password", c.password}}));
            EXPECT_FALSE(p.page.hasProblem());
        } else {
            EXPECT_EQ(p.page.problem(), "Choose a password of at least 8 characters for the file.")
                << c.password.toStdString();
            EXPECT_EQ(p.sent("devtools_export"), 0) << c.password.toStdString();
            EXPECT_FALSE(p.dialogs.showing());
        }
    }
}

// CSV and JSON: no password sent, whatever was typed.
TEST(DataViewExport, PlainFormatsSendNoPassword) {
    for (const char* format : {"csv", "json"}) {
        Page p;
        p.h.fake.reply("devtools_export", Reply::ok(QJsonObject{{"content_b64", "YQ"}}));
        // Five characters would be refused for the encrypted format, so a successful export here
        // also shows that the length rule does not apply to the readable ones.
        p.page.setExportPassword("short");
        p.page.setFormat(format);
        tb::testing::waitFor(p.page.exportFile());
        EXPECT_EQ(p.last("devtools_export"), (QJsonObject{{"format", format}}));
        EXPECT_FALSE(p.page.hasProblem());
        EXPECT_EQ(p.page.exportPassword(), "short");
    }
}

// The reply's content decoded strictly after its padding is added back;
// the name proposed; the note on items left out.
TEST(DataViewExport, DecodesTheReply) {
    struct Case {
        QJsonValue reply;
        std::optional<QByteArray> bytes;  // none: unreadable
        QString name;
        QString note;
    };
    // "YWJjZA" has six characters, so two "=" are added before decoding to "abcd"; with its
    // padding already there, nothing is added. A single "Y" can never form a byte, and a space, a
    // line break or an inner "=" is refused, not skipped. A reply without content counts as an
    // empty export, not as an unreadable one.
    const Case cases[] = {
        {QJsonObject{{"content_b64", "YWJjZA"}, {"file_name", "tambrel-export-2026-12-19.csv"}},
         QByteArray("abcd"), "tambrel-export-2026-12-19.csv", ""},
        {QJsonObject{{"content_b64", "YWJj"}}, QByteArray("abc"), "tambrel-export", ""},
        {QJsonObject{{"content_b64", "-_-_"}, {"file_name", 5}}, QByteArray("\xfb\xff\xbf", 3), "tambrel-export", ""},
        {QJsonObject{{"content_b64", "YWJjZA"}, {"left_out", QJsonArray{"passkey a", "passkey b"}}}, QByteArray("abcd"),
         "tambrel-export", "2 items can't be written in this format and were left out."},
        {QJsonObject{{"content_b64", "YQ"}, {"left_out", QJsonArray{}}}, QByteArray("a"), "tambrel-export", ""},
        {QJsonObject{{"content_b64", "YQ"}, {"left_out", 3}}, QByteArray("a"), "tambrel-export", ""},
        {QJsonArray{}, QByteArray(), "tambrel-export", ""},
        {QJsonObject{{"content_b64", "YWJjZA=="}}, QByteArray("abcd"), "tambrel-export", ""},
        {QJsonObject{{"content_b64", "YWJj ZA"}}, std::nullopt, "", ""},
        {QJsonObject{{"content_b64", "Y"}}, std::nullopt, "", ""},
        {QJsonObject{{"content_b64", "YW=j"}}, std::nullopt, "", ""},
        {QJsonObject{{"content_b64", "YWJjZA\n"}}, std::nullopt, "", ""},
    };
    for (const Case& c : cases) {
        Page p;
        // A readable format, so that the password rule cannot stop the export before the reply is
        // looked at.
        p.page.setFormat("csv");
        p.h.fake.reply("devtools_export", Reply::ok(c.reply));
        tb::testing::waitFor(p.page.exportFile());
        // A label for failure messages. Replies that are not objects all print as {}.
        const std::string what = QJsonDocument(c.reply.isObject() ? c.reply.toObject() : QJsonObject())
                                     .toJson(QJsonDocument::Compact).toStdString();
        if (!c.bytes) {
            EXPECT_EQ(p.page.problem(), "The export came back unreadable.") << what;
            EXPECT_FALSE(p.page.hasExported()) << what;
            EXPECT_FALSE(p.dialogs.showing()) << what;
            continue;
        }
        ASSERT_TRUE(p.page.hasExported()) << what;
        EXPECT_EQ(p.page.exported()->data(), *c.bytes) << what;
        EXPECT_TRUE(p.page.saving());
        ASSERT_TRUE(p.dialogs.showing()) << what;
        // asked holds the proposed file name, asks the whole request. A missing or non-text
        // file_name falls back to "tambrel-export", without an extension.
        EXPECT_EQ(p.dialogs.asked.back(), c.name) << what;
        EXPECT_EQ(p.dialogs.asks.back().mode, tb::app::SaveDialogs::Ask::Mode::Save);
        EXPECT_EQ(p.page.exportNoteText(), c.note) << what;
    }
}

// The saved file holds exactly the decoded bytes, mode 0600, and the
// bytes are let go whatever the outcome.
TEST(DataViewExport, SavesTheBytesWhereTheUserSays) {
    Page p;
    p.page.setFormat("csv");
    // The last of the 26 bytes is 0xff, which is not valid UTF-8, so passing the content through a
    // string on the way to the disk would change it.
    const QByteArray bytes("name,password\nGitLab,pw2\n\xff\x00", 26);
    p.h.fake.fallback("devtools_export", Reply::ok(QJsonObject{{"content_b64", tb::app::toBase64Url(bytes)},
                                                               {"file_name", "out.csv"}}));
    tb::testing::waitFor(p.page.exportFile());
    ASSERT_TRUE(p.dialogs.showing());
    // 0600 even when the umask would let others read it.
    const mode_t mask = ::umask(0);
    // The file must be written before answer() returns, because the process-wide umask is restored
    // on the next line. With the mask at 0, the mode found afterwards is the one the page itself
    // asked for.
    p.dialogs.answer(p.path("out.csv"));
    ::umask(mask);
    EXPECT_FALSE(p.page.hasExported());
    EXPECT_FALSE(p.page.saving());
    EXPECT_FALSE(p.page.hasProblem());
    QFile saved(p.path("out.csv"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), bytes);
    struct stat st{};
    ASSERT_EQ(::stat(p.path("out.csv").toLocal8Bit().constData(), &st), 0);
    // The mask 07777 takes in the set-user, set-group and sticky bits too, so the mode has to be
    // exactly owner read and write.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // Only the file itself is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(p.dir.path()), {}), 1);

    // Cancelled: nothing written, the bytes gone too.
    tb::testing::waitFor(p.page.exportFile());
    ASSERT_TRUE(p.page.hasExported());
    p.dialogs.answer(std::nullopt);
    EXPECT_FALSE(p.page.hasExported());
    EXPECT_FALSE(p.page.saving());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(p.dir.path()), {}), 1);

    // A second export while the dialog is open replaces the first one.
    tb::testing::waitFor(p.page.exportFile());
    tb::testing::waitFor(p.page.exportFile());
    // The first dialog was closed by the page and not answered by the user, so its request cannot
    // later save the replaced bytes.
    EXPECT_EQ(p.dialogs.closedUnanswered, 1);
    // One export saved, one cancelled, one replaced and the one that replaced it. This is why the
    // reply above is a fallback and not a single queued one.
    EXPECT_EQ(p.sent("devtools_export"), 4);
}

// A folder this user cannot write into: the system's text, and no file.
TEST(DataViewExport, AnUnwritableFolderShowsItsSystemError) {
    // Root may write into a folder with mode 0500, so the refusal can only be seen by an ordinary
    // user. When the helper returns true, there is nothing more to do in this process.
    if (tb::testing::ran_as_nobody()) return;
    Page p;
    std::filesystem::create_directory(p.dir.path() / "locked");
    ::chmod((p.dir.path() / "locked").c_str(), 0500);
    p.h.fake.reply("devtools_export", Reply::ok(QJsonObject{{"content_b64", "YWJj"}}));
    p.page.setFormat("json");
    tb::testing::waitFor(p.page.exportFile());
    // The folder exists and can be entered, so the failure comes from creating a file inside it.
    // As in the other outcomes, the decoded bytes are dropped and the user has to export again.
    p.dialogs.answer(p.path("locked/out.json"));
    EXPECT_EQ(p.page.problem(), "Permission denied");
    EXPECT_FALSE(p.page.hasExported());
    EXPECT_FALSE(p.page.saving());
    EXPECT_TRUE(std::filesystem::is_empty(p.dir.path() / "locked"));
    ::chmod((p.dir.path() / "locked").c_str(), 0700);
}

namespace {

// Fails one call of the write with an error of its own; writes take at
// most four bytes, so a failed write comes after a partial one.
struct FailingOps : tb::app::files::FileOps {
    // The name of the call that fails, as passed to calls(). It selects one step for each run; the
    // others go through to the real functions.
    std::string fail;
    int code = EIO;
    // Mutable because the overridden functions are const. It advances only when "write" is the
    // failing step.
    mutable int written = 0;
    // Returns 0 to mean "carry on with the real call", or sets errno and returns -1 when this is
    // the chosen step. Callers must do nothing after it that could change errno, since the page's
    // message is made from that value.
    int calls(const char* name) const {
        if (fail != name) return 0;
        errno = code;
        return -1;
    }
    // The first write succeeds with up to four bytes and the next one fails. For the eight bytes
    // "a,b\nc,d\n", "a,b\n" is on disk when the error comes. When another step is chosen, the same
    // limit forces the caller to continue after a short write.
    ssize_t write(int fd, const void* data, size_t n) const override {
        if (fail == "write" && written++ > 0) return calls("write");
        return FileOps::write(fd, data, std::min<size_t>(n, 4));
    }
    int fsync(int fd) const override { return calls("fsync") ? -1 : FileOps::fsync(fd); }
    int close(int fd) const override {
        // The descriptor is really closed first, so a simulated failure leaks nothing, and calls()
        // sets errno after that, where the real close can no longer overwrite it.
        const int r = FileOps::close(fd);
        return calls("close") ? -1 : r;
    }
    int rename(const char* from, const char* to) const override {
        // On failure the file is not moved, so the finished temporary file is still there and the
        // page has to remove it.
        return calls("rename") ? -1 : FileOps::rename(from, to);
    }
};

}  // namespace

// A write that fails at any step before the rename leaves neither the file
// nor a temporary one, and says why.
TEST(DataViewExport, AFailedWriteLeavesNoPartialFile) {
    struct Case {
        const char* fail;
        int code;
        const char* text;
    };
    // The cases follow the order of a save: write, flush, close, rename. The texts are the
    // system's own messages for each error code, as worded by the Linux C library.
    const Case cases[] = {
        {"write", ENOSPC, "No space left on device"},
        {"fsync", EIO, "Input/output error"},
        {"close", EDQUOT, "Disk quota exceeded"},
        {"rename", EXDEV, "Invalid cross-device link"},
    };
    for (const Case& c : cases) {
        Page p;
        FailingOps ops;
        ops.fail = c.fail;
        ops.code = c.code;
        p.page.setFileOps(&ops);
        p.page.setFormat("csv");
        p.h.fake.reply("devtools_export", Reply::ok(QJsonObject{{"content_b64", tb::app::toBase64Url("a,b\nc,d\n")}}));
        tb::testing::waitFor(p.page.exportFile());
        p.dialogs.answer(p.path("out.csv"));
        EXPECT_EQ(p.page.problem(), c.text) << c.fail;
        // An empty folder rules out both the target name and a temporary file under whatever name
        // it was given.
        EXPECT_TRUE(std::filesystem::is_empty(p.dir.path())) << c.fail;
        EXPECT_FALSE(p.page.hasExported());
    }
}

// The export button counts the loaded items; none, no export.
TEST(DataViewExport, CountsTheLoadedItems) {
    Page p;
    EXPECT_EQ(p.page.exportText(), "Export 0 Items\u2026");
    p.page.setFormat("csv");
    // The format is set to CSV first, so the missing items, and not a missing password, are what
    // holds the export back.
    p.page.pressExport();
    QTest::qWait(20);
    EXPECT_EQ(p.sent("devtools_export"), 0);
    p.h.model->setEntries({tb::app::Entry(item("i1", "GitLab"), {}), tb::app::Entry(item("i2", "Mail"), {})});
    EXPECT_EQ(p.page.exportText(), "Export 2 Items\u2026");
    QStringList formats;
    // The order matters as well as the content: these are the entries of the format list, with the
    // encrypted one first.
    for (const QVariant& f : DataView::formats()) formats << f.toMap()["id"].toString() + " " + f.toMap()["title"].toString();
    EXPECT_EQ(formats, (QStringList{"tambrel Tambrel (encrypted)", "csv CSV (not encrypted)", "json JSON (not encrypted)"}));
}

// ---- the page ----

namespace {

// The page inside a real QML scene. Page p supplies the core, the model, the dialogs and the
// folder, but its own p.page is not the one on screen: use page() for that. The scene is declared
// after p and so is destroyed before the model it is bound to.
struct View {
    Page p;
    std::unique_ptr<Scene> scene;
    explicit View(QSize size = {540, 1000}) {
        scene = std::make_unique<Scene>("DataView { objectName: \"view\"; anchors.fill: parent; model: testModel }", size,
                                        QVariantMap{{"testModel", QVariant::fromValue<QObject*>(p.h.model.get())}});
        EXPECT_TRUE(scene->window) << scene->error.toStdString();
    }
    // Finds the DataView that the QML created. It dereferences the window and the result without
    // checking, so each test that uses it for checks first makes sure the window exists.
    DataView& page() const { return *scene->window->findChild<DataView*>(); }
    QQuickItem* find(const char* name) const { return scene->find(name); }
    bool shows(const char* name) const { return scene->shows(name); }
    // The visible rows of the import section among these names.
    QStringList shown(const QStringList& names) const {
        QStringList out;
        for (const QString& name : names)
            if (shows(name.toLatin1().constData())) out << name;
        return out;
    }
    // Like Page::previewed(), but on the page in the scene, and it lets the scene settle so that
    // row visibility and layout match the new stage.
    void previewed(const QJsonObject& reply, const char* name = "export.csv") {
        p.h.fake.reply("devtools_import_preview", Reply::ok(reply));
        tb::testing::waitFor(page().open(p.write(name, "x")));
        scene->settle();
    }
    QString text(const char* name) const { return find(name)->property("text").toString(); }
};

// Every row name the stage checks compare against. A row added to the import section has to be
// listed here too, or RowsByStage will not notice it when it shows.
const QStringList rows{"idle",     "fileRow", "looksLike", "passwordRow", "openRow",       "items", "withTotp",
                       "skipped",  "into",    "plainText", "importButtons", "report",      "problem"};

}  // namespace

// One scene is taken through the stages in turn: idle, locked, ready with groups, ready without
// groups, and back to idle. Each step starts from what the previous one left, so their order
// matters and the command counts add up.
TEST(DataViewPage, RowsByStage) {
    View v;
    ASSERT_TRUE(v.scene->window);
    EXPECT_EQ(v.scene->item("view")->property("title").toString(), "Import and Export");
    EXPECT_EQ(v.shown(rows), QStringList{"idle"});
    EXPECT_EQ(v.text("choose"), "Choose a File\u2026");

    v.previewed(lockedPreview, "db.kdbx");
    EXPECT_EQ(v.shown(rows), (QStringList{"fileRow", "looksLike", "passwordRow", "openRow"}));
    auto* open = v.find("open");
    EXPECT_FALSE(open->isEnabled());
    auto* field = v.find("password");
    EXPECT_EQ(field->property("echoMode").toInt(), 2);  // TextInput.Password
    // Return in the empty field opens nothing; typed, "Open" comes on and
    // Return presses it.
    field->forceActiveFocus();
    // Key events go to the window and reach whichever item has focus, which is why the field takes
    // it first. It keeps it for the typing and the second Return below.
    QTest::keyClick(v.scene->window, Qt::Key_Return);
    QTest::qWait(30);
    EXPECT_EQ(v.p.sent("devtools_import_preview"), 1);
    for (const char c : std::string("secret")) QTest::keyClick(v.scene->window, c);
    EXPECT_EQ(v.page().password(), "secret");
    EXPECT_TRUE(open->isEnabled());
    // The second reply is locked again, so the page stays at the password step. What is checked
    // here is that Return sent the typed password, not that the file opened.
    v.p.h.fake.reply("devtools_import_preview", Reply::ok(lockedPreview));
    QTest::keyClick(v.scene->window, Qt::Key_Return);
    ASSERT_TRUE(Harness::settle([&] { return v.p.sent("devtools_import_preview") == 2 && !v.page().busy(); }));
    EXPECT_EQ(v.p.last("devtools_import_preview")["password"], "secret");

    QJsonObject withAll = csvPreview;
    v.previewed(withAll);
    // "into" is missing because the groups already name their vaults, and the password rows are
    // gone because this preview needs none.
    EXPECT_EQ(v.shown(rows), (QStringList{"fileRow", "looksLike", "items", "withTotp", "skipped", "plainText",
                                          "importButtons"}));
    // The group rows share one object name, so they are counted across the whole window and not
    // looked up through the list of rows.
    EXPECT_EQ(Scene::visible(Scene::all(v.scene->window->contentItem(), "group")), 2);
    EXPECT_EQ(v.text("importButton"), "Import 4 Items");
    EXPECT_TRUE(v.find("importButton")->isEnabled());

    QJsonObject none = envPreview;
    none["count"] = 0;
    // Set before the preview, because the target is preselected when the preview arrives. The only
    // vault has no role, so it becomes the choice shown in the list.
    v.p.h.model->setVaults({vault("v1", "Personal")});
    v.previewed(none, "app.env");
    EXPECT_EQ(v.shown(rows), (QStringList{"fileRow", "looksLike", "items", "into", "importButtons"}));
    EXPECT_EQ(v.text("importButton"), "Import 0 Items");
    // With nothing to import the button stays in place but is disabled, while Cancel still works
    // and returns the page to its first row.
    EXPECT_FALSE(v.find("importButton")->isEnabled());
    EXPECT_EQ(v.find("target")->property("currentText").toString(), "Personal");

    v.scene->click(v.find("cancel"));
    EXPECT_EQ(v.shown(rows), QStringList{"idle"});
}

// Switches one scene from the encrypted format to CSV and checks that the password row, the
// warning about readable files and the footer change together, and that the button follows the
// number of loaded items.
TEST(DataViewPage, ExportRowsByFormat) {
    View v;
    ASSERT_TRUE(v.scene->window);
    EXPECT_TRUE(v.shows("exportPasswordRow"));
    EXPECT_FALSE(v.shows("readable"));
    EXPECT_FALSE(v.find("exportButton")->isEnabled());
    EXPECT_EQ(v.text("exportButton"), "Export 0 Items\u2026");
    // Searched within the export section only, so footers elsewhere on the page do not count. The
    // same item is read again after the format changes, which shows that its text is bound to the
    // format.
    auto footers = Scene::all(v.find("export"), "footer");
    ASSERT_EQ(footers.size(), 1);
    EXPECT_EQ(footers[0]->property("text").toString(),
              "The password needs at least 8 characters. Tambrel can import this file again.");
    v.page().setFormat("csv");
    v.scene->settle();
    EXPECT_FALSE(v.shows("exportPasswordRow"));
    EXPECT_TRUE(v.shows("readable"));
    EXPECT_EQ(footers[0]->property("text").toString(), "CSV and JSON open in other password managers.");
    EXPECT_EQ(v.find("format")->property("currentText").toString(), "CSV (not encrypted)");
    v.p.h.model->setEntries({tb::app::Entry(item("i1", "GitLab"), {})});
    // One item is enough for a readable format; the empty password field does not hold it back.
    EXPECT_TRUE(v.find("exportButton")->isEnabled());
}

// Takes one picture of each state in both looks. Every block builds its own View, so no file,
// report or format carries over from one picture to the next.
TEST(DataViewScreenshots, LightAndDark) {
    // The appearance is shared by the whole process, so a forced look would outlast this test. The
    // last line of the test hands the choice back.
    auto& appearance = Appearance::shared();
    const QSize size{540, 900};
    for (const bool dark : {false, true}) {
        appearance.force(dark);
        const QString look = dark ? "_dark" : "_light";
        // shoot() returns an error text, empty on success. The file name is the state followed by
        // the look, for example "idle_dark", so state names must be unique within this test.
        auto shoot = [&](View& v, const QString& state) {
            v.scene->settle();
            EXPECT_EQ(tb::testing::shoot(*v.scene->window, "data-view", state + look, size), "");
        };
        {
            View v(size);
            v.p.h.model->setEntries({tb::app::Entry(item("i1", "GitLab"), {}), tb::app::Entry(item("i2", "Mail"), {})});
            v.page().setExportPassword("correct horse");
            shoot(v, "idle");
        }
        {
            View v(size);
            v.previewed(lockedPreview, "Passwords.kdbx");
            shoot(v, "password");
        }
        {
            View v(size);
            v.previewed(csvPreview, "bitwarden_export_20261219.csv");
            shoot(v, "ready_groups");
        }
        {
            View v(size);
            // The read-only vault comes first on purpose: the picture then shows "Personal"
            // preselected and not the first vault of the list.
            v.p.h.model->setVaults({vault("t1", "Team notes", "read"), vault("v1", "Personal"), vault("v2", "Work")});
            v.previewed(envPreview, "app.env");
            shoot(v, "ready_into");
        }
        {
            View v(size);
            v.previewed(csvPreview);
            // Only the number of duplicates reaches the report, so two empty objects are enough.
            const QJsonArray dupes{QJsonObject{}, QJsonObject{}};
            v.p.h.fake.reply("devtools_import", Reply::ok(QJsonObject{{"result", QJsonObject{{"added", 5}, {"unchanged", 2},
                                                                                              {"duplicates", dupes}}}}));
            tb::testing::waitFor(v.page().run());
            shoot(v, "report");
        }
        {
            View v(size);
            v.p.h.fake.reply("devtools_import_preview", Reply::fail("unrecognised CSV header: title,secret"));
            tb::testing::waitFor(v.page().open(v.p.write("odd.csv", "title,secret\n")));
            shoot(v, "error");
        }
        {
            View v(size);
            v.p.h.model->setEntries({tb::app::Entry(item("i1", "GitLab"), {})});
            v.page().setFormat("csv");
            v.p.h.fake.reply("devtools_export", Reply::ok(QJsonObject{{"content_b64", "YQ"}, {"left_out", QJsonArray{"a", "b"}}}));
            tb::testing::waitFor(v.page().exportFile());
            // The export opened a save dialog, and cancelling it lets the page be pictured with
            // saving finished and no file written.
            v.p.dialogs.answer(std::nullopt);
            shoot(v, "export_csv");
        }
    }
    appearance.force(std::nullopt);
}

}  // namespace data_view_test

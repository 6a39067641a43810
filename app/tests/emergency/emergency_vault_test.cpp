// The emergency viewer's model on the fake core, its replies shaped as the
// core gives them: vault records and their items, sorting and groups,
// buckets and files, thumbnails, the single save, the file line, and the
// invitation language.
#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <gtest/gtest.h>

#include "emergency_vault.hpp"
#include "fake_save_dialogs.hpp"
#include "invite_language.hpp"
#include "model_harness.hpp"
#include "checked.hpp"

using tb::testing::element_at;

namespace emergency_vault_test {

using tb::app::Entry;
using tb::app::EmergencyBucket;
using tb::app::EmergencySection;
using tb::app::EmergencyTarget;
using tb::app::EmergencyVault;
using tb::app::VaultFile;
using tb::testing::FakeCore;
using tb::testing::FakeSaveDialogs;
using tb::testing::Harness;
using tb::testing::sentParams;

// The model tests queue scripted replies on a Harness's fake core, run a task of an EmergencyVault
// until it ends, then read the model's state and the params that were sent. Small builders make
// the JSON for items, vaults and files, and the list helpers turn results into plain ids or names,
// so that one comparison checks both content and order. The open and list helpers queue their
// reply before they start the load. Saves also pass through a fake dialog, which the test answers
// by hand while the task waits. The last two tests call free functions and need no core.
const EmergencyTarget target{"grant-1", "owner@example.com"};

// The id and name given here win over those in "more", while a kind in "more" is kept. item("p1",
// "Bank", {{"totp", ""}}) gives totp, id, name and the kind "password".
QJsonObject item(const QString& id, const QString& name, QJsonObject more = {}) {
    more.insert("id", id);
    more.insert("name", name);
    if (!more.contains("kind")) more.insert("kind", "password");
    return more;
}

// Adds no id of its own, so a head with just a name makes a record without one, which the load
// test needs to see ids made by position.
QJsonObject vaultRecord(QJsonObject head, QJsonArray items) {
    head.insert("items", items);
    return head;
}

// Reads the raw JSON and keeps the order of the list, so comparing the result checks the sort too.
// An entry without a name gives an empty string, not a gap.
QStringList names(const QList<Entry>& entries) {
    QStringList out;
    for (const Entry& e : entries) out << e.raw().value("name").toString();
    return out;
}

QStringList ids(const QList<Entry>& entries) {
    QStringList out;
    for (const Entry& e : entries) out << e.id();
    return out;
}

// Keeps the model's order, so the comparison shows both which files were dropped and how the rest
// were sorted.
QStringList fileIDs(const QList<VaultFile>& files) {
    QStringList out;
    for (const VaultFile& f : files) out << f.id;
    return out;
}

// Takes any JSON value, not just an object, so that null, an array or text can be sent as the
// reply. It returns nothing: how the load went is read from problem() and loaded().
void open(Harness& h, EmergencyVault& v, const QJsonValue& reply) {
    h.fake.reply("emergency_open", FakeCore::Reply::ok(reply));
    tb::testing::waitFor(v.load());
}

// The counterpart of open() for the file listing, which has a request and a problem of its own.
void listFiles(Harness& h, EmergencyVault& v, const QJsonValue& reply) {
    h.fake.reply("emergency_files", FakeCore::Reply::ok(reply));
    tb::testing::waitFor(v.loadFiles());
}

// Sets no dates and no thumbnail flag, so a test sees just the ones it passes in.
// fileRecord("old") is named "old.jpg".
QJsonObject fileRecord(const QString& id, QJsonObject more = {}) {
    more.insert("id", id);
    if (!more.contains("name")) more.insert("name", id + ".jpg");
    return more;
}

// Gives a real picture in the URL-safe base64 alphabet without padding, the form the model has to
// decode. Width and height differ, 4 by 3, so a test on the size would notice them swapped.
QString pngData() {
    QImage picture(4, 3, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

TEST(EmergencyVaultLoad, ReadsVaultRecordsAsTheCoreGivesThem) {
    Harness h;
    EmergencyVault v(target);
    // The items cover one case each: "both" stands in two vaults, "p1" has an empty totp, "p2"
    // names a vault of its own, and "p3" has a totp beside a has_totp of false.
    open(h, v,
         QJsonObject{{"owner_email", "ann@example.com"},
                     {"safety_number", "12345 67890"},
                     {"read_only", true},
                     {"vaults",
                      QJsonArray{vaultRecord({{"name", "Work"}}, {item("w1", "Mail"), item("both", "Shared")}),
                                 vaultRecord({{"name", "personal"}},
                                             {item("both", "Shared"), item("p1", "Bank", {{"totp", ""}}),
                                              item("p2", "Forum", {{"vault_id", "elsewhere"}, {"vault", "Old"}}),
                                              item("p3", "Code", {{"totp", "otpauth://x"}, {"has_totp", false}})})}}});
    EXPECT_TRUE(v.loaded());
    EXPECT_EQ(v.problem(), std::nullopt);
    EXPECT_EQ(v.ownerEmail(), "ann@example.com");
    EXPECT_EQ(v.safetyNumber(), "12345 67890");
    // The request carries the grant's id alone. The address in the target isn't sent.
    EXPECT_EQ(sentParams(h.fake, "emergency_open"), (QList<QJsonValue>{QJsonObject{{"id", "grant-1"}}}));
    // Ids by position; "personal" without "default" counts as default and
    // goes first; counts before duplicates are dropped.
    ASSERT_EQ(v.vaults().size(), 2);
    // "personal" is second in the reply, so it gets number 1 although it is listed first here: the
    // ids follow the reply's order, not the sorted one.
    EXPECT_EQ(v.vaults()[0].id, "emergency-vault-1");
    EXPECT_TRUE(v.vaults()[0].isDefault);
    // The four are "both", "p1", "p2" and "p3". The section for this vault lists two of them
    // further down, because "both" is filed in the other vault and "p2" names another one.
    EXPECT_EQ(v.vaults()[0].count, 4);
    EXPECT_EQ(v.vaults()[1].id, "emergency-vault-0");
    EXPECT_FALSE(v.vaults()[1].isDefault);
    EXPECT_EQ(v.vaults()[1].count, 2);
    // Whatever the reply says, the vaults are given as readable ones without a team.
    for (const auto& vault : v.vaults()) {
        EXPECT_EQ(vault.role, "read");
        EXPECT_EQ(vault.team, std::nullopt);
        EXPECT_EQ(vault.teamID, std::nullopt);
    }
    // One entry for the item both vaults list, filed in the first.
    EXPECT_EQ(names(v.entries()), (QStringList{"Bank", "Code", "Forum", "Mail", "Shared"}));
    // "Shared" sorts last of the five. It belongs to "Work", the first vault of the reply,
    // although "personal" comes first in vaults().
    const Entry shared = element_at(v.entries(), 4);
    EXPECT_EQ(shared.raw().value("vault_id"), "emergency-vault-0");
    EXPECT_EQ(shared.raw().value("vault"), "Work");
    // An item that already names its vault keeps both fields. They aren't overwritten with the
    // record it was found in.
    EXPECT_EQ(element_at(v.entries(), 2).raw().value("vault_id"), "elsewhere");
    EXPECT_EQ(element_at(v.entries(), 2).raw().value("vault"), "Old");
    // Three cases of has_totp: the empty totp of "Bank" gives false, the false sent with "Code"
    // stays although its totp has text, and "Mail", with no totp at all, gets no such field.
    EXPECT_EQ(element_at(v.entries(), 0).raw().value("has_totp"), false);
    EXPECT_EQ(element_at(v.entries(), 1).raw().value("has_totp"), false);
    EXPECT_TRUE(element_at(v.entries(), 3).raw().value("has_totp").isUndefined());
    EXPECT_EQ(ids(v.entries(EmergencySection::vault("emergency-vault-0"))), (QStringList{"w1", "both"}));
    EXPECT_EQ(ids(v.entries(EmergencySection::vault("emergency-vault-1"))), (QStringList{"p1", "p3"}));
    // A section matches by its kind as well as its id, so a vault's id asked for as a bucket finds
    // nothing.
    EXPECT_TRUE(v.entries(EmergencySection::bucket("emergency-vault-0")).isEmpty());
    EXPECT_EQ(v.title(EmergencySection::all()), "All Items");
    EXPECT_EQ(v.title(EmergencySection::vault("emergency-vault-0")), "Work");
    // An unknown id gives an empty title, not "All Items" or "Files".
    EXPECT_EQ(v.title(EmergencySection::vault("nope")), "");
    EXPECT_EQ(v.title(EmergencySection::bucket("nope")), "");
}

TEST(EmergencyVaultLoad, DefaultFlagDecidesOverTheNameAndTheSortIsNumericCaselessAndStable) {
    Harness h;
    EmergencyVault v(target);
    // Vault "a" has the name that would count as default but says false, and "b" says true, so the
    // flag has to win both ways for "b" to come first.
    open(h, v,
         QJsonObject{{"vaults", QJsonArray{vaultRecord({{"id", "a"}, {"name", "PERSONAL"}, {"default", false}},
                                                       {item("1", "Item 10"), item("2", "item 9"), item("3", "b"),
                                                        item("4", "B"), item("5", "Item 9")}),
                                           vaultRecord({{"id", "b"}, {"name", "Other"}, {"default", true}}, {})}}});
    ASSERT_EQ(v.vaults().size(), 2);
    EXPECT_EQ(v.vaults()[0].id, "b");
    // "b" and "B" tie and keep the reply's order, as do "item 9" and "Item 9". "Item 10" comes
    // last because 9 is less than 10 as a number, where comparing characters would put it before
    // both.
    EXPECT_EQ(ids(v.entries()), (QStringList{"3", "4", "2", "5", "1"}));
}

TEST(EmergencyVaultLoad, NullOrOddRepliesAndFailures) {
    Harness h;
    // The last reply has the right keys with values of the wrong type, a number as the address and
    // a number as a vault. It has to read as empty, like the others, and not as a problem.
    for (const QJsonValue& reply : {QJsonValue(), QJsonValue(QJsonArray{1, 2}), QJsonValue("text"),
                                    QJsonValue(QJsonObject{{"owner_email", 7}, {"vaults", QJsonArray{1}}})}) {
        // A new model for each reply, so nothing read from one can hide what the next one does.
        EmergencyVault v(target);
        open(h, v, reply);
        EXPECT_EQ(v.ownerEmail(), std::nullopt);
        EXPECT_TRUE(v.vaults().isEmpty());
        EXPECT_TRUE(v.entries().isEmpty());
        EXPECT_EQ(v.problem(), std::nullopt);
        EXPECT_TRUE(v.loaded());
    }
    // A failure after a load keeps what was loaded; the next load clears
    // the problem.
    EmergencyVault v(target);
    open(h, v, QJsonObject{{"owner_email", "ann@example.com"},
                           {"vaults", QJsonArray{vaultRecord({{"id", "v"}}, {item("1", "One")})}}});
    h.fake.reply("emergency_open", FakeCore::Reply::fail("decryption failed or data was tampered with"));
    tb::testing::waitFor(v.load());
    // Checks that there is some text, not its wording. No problem at all becomes "" here and fails
    // the check.
    EXPECT_FALSE(v.problem().value_or("").isEmpty());
    EXPECT_EQ(v.ownerEmail(), "ann@example.com");
    EXPECT_EQ(ids(v.entries()), QStringList{"1"});
    // An empty object is a successful reply, so it replaces the old items with none, where the
    // failure above left them in place.
    open(h, v, QJsonObject{});
    EXPECT_EQ(v.problem(), std::nullopt);
    EXPECT_TRUE(v.entries().isEmpty());
}

TEST(EmergencyGroups, HeadsRunsOfNeighboursByTheirFirstLetter) {
    Harness h;
    EmergencyVault v(target);
    open(h, v,
         QJsonObject{{"vaults", QJsonArray{vaultRecord({{"id", "v"}},
                                                       {item("1", "42 Street"), item("2", "apple"),
                                                        item("3", "Avocado"), item("4", "\u00c9mile"),
                                                        item("5", "")})}}});
    // Titles and members are added in the same pass, so the same index in both lists means the
    // same group. The members are appended, so the caller's list has to start empty.
    auto titlesOf = [](const QList<Entry>& entries, QList<QStringList>* members = nullptr) {
        QStringList titles;
        for (const auto& g : tb::app::emergencyGroups(entries)) {
            titles << g.title;
            if (members) *members << ids(g.items);
        }
        return titles;
    };
    QList<QStringList> members;
    EXPECT_EQ(titlesOf(v.entries(), &members), (QStringList{"#", "A", "\u00c9"}));
    // The item without a name sorts before "42 Street" and shares its "#" group. The accented
    // capital gets a heading of its own and isn't filed under "E".
    EXPECT_EQ(members, (QList<QStringList>{{"5", "1"}, {"2", "3"}, {"4"}}));

    // Blanks are trimmed; a decomposed accent stays with its letter;
    // unsorted input gives runs only.
    open(h, v,
         QJsonObject{{"vaults", QJsonArray{vaultRecord({{"id", "v"}},
                                                       {item("1", " \tavocado"), item("2", "e\u0301clair"),
                                                        item("3", "\t"), item("4", "ant")})}}});
    // entries() is sorted, so the items are picked out by id to get them back in the order 1 to 4.
    QList<Entry> unsorted;
    for (const QString& id : {"1", "2", "3", "4"})
        for (const Entry& e : v.entries())
            if (e.id() == id) unsorted << e;
    EXPECT_EQ(titlesOf(unsorted), (QStringList{"A", "E\u0301", "#", "A"}));
}

TEST(EmergencyFiles, BucketsTitlesAndFileOrder) {
    Harness h;
    EmergencyVault v(target);
    // The model starts out as ready before any listing has come, so ready has to be read together
    // with filesLoaded().
    EXPECT_TRUE(v.filesReady());
    EXPECT_FALSE(v.filesLoaded());
    listFiles(h, v,
              QJsonObject{{"ready", true},
                          {"buckets",
                           QJsonArray{QJsonObject{{"id", "b1"},
                                                  {"name", "Trips"},
                                                  {"files", QJsonArray{fileRecord("none1"),
                                                                       fileRecord("old", {{"taken_at", "2020-01-01T00:00:00Z"}}),
                                                                       fileRecord("binned", {{"taken_at", "2024-01-01T00:00:00Z"},
                                                                                             {"trashed_at", "2024-02-01T00:00:00Z"}}),
                                                                       QJsonObject{{"name", "no id"}},
                                                                       fileRecord("new", {{"imported_at", "2023-05-01T00:00:00Z"}}),
                                                                       fileRecord("none2")}}},
                                      QJsonObject{{"name", ""}},
                                      QJsonObject{{"id", "b3"}, {"created_at", "yesterday"}},
                                      QJsonObject{{"id", "b4"}, {"name", QJsonValue()}, {"created_at", "2024-03-05T10:00:00Z"}}}}});
    EXPECT_TRUE(v.filesLoaded());
    EXPECT_EQ(v.filesProblem(), std::nullopt);
    EXPECT_EQ(sentParams(h.fake, "emergency_files"), (QList<QJsonValue>{QJsonObject{{"id", "grant-1"}}}));
    // A bucket without an id is kept, with an empty id, while a file without one is dropped.
    ASSERT_EQ(v.buckets().size(), 4);
    // "new" has no taken_at and is placed by its imported_at of 2023, ahead of "old" from 2020.
    // The two undated files follow in the reply's order, and "binned" is left out for its
    // trashed_at.
    EXPECT_EQ(fileIDs(v.buckets()[0].files), (QStringList{"new", "old", "none1", "none2"}));
    EXPECT_EQ(v.buckets()[1].id, "");
    EXPECT_EQ(v.buckets()[1].title, "Files");
    // "yesterday" can't be read as a date, so the title is the same as with no date at all.
    EXPECT_EQ(v.buckets()[2].title, "Files");
    // A null name counts as no name, and the readable date is used instead. Just the prefix and
    // the year are compared, so the test doesn't depend on how the rest of the date is written.
    EXPECT_TRUE(v.buckets()[3].title.startsWith("Files from "));
    EXPECT_TRUE(v.buckets()[3].title.contains("2024")) << v.buckets()[3].title.toStdString();
    EXPECT_EQ(v.title(EmergencySection::bucket("b1")), "Trips");
    EXPECT_EQ(v.bucket("b3")->title, "Files");
    EXPECT_EQ(v.bucket("nope"), std::nullopt);

    // Not ready; then a failure keeps the buckets and the flag.
    EmergencyVault w(target);
    listFiles(h, w, QJsonObject{{"ready", false}, {"buckets", QJsonArray{}}});
    EXPECT_FALSE(w.filesReady());
    h.fake.reply("emergency_files", FakeCore::Reply::fail("offline"));
    tb::testing::waitFor(w.loadFiles());
    // Still the false of the last listing, not the true that the model starts with.
    EXPECT_FALSE(w.filesReady());
    EXPECT_FALSE(w.filesProblem().value_or("").isEmpty());
    EXPECT_TRUE(w.filesLoaded());
}

TEST(EmergencyFiles, ThumbnailsAreAskedOnlyForFilesWithOneAndFailuresAreAskedAgain) {
    Harness h;
    EmergencyVault v(target);
    VaultFile bare{.id = "f0", .name = "a.txt"};
    EXPECT_EQ(tb::testing::waitFor(v.thumbnail("b", bare)), std::nullopt);
    EXPECT_EQ(h.sent("emergency_thumbnail"), 0);

    VaultFile photo{.id = "f1", .name = "p.jpg", .hasThumb = true};
    // Four ways to get no picture: null data, text that isn't base64, base64 that holds no image,
    // and a failed call.
    h.fake.reply("emergency_thumbnail", FakeCore::Reply::ok(QJsonObject{{"data", QJsonValue()}}));
    h.fake.reply("emergency_thumbnail", FakeCore::Reply::ok(QJsonObject{{"data", "%%%not base64"}}));
    h.fake.reply("emergency_thumbnail", FakeCore::Reply::ok(QJsonObject{{"data", "aGVsbG8"}}));  // no picture
    h.fake.reply("emergency_thumbnail", FakeCore::Reply::fail("list the files first"));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(tb::testing::waitFor(v.thumbnail("b", photo)), std::nullopt);
    // Four calls for four tries: an empty outcome isn't kept, so a later try can still succeed.
    EXPECT_EQ(h.sent("emergency_thumbnail"), 4);
    h.fake.reply("emergency_thumbnail", FakeCore::Reply::ok(QJsonObject{{"data", pngData()}}));
    const auto image = tb::testing::waitFor(v.thumbnail("b", photo));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(4, 3));
    EXPECT_EQ(v.cachedThumbnail("b", "f1")->size(), QSize(4, 3));
    // The cache goes by bucket and file together, so the same file id under another bucket isn't
    // found.
    EXPECT_EQ(v.cachedThumbnail("other", "f1"), std::nullopt);
    // From the cache now.
    EXPECT_TRUE(tb::testing::waitFor(v.thumbnail("b", photo)));
    // Four failed tries and one that worked make five. The call just above added none.
    EXPECT_EQ(h.sent("emergency_thumbnail"), 5);
    EXPECT_EQ(sentParams(h.fake, "emergency_thumbnail").last(),
              (QJsonObject{{"id", "grant-1"}, {"bucket", "b"}, {"file", "f1"}}));
}

TEST(EmergencyFiles, SavesOneAtATimeWhereTheUserChose) {
    Harness h;
    // The dialogs aren't passed to the model, yet its save asks them, so this object has to live
    // as long as a save may ask.
    FakeSaveDialogs dialogs;
    EmergencyVault v(target);
    // A slash would split the name into a folder and a file, so it becomes a dash. An empty name
    // gets a stand-by, so the dialog has something to offer.
    EXPECT_EQ(EmergencyVault::proposedName("a/b.txt"), "a-b.txt");
    EXPECT_EQ(EmergencyVault::proposedName(""), "file");

    VaultFile file{.id = "f1", .name = "trip/photo.jpg"};
    // save() runs as far as the dialog before it returns, so saving() and the dialog can be read
    // without waiting. The task stays open until the dialog is answered.
    auto first = v.save(file, "b1");
    EXPECT_EQ(v.saving(), "f1");
    ASSERT_TRUE(dialogs.showing());
    EXPECT_EQ(dialogs.asked, QStringList{"trip-photo.jpg"});
    EXPECT_TRUE(dialogs.asks.last().newFolders);
    // A second save while the dialog is open asks nothing.
    tb::testing::waitFor(v.save(VaultFile{.id = "f2", .name = "x"}, "b1"));
    EXPECT_EQ(dialogs.asked.size(), 1);
    EXPECT_EQ(v.saving(), "f1");
    // Cancelling clears saving and sends nothing.
    dialogs.answer(std::nullopt);
    tb::testing::waitFor(std::move(first));
    EXPECT_EQ(v.saving(), std::nullopt);
    EXPECT_EQ(h.sent("emergency_file_export"), 0);

    // A chosen path goes to the core as "dest"; a failure lands in
    // filesProblem.
    h.fake.reply("emergency_file_export", FakeCore::Reply::fail("storage: not found"));
    // This save gets its dialog because the cancelled one cleared saving(). Had it stayed set, the
    // call would end without asking, like the second one above.
    auto second = v.save(VaultFile{.id = "f3", .name = ""}, "b1");
    EXPECT_EQ(dialogs.asked.last(), "file");
    dialogs.answer(QStringLiteral("/tmp/out/file"));
    tb::testing::waitFor(std::move(second));
    // A failed export clears saving() too, so the next save isn't blocked.
    EXPECT_EQ(v.saving(), std::nullopt);
    EXPECT_EQ(sentParams(h.fake, "emergency_file_export"),
              (QList<QJsonValue>{QJsonObject{{"id", "grant-1"}, {"bucket", "b1"}, {"file", "f3"}, {"dest", "/tmp/out/file"}}}));
    EXPECT_FALSE(v.filesProblem().value_or("").isEmpty());
}

TEST(EmergencyFiles, FileLineGivesSizeAndAlbum) {
    // Units are decimal: 1,500,000 bytes divided by 1,000,000 is 1.5 MB, where units of 1024 would
    // give about 1.4. Without an album the separator goes as well.
    VaultFile file{.id = "f", .size = 1'500'000, .album = "Trips"};
    EXPECT_EQ(tb::app::emergencyFileLine(file), "1.5 MB \u00b7 Trips");
    file.album.reset();
    EXPECT_EQ(tb::app::emergencyFileLine(file), "1.5 MB");
}

TEST(InviteLanguage, FollowsTheShippedTranslationTheUserReads) {
    // The cases below are filled in by position: what is shipped, what the user reads in order of
    // preference, and the tag expected.
    struct Case {
        QStringList shipped, languages;
        QString tag;
    };
    const QStringList chinese{"zh-Hans", "zh-Hant", "zh"};
    // For Chinese the region decides before the script: "zh-Hans-HK" gives "zh-Hant", and plain
    // "zh" gives "zh-Hans". An underscore reads like a dash. A shipped translation isn't enough by
    // itself: "de" with "de" shipped still gives "en".
    const Case cases[] = {
        {{"zh-Hant"}, {"zh-Hant"}, "zh-Hant"},
        {chinese, {"zh-TW"}, "zh-Hant"},
        {chinese, {"zh-HK"}, "zh-Hant"},
        {chinese, {"zh-MO"}, "zh-Hant"},
        {chinese, {"zh-Hant-TW"}, "zh-Hant"},
        {chinese, {"zh_TW"}, "zh-Hant"},
        {chinese, {"zh"}, "zh-Hans"},
        {chinese, {"zh-Hans"}, "zh-Hans"},
        {chinese, {"zh-CN"}, "zh-Hans"},
        {chinese, {"zh-Hans-HK"}, "zh-Hant"},
        {{"ja"}, {"ja-JP"}, "ja"},
        {{"ko"}, {"ko-KR"}, "ko"},
        {{"en", "de", "fr", "pt"}, {"en-GB"}, "en"},
        {{"en", "de", "fr", "pt"}, {"de"}, "en"},
        {{"en", "de", "fr", "pt"}, {"fr"}, "en"},
        {{"en", "de", "fr", "pt"}, {"pt-BR"}, "en"},
        // The first of the user's languages a translation covers wins.
        {{"ja", "ko"}, {"fr-FR", "ko-KR", "ja-JP"}, "ko"},
        // Near misses: no shipped translation covers the language.
        {{"ja"}, {"jav"}, "en"},
        {{"zh-Hant"}, {"zh-Hans"}, "en"},
        {{}, {"ja-JP", "zh-TW"}, "en"},
        {{"ja"}, {}, "en"},
    };
    // The cases share one check, so the message names both lists to show which case failed.
    for (const Case& c : cases)
        EXPECT_EQ(tb::app::inviteLanguage(c.shipped, c.languages), c.tag)
            << c.shipped.join(',').toStdString() << " / " << c.languages.join(',').toStdString();
    // This build ships no translation.
    EXPECT_EQ(tb::app::inviteLanguage(), "en");
}

}  // namespace emergency_vault_test

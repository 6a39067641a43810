// Share targets: which "link_list" records belong to an item or a file,
// compared by canonical equivalence with case and blanks kept, and targets
// equal and hashed by their whole content.
#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>

#include "file_records.hpp"
#include "records.hpp"
#include "share_target.hpp"

namespace share_target_test {

using tb::app::Entry;
using tb::app::ShareTarget;
using tb::app::Vault;
using tb::app::VaultFile;
using tb::app::VaultsByID;

namespace {

const VaultsByID vaults{{"va", Vault{"va", "Work"}}, {"vb", Vault{"vb", "Home"}}};

// Filed in "va" as "Mail" and in "vb" as "Post", with the id "it-1".
Entry filedTwice() {
    return Entry(QJsonObject{{"id", "it-1"},
                             {"name", "Mail"},
                             {"vault_id", "va"},
                             {"vaults", QJsonArray{QJsonObject{{"id", "va"}}, QJsonObject{{"id", "vb"}, {"item_name", "Post"}}}}},
                 vaults);
}

// No raw "id": its id is "va/Café" (precomposed).
Entry withoutID() { return Entry(QJsonObject{{"name", QString::fromUtf8("Caf\u00e9")}, {"vault_id", "va"}}, vaults); }

// Fields not set here keep their defaults, so a test can change a single one and know what made
// the difference.
VaultFile photo(const QString& id = "f-1") {
    VaultFile f;
    f.id = id;
    f.name = "beach.jpg";
    f.size = 1200;
    return f;
}

// An undefined argument leaves its key out, which lets a case tell a missing key from one of the
// wrong type. "file" is null, so only the item part can match.
QJsonObject itemRecord(const QJsonValue& id, const QJsonValue& vault, const QJsonValue& name) {
    QJsonObject item;
    if (!id.isUndefined()) item.insert("id", id);
    if (!vault.isUndefined()) item.insert("vault", vault);
    if (!name.isUndefined()) item.insert("name", name);
    return {{"id", "l"}, {"item", item}, {"file", QJsonValue::Null}};
}

// The counterpart for files: "item" is null and undefined arguments are left out in the same way.
QJsonObject fileRecord(const QJsonValue& bucket, const QJsonValue& file) {
    QJsonObject f;
    if (!bucket.isUndefined()) f.insert("bucket", bucket);
    if (!file.isUndefined()) f.insert("file", file);
    return {{"id", "l"}, {"item", QJsonValue::Null}, {"file", f}};
}

const QJsonValue none(QJsonValue::Undefined);
// The accented letter as one code point, four in all. The next constant spells it as "e" plus a
// combining accent, five in all. Compared code by code the two differ, yet they are canonically
// equivalent and have to match.
const QString composed = QString::fromUtf8("Caf\u00e9");
const QString combining = QString::fromUtf8("Cafe\u0301");

}  // namespace

TEST(ShareTarget, AnItemMatchesByIdElseByVaultAndTheNameItHasThere) {
    struct Case {
        const char* what;
        Entry entry;
        QJsonObject record;
        bool matches;
    };
    // A text id that isn't empty decides alone, for or against. Only when the id is missing, empty
    // or not a text do vault and name count, and then both must fit: "vb" with "Post" matches, but
    // "vb" with "Mail" does not, as the item is called "Post" there. "vz" is a vault the item is
    // not in.
    const Case cases[] = {
        {"the same id, vault and name naming nothing", filedTwice(), itemRecord("it-1", "vz", "Other"), true},
        {"another id, vault and name fitting", filedTwice(), itemRecord("it-2", "va", "Mail"), false},
        {"id in another case", filedTwice(), itemRecord("IT-1", none, none), false},
        {"id with a blank", filedTwice(), itemRecord("it-1 ", none, none), false},
        {"empty id: the primary vault and its name", filedTwice(), itemRecord("", "va", "Mail"), true},
        {"empty id: the second vault and its own name", filedTwice(), itemRecord("", "vb", "Post"), true},
        {"empty id: the second vault under the primary name", filedTwice(), itemRecord("", "vb", "Mail"), false},
        {"no id: a vault the item is not in", filedTwice(), itemRecord(none, "vz", "Mail"), false},
        {"no id: the vault without a name", filedTwice(), itemRecord(none, "va", none), false},
        {"no id: a name that is not a text", filedTwice(), itemRecord(none, "va", 7), false},
        {"no id: a vault that is not a text", filedTwice(), itemRecord(none, 3, "Mail"), false},
        {"an id that is not a text falls back", filedTwice(), itemRecord(12, "va", "Mail"), true},
        {"a name in another case", filedTwice(), itemRecord("", "va", "mail"), false},
        {"a name with a trailing blank", filedTwice(), itemRecord("", "va", "Mail "), false},
        {"no raw id: vault, slash and raw name", withoutID(), itemRecord("va/" + composed, none, none), true},
        {"no raw id: that id with a combining accent", withoutID(), itemRecord("va/" + combining, none, none), true},
        {"no raw id: a name with a combining accent", withoutID(), itemRecord(none, "va", combining), true},
        {"no raw id: another vault's id", withoutID(), itemRecord("vb/" + composed, none, none), false},
        {"item null", filedTwice(), QJsonObject{{"item", QJsonValue::Null}, {"file", QJsonObject{{"bucket", "b"}}}}, false},
        {"only a file", filedTwice(), fileRecord("b", "it-1"), false},
        {"item not an object", filedTwice(), QJsonObject{{"item", "it-1"}}, false},
        {"an empty record", filedTwice(), QJsonObject{}, false},
    };
    // Each case prints its description on failure, and EXPECT lets the remaining ones run.
    for (const Case& c : cases)
        EXPECT_EQ(ShareTarget::item(c.entry).matches(c.record), c.matches) << c.what;
}

TEST(ShareTarget, AFileMatchesItsBucketAndIdOnly) {
    // The bucket id carries the accent here, so the same target serves to check equivalent
    // spellings and case.
    const ShareTarget target = ShareTarget::file(composed, photo("f-1"));
    struct Case {
        const char* what;
        QJsonObject record;
        bool matches;
    };
    // Bucket and id must both be present as texts and both fit; there is no second way to match as
    // there is for items. The item record that carries the file's id shows that the two kinds are
    // never mixed up.
    const Case cases[] = {
        {"bucket and id", fileRecord(composed, "f-1"), true},
        {"the bucket with a combining accent", fileRecord(combining, "f-1"), true},
        {"another bucket, the same id", fileRecord("other", "f-1"), false},
        {"the bucket in another case", fileRecord(composed.toUpper(), "f-1"), false},
        {"another id", fileRecord(composed, "f-2"), false},
        {"the id with a blank", fileRecord(composed, " f-1"), false},
        {"no bucket", fileRecord(none, "f-1"), false},
        {"no id", fileRecord(composed, none), false},
        {"an id that is not a text", fileRecord(composed, 1), false},
        {"file null", QJsonObject{{"file", QJsonValue::Null}}, false},
        {"only an item naming the file's id", itemRecord("f-1", none, none), false},
        {"file not an object", QJsonObject{{"file", "f-1"}}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(target.matches(c.record), c.matches) << c.what;
}

TEST(ShareTarget, EqualByCaseAndWholeContentAndHashedAlike) {
    const Entry before = filedTwice();
    // A copy of the raw record with one extra key. Id, name and vaults stay the same, so only a
    // comparison of the whole content can tell the two items apart.
    QJsonObject edited = before.raw();
    edited.insert("note", "changed");
    const Entry after(edited, vaults);
    VaultFile thumbed = photo();
    // Id, name and size stay equal in this copy and the next; one differs in the thumbnail flag
    // alone, the other in the time it was trashed.
    thumbed.hasThumb = true;
    VaultFile trashed = photo();
    trashed.trashedAt = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);

    EXPECT_EQ(ShareTarget::item(before), ShareTarget::item(filedTwice()));
    // The two targets are built separately, so the equal hashes come from equal content and not
    // from a shared object. A hash table relies on equal keys hashing alike.
    EXPECT_EQ(qHash(ShareTarget::item(before)), qHash(ShareTarget::item(filedTwice())));
    EXPECT_EQ(ShareTarget::file("b", photo()), ShareTarget::file("b", photo()));
    EXPECT_EQ(qHash(ShareTarget::file("b", photo())), qHash(ShareTarget::file("b", photo())));

    EXPECT_NE(ShareTarget::item(before), ShareTarget::item(after));
    // Unequal values may share a hash in general; the test asks these samples to differ, which
    // shows that the extra key goes into the hash.
    EXPECT_NE(qHash(ShareTarget::item(before)), qHash(ShareTarget::item(after)));
    EXPECT_NE(ShareTarget::file("b", photo()), ShareTarget::file("c", photo()));
    EXPECT_NE(ShareTarget::file("b", photo()), ShareTarget::file("b", thumbed));
    EXPECT_NE(ShareTarget::file("b", photo()), ShareTarget::file("b", trashed));
    EXPECT_NE(qHash(ShareTarget::file("b", photo())), qHash(ShareTarget::file("b", thumbed)));
    // The vaults count too: the same raw record filed in one vault only.
    EXPECT_NE(ShareTarget::item(before), ShareTarget::item(Entry(before.raw(), {{"va", vaults["va"]}})));

    // Never an item equal to a file, not even of an empty item and file.
    EXPECT_NE(ShareTarget::item(Entry{}), ShareTarget::file({}, VaultFile{}));
    // With both contents empty, only the kind of target is left to make the hashes differ.
    EXPECT_NE(qHash(ShareTarget::item(Entry{})), qHash(ShareTarget::file({}, VaultFile{})));
}

TEST(ShareTarget, NamesTheItemByItsRawNameAndTheFileByItsName) {
    // The name is the item's own, not the "Post" it goes by in its second vault.
    EXPECT_EQ(ShareTarget::item(filedTwice()).name(), "Mail");
    // A name that is not a text, here the number 5, gives an empty name instead of "5".
    EXPECT_EQ(ShareTarget::item(Entry(QJsonObject{{"name", 5}, {"vault_id", "va"}}, vaults)).name(), "");
    EXPECT_EQ(ShareTarget::file("b", photo()).name(), "beach.jpg");
    EXPECT_FALSE(ShareTarget::item(filedTwice()).isFile());
    EXPECT_TRUE(ShareTarget::file("b", photo()).isFile());
}

}  // namespace share_target_test

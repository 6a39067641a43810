// The AutoFill folder and its keys on a fake keyring, with
// python3-cryptography as the other side of the sealing.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "autofill_store.hpp"
#include "fake_key_store.hpp"
#include "paths.hpp"
#include "task_wait.hpp"
#include "testing.hpp"
#include "tool_run.hpp"
#include "webauthn.hpp"

namespace autofill_store_test {

using tb::app::AutofillStore;
using tb::testing::FakeKeyStore;

namespace {

const QString snapshot_account = AutofillStore::snapshotAccount;
const QString outbox_account = AutofillStore::outboxAccount;

// Compact, because the size of the sealed file is checked against the size of this text. The one
// site is the one the identity check later finds published.
QByteArray snapshot_json() {
    const QJsonObject login{{"id", "v/s/Mail"},  {"title", "Mail"},        {"username", "ann"},
                            {"password", "pw"},  {"urls", QJsonArray{"https://a.example"}},
                            {"sites", QJsonArray{"a.example"}}};
    return QJsonDocument(QJsonObject{{"version", 1}, {"logins", QJsonArray{login}}, {"passkeys", QJsonArray{}}})
        .toJson(QJsonDocument::Compact);
}

// A file that can't be opened reads like an empty one, so where the difference matters the tests
// ask for its existence.
QByteArray read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Makes the folders on the way and replaces a file that is already there. The assertion needs a
// void function and leaves just this one.
void write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The mask drops the file type, so 0100600 becomes 0600. A path that can't be read gives -1, which
// equals no mode.
int mode(const QString& path) {
    struct stat st{};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

QString peer() { return QString::fromStdString(tb::testing::source_dir()) + "/app/tests/desktop/autofill_peer.py"; }

// A store on an in-memory keyring and a folder that is not there until something is written. The
// order of the members counts: store is built from keys and dir, dir from temp, and temp, being
// declared first, is destroyed last.
struct Folder {
    tb::testing::TempDir temp;
    FakeKeyStore keys;
    QString dir = QString::fromStdString((temp.path() / "data" / "autofill").string());
    AutofillStore store{keys, dir};

    QString path(const QString& name) const { return dir + "/" + name; }
    QString tempFile(const QString& name) const { return QString::fromStdString((temp.path() / name.toStdString()).string()); }
    // A failure is reported with the store's own text, and the method still returns. Callers
    // assert on the result where the rest needs the files.
    bool update(const QByteArray& json = snapshot_json()) {
        const auto done = tb::testing::waitFor(store.update(json));
        EXPECT_TRUE(done.has_value()) << (done ? "" : done.error().text.toStdString());
        return done.has_value();
    }
    // Takes without removing: entries that could be read stay in the folder until store.remove(),
    // so a second call gives them again.
    QString take() {
        auto outbox = tb::testing::waitFor(store.takeOutbox());
        EXPECT_TRUE(outbox.has_value());
        return outbox ? outbox->text() : QString();
    }
    // The peer seals plain to the outbox key into outbox/name.
    void seal(const QString& name, const QByteArray& plain) {
        // The peer works on paths, so the plain text goes through a file. outbox.pub has to exist,
        // which means update() comes before the first seal.
        write(tempFile("plain"), plain);
        QDir().mkpath(path("outbox"));
        const auto run = tb::testing::run_tool("python3", {peer(), "seal", path("outbox.pub"), tempFile("plain"),
                                                           path("outbox/" + name)});
        ASSERT_EQ(run.exitCode, 0);
    }
};

}  // namespace

// Follows one store through a first write, a second one under the same keys, a failing one, a
// clear and a new start with fresh keys. The steps build on each other, so their order can't be
// changed.
TEST(AutofillStoreSealing, TheFilesAndTheKeys) {
    Folder f;
    ASSERT_TRUE(f.update());
    const QByteArray pub = read(f.path("outbox.pub"));
    // An uncompressed P-256 point: the byte 04, then 32 bytes each for x and y, 65 in all.
    ASSERT_EQ(pub.size(), 65);
    EXPECT_EQ(pub[0], '\x04');
    const QByteArray first = read(f.path("snapshot.bin"));
    // A sealed file is a point of 65 bytes, as many bytes as the plain text has, and 16 more: 200
    // bytes of JSON make 281.
    EXPECT_EQ(first.size(), 65 + snapshot_json().size() + 16);
    EXPECT_EQ(mode(f.dir), 0700);
    EXPECT_EQ(mode(f.path("snapshot.bin")), 0600);
    EXPECT_EQ(mode(f.path("outbox.pub")), 0600);
    EXPECT_EQ(f.keys.items.keys().size(), 2);
    // A copy, so it still holds the first keys after clear() has emptied the keyring.
    const auto keys = f.keys.items;
    // The keys are PKCS#8 DER of P-256 keys; the outbox point is its key's.
    EXPECT_EQ(AutofillStore::publicPoint(keys.value(outbox_account)), pub);
    ASSERT_TRUE(AutofillStore::publicPoint(keys.value(snapshot_account)));

    // The pending folder goes with every write.
    write(f.path("pending/x"), "x");
    ASSERT_TRUE(f.update());
    EXPECT_FALSE(QFileInfo::exists(f.path("pending")));
    // Sealing the same JSON again gives other bytes, while the point and both keys stay. Entries
    // already sealed to that point can therefore still be opened after a rewrite.
    EXPECT_NE(read(f.path("snapshot.bin")), first);
    EXPECT_EQ(read(f.path("outbox.pub")), pub);
    EXPECT_EQ(f.keys.items, keys);
    // One write for each key, both from the first update; the second update stored none.
    EXPECT_EQ(f.keys.calls.filter("write").size(), 2);

    // The identities of the snapshot are published.
    ASSERT_EQ(tb::app::IdentityStore::shared().published().size(), 1);
    EXPECT_EQ(tb::app::IdentityStore::shared().published()[0].service, "a.example");

    // A snapshot that does not decode fails after both files were written.
    const QByteArray before = read(f.path("snapshot.bin"));
    // The result is a failure although snapshot.bin has already been replaced, so a failed update
    // does not mean that the old file still stands.
    EXPECT_FALSE(tb::testing::waitFor(f.store.update("{\"logins\":[]}")).has_value());
    EXPECT_NE(read(f.path("snapshot.bin")), before);

    // Clearing takes the folder, both keys and the published identities. The next update makes new
    // keys, so whatever was sealed to the old point can't be opened with them.
    tb::testing::waitFor(f.store.clear());
    EXPECT_FALSE(QFileInfo::exists(f.dir));
    EXPECT_TRUE(f.keys.items.isEmpty());
    EXPECT_TRUE(tb::app::IdentityStore::shared().published().isEmpty());
    ASSERT_TRUE(f.update());
    EXPECT_NE(read(f.path("outbox.pub")), pub);
    EXPECT_NE(f.keys.items.value(snapshot_account), keys.value(snapshot_account));
}

// The peer opens what the store sealed, then the store opens what the peer sealed. An error made
// alike in the store's own seal and open would go unnoticed if just those two were used together.
TEST(AutofillStoreSealing, OpensWithThePeerBothWays) {
    Folder f;
    ASSERT_TRUE(f.update());
    write(f.tempFile("snapshot.der"), f.keys.items.value(snapshot_account));
    const auto opened = tb::testing::run_tool("python3", {peer(), "open", f.tempFile("snapshot.der"), f.path("snapshot.bin")});
    ASSERT_EQ(opened.exitCode, 0);
    EXPECT_EQ(opened.out.toUtf8(), snapshot_json());

    // The nested member "later" and the array sealed next show that an entry's content is passed
    // on whole, beyond the members a login needs.
    const QByteArray save = R"({"op":"save_login","url":"https://a.example","username":"ann","password":"pw","at":1,"later":{"x":[1]}})";
    f.seal("a", save);
    f.seal("b", "[1,2]");
    // Unchanged as JSON; the members may come in another order.
    const QString taken = f.take();
    EXPECT_EQ(QJsonDocument::fromJson(taken.toUtf8()), QJsonDocument::fromJson("[" + save + ",[1,2]]"))
        << taken.toStdString();

    // One flipped byte anywhere: dropped and deleted.
    for (qsizetype at : {qsizetype(0), qsizetype(1), qsizetype(64), qsizetype(70), qsizetype(-1)}) {
        // Each round starts from an empty outbox, so the "[]" speaks for the one changed entry
        // alone.
        QDir(f.path("outbox")).removeRecursively();
        f.seal("a", save);
        QByteArray sealed = read(f.path("outbox/a"));
        // -1 stands for the last byte: in a sealed file of 281 bytes that is 280. Positions 0, 1
        // and 64 lie in the point and 70 in the encrypted text, so a change is noticed in each
        // part.
        const qsizetype i = at < 0 ? sealed.size() - 1 : at;
        sealed[i] = char(sealed[i] ^ 0x01);
        write(f.path("outbox/a"), sealed);
        EXPECT_EQ(f.take(), "[]") << at;
        EXPECT_FALSE(QFileInfo::exists(f.path("outbox/a"))) << at;
    }
}

// Uses the static functions with keys made on the spot, without a folder or keyring. A refusal is
// nullopt, which differs from the empty byte array that opening an empty plain text gives.
TEST(AutofillStoreSealing, RefusesWhatIsNotSealedToItsKey) {
    const auto der = AutofillStore::makeKey();
    ASSERT_TRUE(der);
    const auto point = AutofillStore::publicPoint(*der);
    ASSERT_TRUE(point);
    const auto sealed = AutofillStore::seal("hello", *point);
    ASSERT_TRUE(sealed);
    EXPECT_EQ(AutofillStore::open(*sealed, *der), QByteArray("hello"));
    EXPECT_EQ(AutofillStore::open(*sealed, *AutofillStore::makeKey()), std::nullopt);
    // "hello" sealed is 65 + 5 + 16 = 86 bytes. Cut to 80, the point is whole and the last 6 bytes
    // are missing.
    EXPECT_EQ(AutofillStore::open(sealed->left(80), *der), std::nullopt);
    // A point off the curve.
    QByteArray off = *sealed;
    // Byte 64 is the last one of the point and so the lowest of y. With x unchanged, another y
    // takes the point off the curve.
    off[64] = char(off[64] ^ 0x01);
    EXPECT_EQ(AutofillStore::open(off, *der), std::nullopt);
    QByteArray bad_point = *point;
    bad_point[64] = char(bad_point[64] ^ 0x01);
    EXPECT_EQ(AutofillStore::seal("hello", bad_point), std::nullopt);
    // 33 bytes are too few for a point that starts with 04, and seal() refuses them instead of
    // reading past the end.
    EXPECT_EQ(AutofillStore::seal("hello", point->left(33)), std::nullopt);
    EXPECT_EQ(AutofillStore::publicPoint("not a key"), std::nullopt);
    // The empty plaintext seals and opens.
    EXPECT_EQ(AutofillStore::open(*AutofillStore::seal({}, *point), *der), QByteArray());
}

TEST(AutofillStoreOutbox, TakesInOrderAndDropsWhatIsBroken) {
    Folder f;
    // No folder, then no key: nothing, and the files stay.
    EXPECT_EQ(f.take(), "[]");
    EXPECT_FALSE(QFileInfo::exists(f.dir));
    // Without a key nobody can tell a good entry from a broken one, so this one stays. Once the
    // key exists, content like it is deleted.
    write(f.path("outbox/a"), "whatever");
    EXPECT_EQ(f.take(), "[]");
    EXPECT_TRUE(QFileInfo::exists(f.path("outbox/a")));
    QFile::remove(f.path("outbox/a"));

    ASSERT_TRUE(f.update());
    EXPECT_EQ(f.take(), "[]");
    // Sealed as b, then a, but taken as a, then b: the file names decide the order, not the time
    // of writing.
    f.seal("b", R"({"n":2})");
    f.seal("a", R"({"n":1})");
    // Opens correctly, yet is dropped for its content: a bare number does not count as an entry,
    // whereas an object or an array does.
    f.seal("c", "5");
    write(f.path("outbox/.hidden"), "left by a file manager");
    // Long enough for a sealed entry, but its first byte is not the 04 of a point. The random
    // bytes of "e" may start with 04 by chance and must fail all the same.
    write(f.path("outbox/d"), QByteArray(200, 'r'));
    QByteArray noise(120, '\0');
    for (char& c : noise) c = char(QRandomGenerator::global()->bounded(256));
    write(f.path("outbox/e"), noise);
    write(f.path("outbox/sub/x"), "x");
    // Unreadable and unparsable ones are gone at once, the others stay
    // until remove().
    auto outbox = tb::testing::waitFor(f.store.takeOutbox());
    ASSERT_TRUE(outbox);
    EXPECT_EQ(outbox->text(), R"([{"n":1},{"n":2}])");
    EXPECT_EQ(outbox->files, (QStringList{f.path("outbox/a"), f.path("outbox/b")}));
    // Hidden files and folders are listed as well, so this also shows that .hidden and sub are
    // gone, along with c, d and e.
    EXPECT_EQ(QDir(f.path("outbox")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"a", "b"}));
    tb::testing::waitFor(f.store.remove(outbox->files));
    EXPECT_TRUE(QDir(f.path("outbox")).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));

    // Without the outbox key every file stays.
    f.seal("a", R"({"n":1})");
    // A missing key is not held against the entry. It stays on disk, as in the case before the
    // first update.
    f.keys.items.remove(outbox_account);
    EXPECT_EQ(f.take(), "[]");
    EXPECT_TRUE(QFileInfo::exists(f.path("outbox/a")));
}

// Without snapshot and outbox.pub there is nothing left to fill from or to seal to, but the outbox
// key stays, so the entry already waiting can still be taken. leftOver() is true while the folder
// is in use and false after clear().
TEST(AutofillStoreOutbox, DropSnapshotKeepsTheOutboxAndItsKey) {
    Folder f;
    ASSERT_TRUE(f.update());
    f.seal("a", R"({"n":1})");
    EXPECT_TRUE(f.store.leftOver());
    tb::testing::waitFor(f.store.dropSnapshot());
    EXPECT_FALSE(QFileInfo::exists(f.path("snapshot.bin")));
    EXPECT_FALSE(QFileInfo::exists(f.path("outbox.pub")));
    EXPECT_EQ(f.keys.items.keys(), QStringList{outbox_account});
    EXPECT_EQ(f.take(), R"([{"n":1}])");
    tb::testing::waitFor(f.store.clear());
    EXPECT_FALSE(f.store.leftOver());
}

// A refusing keyring surfaces as a Crypto failure, and no snapshot.bin is left behind. A snapshot
// whose key was not kept could not be opened by anyone.
TEST(AutofillStoreKeys, AKeyringThatRefusesFailsTheUpdate) {
    Folder f;
    f.keys.refuse = tb::app::KeyStoreError{2, "locked"};
    const auto done = tb::testing::waitFor(f.store.update(snapshot_json()));
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().kind, AutofillStore::Failure::Kind::Crypto);
    EXPECT_FALSE(QFileInfo::exists(f.path("snapshot.bin")));
}

}  // namespace autofill_store_test

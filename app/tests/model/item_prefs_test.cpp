/*
 * Checks how the item preferences (favourites, recent ids and pins) are loaded from a JSON file,
 * changed in memory and written back. A test usually puts a file in a temporary folder, loads an
 * object from it, makes changes, then compares the object with the stored file. The object writes
 * through a recording layer that still does the real file work, counts the writes and can make one
 * step fail. That layer is shared by all objects of a test, so its counts run on from one to the
 * next.
 */
#include "item_prefs.hpp"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "testing.hpp"
#include "checked.hpp"

using tb::testing::first_of;
using tb::testing::last_of;

namespace item_prefs_test {

using tb::app::Entry;
using tb::app::ItemPrefs;
using tb::app::Pin;
using tb::app::Vault;
using tb::app::VaultsByID;
namespace files = tb::app::files;

// Records the calls of each write; `fail` names one call to make fail.
struct RecordingOps : files::FileOps {
    // These are mutable because the overridden calls are const and still have to record.
    mutable std::vector<std::string> calls;
    mutable int writes = 0;
    std::string fail;

    // The name is recorded before the failure is decided, so a failed step shows up in the list as
    // well.
    int step(const std::string& name) const {
        calls.push_back(name);
        if (name == fail) {
            errno = EIO;
            return -1;
        }
        return 0;
    }
    int open(const char* path, int flags, mode_t mode) const override {
        const bool folder = flags & O_DIRECTORY;
        // A write opens one temporary file, so counting the opens that are not of a folder counts
        // the writes begun, failed ones included.
        if (!folder) ++writes;
        if (step(folder ? "open folder" : "open temporary") < 0) return -1;
        return FileOps::open(path, flags, mode);
    }
    ssize_t write(int fd, const void* data, size_t n) const override {
        if (step("write") < 0) return -1;
        return FileOps::write(fd, data, n);
    }
    int fchmod(int fd, mode_t mode) const override { return step("fchmod") < 0 ? -1 : FileOps::fchmod(fd, mode); }
    int fsync(int fd) const override {
        // Only a descriptor arrives here, so its file type has to tell the folder from the file.
        struct stat st{};
        ::fstat(fd, &st);
        return step(S_ISDIR(st.st_mode) ? "fsync folder" : "fsync file") < 0 ? -1 : FileOps::fsync(fd);
    }
    int close(int fd) const override {
        // The type must be read before closing, since the descriptor is no longer valid
        // afterwards.
        struct stat st{};
        ::fstat(fd, &st);
        // The real close runs even when a failure is to be reported, so a simulated error leaks no
        // descriptor.
        const int r = FileOps::close(fd);
        return step(S_ISDIR(st.st_mode) ? "close folder" : "close file") < 0 ? -1 : r;
    }
    int rename(const char* from, const char* to) const override {
        return step("rename") < 0 ? -1 : FileOps::rename(from, to);
    }
    int unlink(const char* path) const override {
        // The result is ignored on purpose: the removal is noted, then really done, so a leftover
        // file shows up in the folder checks.
        step("unlink");
        return FileOps::unlink(path);
    }
};

class ItemPrefsTest : public ::testing::Test {
protected:
    tb::testing::TempDir dir;
    RecordingOps ops;

    std::filesystem::path file() const { return dir.path() / "item-prefs.json"; }
    QString folder() const { return QString::fromStdString(dir.path().string()); }
    // The stream is a temporary that closes at the end of the statement, so the text is on file
    // before a test loads it. Earlier content is replaced.
    void put(const std::string& text) const { std::ofstream(file()) << text; }
    QJsonObject stored() const {
        QFile f(QString::fromStdString(file().string()));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return QJsonDocument::fromJson(f.readAll()).object();
    }
    // A preferences object loaded from the folder.
    std::unique_ptr<ItemPrefs> loaded() const {
        // A new object each time means that what a test sees comes from the file and not from
        // earlier changes.
        auto prefs = std::make_unique<ItemPrefs>(nullptr, ops);
        prefs->load(folder());
        return prefs;
    }
};

// The end is excluded: ids(0, 31) gives the 31 ids from id0 to id30.
QStringList ids(int from, int to) {
    QStringList out;
    for (int i = from; i < to; ++i) out.append(QStringLiteral("id%1").arg(i));
    return out;
}

QByteArray json(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

TEST_F(ItemPrefsTest, UsesMoveToTheFrontAndKeepThirty) {
    auto prefs = loaded();
    QSignalSpy changed(prefs.get(), &ItemPrefs::recentChanged);
    // Each use goes to the front, so id30 ends up first; the 31st use pushes out id0 and leaves
    // id1 last. Each of these uses writes the file once.
    for (const auto& id : ids(0, 31)) prefs->used(id);
    EXPECT_EQ(prefs->recent().size(), 30);
    EXPECT_EQ(first_of(prefs->recent()), "id30");
    EXPECT_EQ(last_of(prefs->recent()), "id1");
    EXPECT_EQ(ops.writes, 31);
    // The first id again: nothing changes, nothing is written.
    prefs->used("id30");
    EXPECT_EQ(ops.writes, 31);
    EXPECT_EQ(changed.count(), 31);
    // From position 5 to the front, once.
    prefs->used("id25");
    EXPECT_EQ(prefs->recent().mid(0, 6), (QStringList{"id25", "id30", "id29", "id28", "id27", "id26"}));
    EXPECT_EQ(prefs->recent().count("id25"), 1);
    EXPECT_EQ(prefs->recent().size(), 30);
    // The cut applies to the stored list too, not only to the one in memory.
    EXPECT_EQ(stored().value("recent").toArray().toVariantList().size(), 30);
}

TEST_F(ItemPrefsTest, ALongStoredListIsCutOnlyByTheNextUse) {
    put(json({{"favorites", QJsonArray()}, {"recent", QJsonArray::fromStringList(ids(0, 40))}, {"pins", QJsonArray()}})
            .toStdString());
    auto prefs = loaded();
    EXPECT_EQ(prefs->recent().size(), 40);
    EXPECT_EQ(ops.writes, 0);
    // The new id plus the first 29 stored ones, id0 to id28, make thirty; the other eleven are
    // dropped in one go.
    prefs->used("new");
    EXPECT_EQ(prefs->recent().size(), 30);
    EXPECT_EQ(first_of(prefs->recent()), "new");
    EXPECT_EQ(last_of(prefs->recent()), "id28");
}

TEST_F(ItemPrefsTest, EachKeyLoadsOnItsOwn) {
    struct Case {
        const char* name;
        const char* file;
        QStringList favorites;
        QStringList recent;
        QList<Pin> pins;
    };
    // Damage stays within its key: a number among the favourites empties them but leaves recent
    // alone. Among the pins there are two grades. A pin lacking its item or field is skipped by
    // itself and a missing label becomes empty, but an entry that is no object, or has a member
    // that is not a string, empties the whole list. Favourites come back sorted, so "b","a" reads
    // as "a","b", while recent keeps its stored order.
    const Case cases[] = {
        {"all three", R"({"favorites":["b","a"],"recent":["r1","r2"],"pins":[{"item":"i","field":"value","label":"Password"}]})",
         {"a", "b"}, {"r1", "r2"}, {Pin{"i", "value", "Password"}}},
        {"a number among favourites", R"({"favorites":["a",1],"recent":["r"]})", {}, {"r"}, {}},
        {"recent not a list", R"({"favorites":["a"],"recent":"r"})", {"a"}, {}, {}},
        {"pin without label", R"({"pins":[{"item":"i","field":"detail.ssid"}]})", {}, {}, {Pin{"i", "detail.ssid", ""}}},
        {"pin without field skipped", R"({"pins":[{"item":"i","label":"L"},{"item":"j","field":"value"}]})", {}, {},
         {Pin{"j", "value", ""}}},
        {"pin without item skipped", R"({"pins":[{"field":"value"}]})", {}, {}, {}},
        {"a numeric member empties the pins", R"({"pins":[{"item":"j","field":"value"},{"item":"i","field":"v","n":1}]})",
         {}, {}, {}},
        {"a pin that is not an object", R"({"pins":[{"item":"j","field":"value"},"x"]})", {}, {}, {}},
        {"null favourites", R"({"favorites":null,"recent":["r"]})", {}, {"r"}, {}},
        {"unknown keys", R"({"other":1,"recent":["r"]})", {}, {"r"}, {}},
    };
    for (const auto& c : cases) {
        put(c.file);
        auto prefs = loaded();
        EXPECT_EQ(prefs->favoriteList(), c.favorites) << c.name;
        EXPECT_EQ(prefs->recent(), c.recent) << c.name;
        EXPECT_EQ(prefs->pins(), c.pins) << c.name;
    }
    // Loading by itself writes nothing, even when it had to drop part of the file.
    EXPECT_EQ(ops.writes, 0);
}

TEST_F(ItemPrefsTest, AnUnreadableFileLoadsNothingAndIsReplaced) {
    // The texts are a list, no JSON at all, an empty file, an object cut short and a bare string:
    // none of them gives a JSON object.
    for (const char* text : {"[\"a\"]", "not json", "", "{\"favorites\":[\"a\"]", "\"text\""}) {
        put(text);
        auto prefs = loaded();
        EXPECT_TRUE(prefs->favorites().isEmpty()) << text;
        EXPECT_TRUE(prefs->recent().isEmpty()) << text;
        // The first change replaces the bad file with a whole object, in which the two untouched
        // keys are present as empty lists.
        prefs->toggleFavorite("x");
        EXPECT_EQ(stored(), (QJsonObject{{"favorites", QJsonArray{"x"}}, {"recent", QJsonArray()}, {"pins", QJsonArray()}}))
            << text;
    }
    // A missing file: the first change makes it.
    std::filesystem::remove(file());
    auto prefs = loaded();
    prefs->used("a");
    EXPECT_EQ(stored(), (QJsonObject{{"favorites", QJsonArray()}, {"recent", QJsonArray{"a"}}, {"pins", QJsonArray()}}));
}

TEST_F(ItemPrefsTest, LoadingKeepsWhatIsHeldWhenTheFileIsBad) {
    ItemPrefs prefs(nullptr, ops);
    prefs.toggleFavorite("kept");  // no file yet: nothing written
    EXPECT_EQ(ops.writes, 0);
    // This is valid JSON but not an object, so loading must leave the favourite from before in
    // place instead of clearing it.
    put("[1]");
    prefs.load(folder());
    EXPECT_EQ(prefs.favoriteList(), QStringList{"kept"});
}

TEST_F(ItemPrefsTest, TheFileIsPrivateAndWrittenDurably) {
    auto prefs = loaded();
    prefs->toggleFavorite("a");
    // The order carries the guarantee. The mode is set before any content is written, the file is
    // synced before the rename puts it under the real name, and the folder is synced last so that
    // the rename itself lasts.
    EXPECT_EQ(ops.calls, (std::vector<std::string>{"open temporary", "fchmod", "write", "fsync file", "close file",
                                                   "rename", "open folder", "fsync folder", "close folder"}));
    // Read and write for the owner, nothing for group or others.
    EXPECT_EQ(std::filesystem::status(file()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const QJsonObject o = stored();
    // QJsonObject keeps its keys sorted, so this checks which keys exist, not the order they were
    // set in.
    EXPECT_EQ(o.keys(), (QStringList{"favorites", "pins", "recent"}));
    // Only the target is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST_F(ItemPrefsTest, AFailedWriteIsSilentAndKeepsTheChange) {
    auto prefs = loaded();
    // This write succeeds and leaves the good file that the failing rounds are compared with.
    prefs->toggleFavorite("a");
    // The list ends at the rename because up to there the old file is still in place; the folder
    // steps come after the target has been replaced.
    for (const char* step : {"open temporary", "fchmod", "write", "fsync file", "close file", "rename"}) {
        ops.fail = step;
        // Cleared each round so that the last recorded call belongs to this step.
        ops.calls.clear();
        prefs->toggleFavorite("b");
        EXPECT_TRUE(prefs->isFavorite("b")) << step;
        // Toggling back puts the object at "a" alone for the next round. This second write fails
        // as well, so the cleanup is checked on it.
        prefs->toggleFavorite("b");
        // The stored file is still the last good one and no temporary is left.
        EXPECT_EQ(stored().value("favorites"), QJsonArray{"a"}) << step;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << step;
        // If the temporary file could not be opened, there is nothing to remove, so no unlink is
        // expected.
        if (std::string(step) != "open temporary") {
            EXPECT_EQ(ops.calls.back(), "unlink") << step;
        }
    }
}

TEST_F(ItemPrefsTest, FavouritesForgetAndRename) {
    auto prefs = loaded();
    QSignalSpy favorites(prefs.get(), &ItemPrefs::favoritesChanged);
    prefs->toggleFavorite("a");
    prefs->toggleFavorite("a");
    EXPECT_TRUE(prefs->favorites().isEmpty());
    // Switching on and off again ends where it began, yet each toggle writes and signals once.
    EXPECT_EQ(ops.writes, 2);
    EXPECT_EQ(favorites.count(), 2);

    put(R"({"favorites":["a","b"],"recent":["c","a","b","a"],"pins":[{"item":"a","field":"value","label":"P"},{"item":"b","field":"username","label":"U"}]})");
    // The object watched by the spy is destroyed here, so from now on only the writes are counted,
    // still starting from 2.
    prefs = loaded();
    // A rename to the same id is dropped before any write.
    prefs->rename("a", "a");
    EXPECT_EQ(ops.writes, 2);
    // With a turned into z, recent c, a, b, a would read c, z, b, z; only the first z is kept.
    // Favourites are sorted again, and the pin follows the new id.
    prefs->rename("a", "z");
    EXPECT_EQ(prefs->favoriteList(), (QStringList{"b", "z"}));
    EXPECT_EQ(prefs->recent(), (QStringList{"c", "z", "b"}));
    EXPECT_EQ(prefs->pins(), (QList<Pin>{{"z", "value", "P"}, {"b", "username", "U"}}));
    // Onto an id the list holds: the later place goes.
    prefs->rename("b", "c");
    EXPECT_EQ(prefs->recent(), (QStringList{"c", "z"}));
    EXPECT_EQ(prefs->favoriteList(), (QStringList{"c", "z"}));
    // A rename of an unknown id still writes.
    const int before = ops.writes;
    prefs->rename("nobody", "x");
    EXPECT_EQ(ops.writes, before + 1);

    prefs->forget("z");
    EXPECT_EQ(prefs->favoriteList(), QStringList{"c"});
    EXPECT_EQ(prefs->recent(), QStringList{"c"});
    EXPECT_EQ(prefs->pins(), (QList<Pin>{{"c", "username", "U"}}));
    // Forgetting an unknown id writes as well: the rename above, this call and the one before it
    // make the three writes since the count was taken.
    prefs->forget("nobody");
    EXPECT_EQ(ops.writes, before + 3);
    EXPECT_EQ(stored().value("pins"), (QJsonArray{QJsonObject{{"item", "c"}, {"field", "username"}, {"label", "U"}}}));
}

TEST_F(ItemPrefsTest, AdoptMovesOlderIdsToTheItems) {
    VaultsByID byID;
    byID.insert("P", Vault::from(QJsonObject{{"id", "P"}, {"name", "personal"}, {"default", true}}));
    byID.insert("W", Vault::from(QJsonObject{{"id", "W"}, {"name", "Work"}}));
    // The first item has an id and sits in two vaults under different names, "mail" and "a/b". The
    // second has none, and is expected below under its vault id and name, "W/plain".
    const QList<Entry> entries{
        Entry(QJsonObject{{"id", "I1"}, {"name", "mail"}, {"vault_id", "P"},
                          {"vaults", QJsonArray{QJsonObject{{"id", "P"}, {"item_name", "mail"}},
                                                QJsonObject{{"id", "W"}, {"item_name", "a/b"}}}}},
              byID),
        Entry(QJsonObject{{"name", "plain"}, {"vault_id", "W"}}, byID),
    };
    put(R"({"favorites":["P/default/mail","x/y"],
            "recent":["I1","W/x/a/b","P/default/mail","P/default/gone","W/plain"],
            "pins":[{"item":"P/default/mail","field":"value","label":"Password"},{"item":"W/old/plain","field":"username","label":"U"}]})");
    auto prefs = loaded();
    prefs->adopt(entries);
    // An older id has the form vault, a middle part, then name. "P/default/mail" names vault P and
    // "mail", so it becomes I1; "x/y" has one slash and stays.
    EXPECT_EQ(prefs->favoriteList(), (QStringList{"I1", "x/y"}));
    // I1 was first already: its later places go; an unmatched old id stays.
    EXPECT_EQ(prefs->recent(), (QStringList{"I1", "P/default/gone", "W/plain"}));
    EXPECT_EQ(prefs->pins(), (QList<Pin>{{"I1", "value", "Password"}, {"W/plain", "username", "U"}}));
    // Favourites, recent ids and pins all changed, but they go out in a single write.
    EXPECT_EQ(ops.writes, 1);
    EXPECT_EQ(stored().value("recent"), (QJsonArray{"I1", "P/default/gone", "W/plain"}));

    // Nothing left to move: nothing is written.
    prefs->adopt(entries);
    // "P/default/gone" still has the older form, but it matches no item, so the lists stay equal
    // and the second run stops short of writing.
    EXPECT_EQ(ops.writes, 1);
}

TEST_F(ItemPrefsTest, AdoptLeavesIdsItCannotPlace) {
    VaultsByID byID;
    byID.insert("P", Vault::from(QJsonObject{{"id", "P"}, {"name", "personal"}}));
    const QList<Entry> entries{Entry(QJsonObject{{"id", "I1"}, {"name", "mail"}, {"vault_id", "P"}}, byID)};
    // One slash is never the older form; another vault or name matches no item.
    put(R"({"favorites":["P/mail"],"recent":["Q/default/mail","P/default/mail2","P//mail/"],"pins":[]})");
    auto prefs = loaded();
    prefs->adopt(entries);
    EXPECT_EQ(prefs->favoriteList(), QStringList{"P/mail"});
    // In the last id the middle part is empty and the name is "mail/": the trailing slash counts
    // as part of the name, so it does not match "mail".
    EXPECT_EQ(prefs->recent(), (QStringList{"Q/default/mail", "P/default/mail2", "P//mail/"}));
    // With no id replaced, adopting must leave the file untouched.
    EXPECT_EQ(ops.writes, 0);
}

}  // namespace item_prefs_test

// The drop's walk over real folders made at test time: loose files,
// folder groups, hidden names, links and what is skipped.
#include "drop_import.hpp"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <initializer_list>

namespace drop_import_test {

using tb::app::ImportItem;
namespace DropImport = tb::app::DropImport;

namespace {

// Google Test builds a new fixture for each test, so no test sees another's files. The helpers
// take paths relative to the root and turn them into absolute ones.
class DropImportTest : public ::testing::Test {
protected:
    // Deleted with its contents when the fixture goes, so the tests remove nothing themselves.
    QTemporaryDir root;

    QString path(const QString& relative) const { return root.filePath(relative); }
    QUrl url(const QString& relative) const { return QUrl::fromLocalFile(path(relative)); }
    // Parent folders are made first, so "Deep/x/y/z/c.jpg" needs no folder() calls before it. A
    // failed ASSERT only leaves this helper; the test that called it runs on.
    void file(const QString& relative) const {
        QDir().mkpath(QFileInfo(path(relative)).absolutePath());
        QFile out(path(relative));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("x");
    }
    void folder(const QString& relative) const { ASSERT_TRUE(QDir().mkpath(path(relative))); }
    // The target comes first and the link's own name second. Unlike file(), this makes no parent
    // folders, so the folder that holds the link must exist already.
    void link(const QString& target, const QString& relative) const {
        ASSERT_TRUE(QFile::link(path(target), path(relative)));
    }
    // Paths relative to the root, so rows read as the folders they made.
    QStringList relative(const QList<ImportItem>& items) const {
        QStringList out;
        for (const auto& item : items) {
            // These checks run on each item that passes through here, loose or grouped. They are
            // EXPECTs because ASSERT cannot be used in a function that returns a value.
            EXPECT_FALSE(item.temporary);
            EXPECT_FALSE(item.scoped);
            EXPECT_EQ(item.name, QFileInfo(item.url.toLocalFile()).fileName());
            out << QDir(root.path()).relativeFilePath(item.url.toLocalFile());
        }
        return out;
    }
};

TEST_F(DropImportTest, FileAndHolidayFolder) {
    file("loose.pdf");
    file("Holiday/a.jpg");
    file("Holiday/.hidden");
    file("Holiday/sub/b.jpg");
    file("outside/target.jpg");
    // The target lies outside the dropped folder, so link.jpg is the only way the walk could reach
    // it. Its absence below shows that links are left out.
    link("outside/target.jpg", "Holiday/link.jpg");
    const auto found = DropImport::collect({url("loose.pdf"), url("Holiday")});
    EXPECT_EQ(relative(found.loose), QStringList{"loose.pdf"});
    ASSERT_EQ(found.groups.size(), 1);
    EXPECT_EQ(found.groups[0].album, "Holiday");
    // The lists are compared in order: a.jpg must come before the subfolder's b.jpg, and both
    // belong to the one group named after the dropped folder.
    EXPECT_EQ(relative(found.groups[0].items), (QStringList{"Holiday/a.jpg", "Holiday/sub/b.jpg"}));
}

TEST_F(DropImportTest, EdgeCases) {
    file("one/Trip/a.jpg");
    file("two/Trip/b.jpg");
    folder("Empty");
    file("Deep/x/y/z/c.jpg");
    file("Hidden/.secret/d.jpg");
    file("Hidden/e.jpg");
    file("elsewhere/f.jpg");
    // Holds nothing but the link, so skipping it leaves no files and the row expects no album at
    // all, as for Empty.
    folder("Linked");
    link("elsewhere", "Linked/folderlink");
    file("Slash/g.jpg");
    file(".dotfile");
    struct Row {
        const char* what;
        QList<QUrl> urls;
        QStringList loose;
        QStringList albums;
        // Runs parallel to albums: items[i] holds the paths expected in the group named albums[i].
        QList<QStringList> items;
    };
    const QList<Row> rows{
        {"two folders of one name merge", {url("one/Trip"), url("two/Trip")}, {}, {"Trip"},
         {{"one/Trip/a.jpg", "two/Trip/b.jpg"}}},
        {"an empty folder finds nothing", {url("Empty")}, {}, {}, {}},
        {"folders are entered to any depth", {url("Deep")}, {}, {"Deep"}, {{"Deep/x/y/z/c.jpg"}}},
        {"a hidden folder is not entered", {url("Hidden")}, {}, {"Hidden"}, {{"Hidden/e.jpg"}}},
        {"a linked folder is not entered", {url("Linked")}, {}, {}, {}},
        {"a trailing slash keeps the name", {QUrl::fromLocalFile(path("Slash") + "/")}, {}, {"Slash"},
         {{"Slash/g.jpg"}}},
        {"a hidden file dropped as such is taken", {url(".dotfile")}, {".dotfile"}, {}, {}},
        {"nothing at the path", {url("missing.jpg"), url("missing")}, {}, {}, {}},
        {"a web address", {QUrl("https://example.com/a.jpg")}, {}, {}, {}},
        {"an empty drop", {}, {}, {}, {}},
        {"loose files keep their order", {url("two/Trip/b.jpg"), url("one/Trip/a.jpg")},
         {"two/Trip/b.jpg", "one/Trip/a.jpg"}, {}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const auto found = DropImport::collect(row.urls);
        EXPECT_EQ(relative(found.loose), row.loose);
        QStringList albums;
        QList<QStringList> items;
        for (const auto& group : found.groups) {
            albums << group.album;
            // One list is added per group, empty or not, so a group without files would fail the
            // rows that expect none.
            items << relative(group.items);
        }
        EXPECT_EQ(albums, row.albums);
        EXPECT_EQ(items, row.items);
    }
}

}  // namespace

}  // namespace drop_import_test

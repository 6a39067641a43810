// The media viewer's controller on the fake core: paging, trash-and-advance
// and closing.
#include <QJsonArray>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "files_model.hpp"
#include "media_viewer.hpp"
#include "model_harness.hpp"
#include "task_wait.hpp"

namespace media_viewer_test {

using tb::app::FileBucket;
using tb::app::FilesModel;
using tb::app::MediaViewer;
using tb::app::VaultFile;
using tb::testing::FakeCore;
using tb::testing::Harness;
using Reply = FakeCore::Reply;

namespace {

QList<VaultFile> files(const QStringList& ids) {
    QList<VaultFile> out;
    // The result of from is dereferenced unchecked, so these two fields have to be enough for it
    // to make a file.
    for (const auto& id : ids) out.append(*VaultFile::from({{"id", id}, {"name", id + ".jpg"}}));
    return out;
}

FileBucket bucket(const char* role) {
    FileBucket b;
    b.id = QStringLiteral("b");
    b.role = QString::fromLatin1(role);
    return b;
}

// Binds the shared FilesModel to this harness for one test. The viewer is declared after the
// harness and so is destroyed before it.
struct Viewer {
    Harness h;
    MediaViewer viewer;
    Viewer(const QStringList& ids, int index) {
        FilesModel::shared().bind(h.model.get(), &tb::testing::test_clock());
        h.fake.fallback("list_files", Reply::ok(QJsonArray{}));
        viewer.setBucket(bucket("owner"));
        viewer.setList(files(ids));
        viewer.setIndex(index);
    }
    // The shared model outlives the test, so its banner, files and binding are cleared here. The
    // body runs before the members are destroyed, while the harness's model still exists.
    ~Viewer() {
        FilesModel::shared().setBanner(std::nullopt);
        FilesModel::shared().setFiles({});
        FilesModel::shared().bind(nullptr, nullptr);
    }
};

}  // namespace

TEST(MediaViewer, PagesWithinTheEnds) {
    struct Case {
        const char* what;
        int count, index, step;
        bool back, forward;
        int after;
    };
    // A step past either end leaves the index alone: from 2 of 3 files, +1 stays at 2.
    const Case cases[] = {
        {"first, back", 3, 0, -1, false, true, 0},
        {"first, forward", 3, 0, +1, false, true, 1},
        {"middle, back", 3, 1, -1, true, true, 0},
        {"last, forward", 3, 2, +1, true, false, 2},
        {"last, back", 3, 2, -1, true, false, 1},
        {"one file", 1, 0, +1, false, false, 0},
        {"one file, back", 1, 0, -1, false, false, 0},
    };
    for (const auto& c : cases) {
        MediaViewer v;
        QStringList ids;
        for (int i = 0; i < c.count; ++i) ids.append(QString::number(i));
        v.setList(files(ids));
        v.setIndex(c.index);
        EXPECT_EQ(v.canGoBack(), c.back) << c.what;
        EXPECT_EQ(v.canGoForward(), c.forward) << c.what;
        // Attached after setIndex, so it counts only the signals that go causes.
        QSignalSpy spy(&v, &MediaViewer::indexChanged);
        v.go(c.step);
        EXPECT_EQ(v.index(), c.after) << c.what;
        EXPECT_EQ(spy.count(), c.after == c.index ? 0 : 1) << c.what << ": written only on change";
    }
}

TEST(MediaViewer, TheCurrentFileIsNoneOutsideTheList) {
    MediaViewer v;
    EXPECT_FALSE(v.file());
    EXPECT_EQ(v.name(), "");
    EXPECT_EQ(v.dateText(), "");
    v.setList(files({"A"}));
    // No index was set, so this also shows that a new viewer starts at 0.
    EXPECT_EQ(v.fileId(), "A");
    // An index outside the list gives no file; it is not moved to the nearest one.
    v.setIndex(1);
    EXPECT_FALSE(v.file());
    v.setIndex(-1);
    EXPECT_FALSE(v.file());
}

TEST(MediaViewer, TrashingAdvancesOrCloses) {
    struct Case {
        const char* what;
        QStringList ids;
        int index;
        int after;
        QString shownNext;
        bool closes;
    };
    // The index stays and the next file slides under it: without B, index 1 of A, C is C. Only
    // when the last file goes does it step back, from 2 to 1. With nothing left, the viewer asks
    // to be dismissed.
    const Case cases[] = {
        {"a middle file", {"A", "B", "C"}, 1, 1, "C", false},
        {"the last file", {"A", "B", "C"}, 2, 1, "B", false},
        {"the first file", {"A", "B", "C"}, 0, 0, "B", false},
        {"the only file", {"A"}, 0, 0, "", true},
    };
    for (const auto& c : cases) {
        Viewer f(c.ids, c.index);
        f.h.fake.fallback("trash_files", Reply::ok());
        QSignalSpy dismissed(&f.viewer, &MediaViewer::dismissRequested);
        QSignalSpy closed(&f.viewer, &MediaViewer::closeRequested);
        tb::testing::waitFor(f.viewer.trashCurrent());
        EXPECT_EQ(f.viewer.index(), c.after) << c.what;
        EXPECT_EQ(f.viewer.fileId(), c.shownNext) << c.what;
        EXPECT_EQ(f.viewer.removed(), QStringList{c.ids[c.index]}) << c.what;
        EXPECT_EQ(dismissed.count(), c.closes ? 1 : 0) << c.what;
        // No close action was set on this viewer, so leaving goes through dismissRequested alone.
        EXPECT_EQ(closed.count(), 0) << c.what;
    }
}

TEST(MediaViewer, AFailedTrashChangesNothing) {
    Viewer f({"A", "B"}, 1);
    f.h.fake.fallback("trash_files", Reply::fail("api error (500): no"));
    QSignalSpy dismissed(&f.viewer, &MediaViewer::dismissRequested);
    tb::testing::waitFor(f.viewer.trashCurrent());
    EXPECT_EQ(f.viewer.index(), 1);
    EXPECT_EQ(f.viewer.fileId(), "B");
    EXPECT_TRUE(f.viewer.removed().isEmpty());
    EXPECT_EQ(dismissed.count(), 0);
    // Shows that the request did go out, once and without a retry, so the unchanged state above
    // comes from the failure and not from a call that did nothing.
    EXPECT_EQ(f.h.sent("trash_files"), 1);
}

TEST(MediaViewer, ClosesThroughTheCloseActionWhenGiven) {
    // Exactly one of the two signals fires, so a host that handles both is not closed twice.
    for (const bool given : {true, false}) {
        MediaViewer v;
        v.setHasClose(given);
        QSignalSpy closed(&v, &MediaViewer::closeRequested);
        QSignalSpy dismissed(&v, &MediaViewer::dismissRequested);
        v.close();
        EXPECT_EQ(closed.count(), given ? 1 : 0);
        EXPECT_EQ(dismissed.count(), given ? 0 : 1);
    }
}

TEST(MediaViewer, OwnerActionsFollowTheRole) {
    MediaViewer v;
    // One viewer goes through every role, so owner has to follow each new bucket and drop back to
    // false after the first. The match is case-sensitive: "Owner" does not count.
    for (const auto& [role, owner] : {std::pair{"owner", true}, {"reader", false}, {"writer", false}, {"Owner", false}}) {
        v.setBucket(bucket(role));
        EXPECT_EQ(v.owner(), owner) << role;
    }
}

}  // namespace media_viewer_test

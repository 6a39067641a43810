// The file grid's list model: its columns and cells by width, and a new
// list applied as moves, inserts and removals keyed by file id.
#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "file_grid_model.hpp"
#include "file_records.hpp"

namespace file_grid_model_test {

using tb::app::FileGridModel;
using tb::app::VaultFile;

namespace {

// Splits on spaces and drops empty parts, so "" gives an empty list and "a b" gives files a and b
// named "a.jpg" and "b.jpg". The reader's optional is dereferenced unchecked, which holds because
// an id of type text is present in the object.
QList<VaultFile> files_named(const QString& ids) {
    QList<VaultFile> out;
    for (const QString& id : ids.split(' ', Qt::SkipEmptyParts)) {
        auto f = *VaultFile::from({{"id", id}, {"name", id + ".jpg"}});
        out << f;
    }
    return out;
}

// The reverse of files_named, read through data() and the id role as a view would, so it checks
// the row order the model exposes.
QString ids_of(const FileGridModel& m) {
    QStringList out;
    for (int row = 0; row < m.rowCount(); ++row) out << m.data(m.index(row), FileGridModel::FileIdRole).toString();
    return out.join(' ');
}

}  // namespace

// A further column is added once it fits at 140 wide with a gap of 2 between columns: 282 = 140 +
// 2 + 140 gives two, while 281 stays one column of side 281. At 1000 there are seven columns and
// six gaps, so the side is (1000 - 12) / 7. Width 0 still gives one column, which keeps the
// division valid.
TEST(FileGridModel, ColumnsAndSides) {
    struct Case {
        qreal width;
        int columns;
        qreal side;
    };
    const Case cases[] = {
        {0, 1, 0}, {139, 1, 139}, {140, 1, 140}, {281, 1, 281}, {282, 2, 140},
        {300, 2, 149}, {423, 2, 210.5}, {424, 3, 140}, {1000, 7, (1000 - 12) / 7.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileGridModel::columns(c.width), c.columns) << c.width;
        EXPECT_DOUBLE_EQ(FileGridModel::side(c.width), c.side) << c.width;
    }
}

TEST(FileGridModel, ANewListMovesInsertsAndRemovesRows) {
    struct Case {
        const char* from;
        const char* to;
    };
    const Case cases[] = {
        {"", "a b c"},
        {"a b c", ""},
        {"a b c", "c b a"},
        {"a b c d e", "e a x c"},
        {"a b c", "x a b c y"},
        {"a b c", "b"},
        {"a b c d", "d c x b a"},
        // The same id twice in a reply keeps two cells.
        {"a b", "b a b"},
        {"a a b", "a b"},
    };
    for (const Case& c : cases) {
        FileGridModel model;
        // Attached before the first setFiles, so it follows the initial inserts as well as the
        // update. In this mode a broken model rule is logged as a warning and the test goes on.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
        model.setFiles(files_named(c.from));
        // Indexes of rows whose file stays follow their file.
        QList<QPersistentModelIndex> kept;
        // As often as the new list holds the id, the first rows of it.
        QStringList after = QString(c.to).split(' ', Qt::SkipEmptyParts);
        // removeOne uses up one occurrence per match. From "a a b" to "a b", row 0 takes the "a",
        // row 1 finds none left, and row 2 takes the "b", so rows 0 and 2 must survive.
        for (int row = 0; row < model.rowCount(); ++row)
            if (after.removeOne(model.data(model.index(row), FileGridModel::FileIdRole).toString()))
                kept << QPersistentModelIndex(model.index(row));
        QStringList keptIds;
        for (const auto& k : kept) keptIds << k.data(FileGridModel::FileIdRole).toString();
        // Both spies start after the first list is in place and count only the update. A reset
        // would invalidate the persistent indexes, so none may occur.
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QSignalSpy changed(&model, &FileGridModel::listChanged);
        model.setFiles(files_named(c.to));
        EXPECT_EQ(ids_of(model), QString(c.to)) << c.from << " -> " << c.to;
        EXPECT_EQ(reset.count(), 0);
        // One signal per changed list, however many moves, inserts and removals it took.
        EXPECT_EQ(changed.count(), QString(c.from) == c.to ? 0 : 1);
        for (qsizetype i = 0; i < kept.size(); ++i) {
            ASSERT_TRUE(kept[i].isValid()) << c.from << " -> " << c.to;
            EXPECT_EQ(kept[i].data(FileGridModel::FileIdRole).toString(), keptIds[i]);
        }
    }
}

TEST(FileGridModel, AChangedFileOfTheSameIdChangesInPlace) {
    FileGridModel model;
    model.setFiles(files_named("a b"));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    // The order is swapped and "b" is renamed too, so one update needs both a move and a content
    // change. Only the renamed row may report dataChanged; "a" merely shifts.
    auto next = files_named("b a");
    next[0].name = "renamed.jpg";
    model.setFiles(next);
    EXPECT_EQ(ids_of(model), "b a");
    EXPECT_EQ(model.data(model.index(0), FileGridModel::FileRole).value<VaultFile>().name, "renamed.jpg");
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_EQ(removed.count(), 0);
    // From QML: VaultFile values, anything else skipped.
    model.setList({QVariant::fromValue(next[1]), QVariant(3), QVariant::fromValue(next[0])});
    // The order passed was a, the number 3, b: the number takes no row and the files keep their
    // order.
    EXPECT_EQ(ids_of(model), "a b");
    EXPECT_EQ(model.list().size(), 2);
}

}  // namespace file_grid_model_test

/*
 * Turns each new file list into the smallest steps the views can follow, keyed by file id.
 * setList() unpacks the QML values and hands them to setFiles(), which removes surplus rows and
 * then walks the target order, moving, inserting or updating rows in files_. Row signals go out
 * around each change, and listChanged comes once at the end.
 */
#include "file_grid_model.hpp"

#include <QHash>
#include <algorithm>
#include <cmath>

#include "variants.hpp"

namespace tb::app {

QVariantList FileGridModel::list() const { return variants(files_); }

void FileGridModel::setList(const QVariantList& list) {
    QList<VaultFile> files;
    files.reserve(list.size());
    for (const QVariant& v : list)
        if (v.canConvert<VaultFile>()) files.append(v.value<VaultFile>());
    setFiles(files);
}

// With A B C shown and C A D wanted, B is removed, C moves from row 1 to row 0, A already stands
// at row 1, and D is inserted at row 2.
void FileGridModel::setFiles(const QList<VaultFile>& next) {
    if (next == files_) return;
    // Rows to keep: the first rows of each id, as many as the new list
    // holds.
    QHash<QString, int> wanted;
    for (const VaultFile& f : next) ++wanted[f.id];
    QList<bool> keep(files_.size());
    for (qsizetype row = 0; row < files_.size(); ++row) {
        // An id missing from the new list gets a count of 0 here, so its row goes.
        int& left = wanted[files_[row].id];
        keep[row] = left > 0;
        if (left > 0) --left;
    }
    // Going from the bottom up keeps the row numbers still to visit in step with keep.
    for (qsizetype row = files_.size() - 1; row >= 0; --row) {
        if (keep[row]) continue;
        beginRemoveRows({}, int(row), int(row));
        files_.removeAt(row);
        endRemoveRows();
    }
    // The kept rows in place, one target position after the other: the
    // row holding the wanted id moves up, or a new row goes in.
    for (qsizetype at = 0; at < next.size(); ++at) {
        const VaultFile& want = next[at];
        if (at < files_.size() && files_[at].id == want.id) {
            if (files_[at] != want) {
                files_[at] = want;
                emit dataChanged(index(int(at)), index(int(at)));
            }
            continue;
        }
        qsizetype from = -1;
        // Rows before at are settled and at itself did not match, so the search starts one further
        // on.
        for (qsizetype row = at + 1; row < files_.size(); ++row)
            if (files_[row].id == want.id) {
                from = row;
                break;
            }
        if (from < 0) {
            beginInsertRows({}, int(at), int(at));
            files_.insert(at, want);
            endInsertRows();
            continue;
        }
        // from is greater than at, so this is an upward move and at is the right destination in
        // Qt's numbering, which counts rows as they stand before the move.
        beginMoveRows({}, int(from), int(from), {}, int(at));
        files_.move(from, at);
        endMoveRows();
        if (files_[at] != want) {
            files_[at] = want;
            emit dataChanged(index(int(at)), index(int(at)));
        }
    }
    emit listChanged();
}

int FileGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(files_.size()); }

QVariant FileGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= files_.size()) return {};
    const VaultFile& f = files_[index.row()];
    if (role == FileRole) return QVariant::fromValue(f);
    if (role == FileIdRole || role == Qt::DisplayRole) return f.id;
    return {};
}

QHash<int, QByteArray> FileGridModel::roleNames() const {
    return {{FileRole, "file"}, {FileIdRole, "fileId"}};
}

// n cells of 140 with gaps of 2 need 142n - 2. A width of 424 gives 426 / 142 = 3 columns with a
// side of 140; 423 gives 2 columns with a side of 210.5.
int FileGridModel::columns(qreal width) { return std::max(1, int(std::floor((width + 2) / 142))); }

qreal FileGridModel::side(qreal width) {
    const int n = columns(width);
    return std::max<qreal>(0, (width - 2 * (n - 1)) / n);
}

}  // namespace tb::app

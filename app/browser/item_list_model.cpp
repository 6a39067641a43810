/*
 * Flattens groups and passkeys into one list of keyed rows, then turns the rows held now into the
 * wanted ones in steps a view can follow. update takes the wanted rows from build and removes,
 * inserts and moves until rows_ has the same keys in the same order, announcing rows whose content
 * differs. Keys serve that matching alone; lookup and stepping go by rowID, the value the
 * selection holds. Each structural change of rows_ must stay between its begin and end calls, or
 * attached views lose track of their rows.
 */
#include "item_list_model.hpp"

#include <QHash>
#include <QSet>

namespace tb::app {
namespace {

using Row = ItemListModel::Row;

QList<Row> build(const QList<ItemGroup>& groups, const QList<Passkey>& passkeys) {
    QList<Row> out;
    QHash<QString, int> seen;
    // A heading can return, and an id come twice: each copy is its own row.
    auto unique = [&seen](QString key) {
        // The first copy keeps the plain key and later ones get a number: id "a" three times gives
        // entry:a, entry:a#1 and entry:a#2.
        const int n = seen[key]++;
        return n == 0 ? key : key + QLatin1Char('#') + QString::number(n);
    };
    for (const ItemGroup& g : groups) {
        out.append({Row::Kind::header, unique(QStringLiteral("header:") + g.title), g.title, {}, {}});
        for (const Entry& e : g.items) out.append({Row::Kind::entry, unique(QStringLiteral("entry:") + e.id()), {}, e, {}});
    }
    for (const Passkey& p : passkeys)
        out.append({Row::Kind::passkey, unique(QStringLiteral("passkey:") + p.id), {}, {}, p});
    return out;
}

}  // namespace

QString ItemListModel::Row::rowID() const {
    switch (kind) {
        case Kind::entry: return entry.id();
        case Kind::passkey: return QStringLiteral("passkey:") + passkey.id;
        case Kind::header: break;
    }
    return {};
}

ItemListModel::ItemListModel(QObject* parent) : QAbstractListModel(parent) {}

// The list is flat, so a valid parent, being a row, has no children.
int ItemListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

QVariant ItemListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rows_.size()) return {};
    const Row& row = rows_[index.row()];
    switch (role) {
        case KindRole:
            return row.kind == Row::Kind::header  ? QStringLiteral("header")
                   : row.kind == Row::Kind::entry ? QStringLiteral("entry")
                                                  : QStringLiteral("passkey");
        case RowIDRole: return row.rowID();
        case TitleRole: return row.title;
        case EntryRole: return row.kind == Row::Kind::entry ? QVariant::fromValue(row.entry) : QVariant();
        case PasskeyRole: return row.kind == Row::Kind::passkey ? QVariant::fromValue(row.passkey) : QVariant();
        default: return {};
    }
}

QHash<int, QByteArray> ItemListModel::roleNames() const {
    return {{KindRole, "kind"}, {RowIDRole, "rowID"}, {TitleRole, "title"}, {EntryRole, "entry"},
            {PasskeyRole, "passkey"}};
}

void ItemListModel::update(const QList<ItemGroup>& groups, const QList<Passkey>& passkeys) {
    const QList<Row> next = build(groups, passkeys);
    QSet<QString> wanted;
    for (const Row& r : next) wanted.insert(r.key);
    // Rows that go, in runs from the end.
    for (qsizetype i = rows_.size() - 1; i >= 0; --i) {
        if (wanted.contains(rows_[i].key)) continue;
        // Walks i down to the start of the run, so one signal covers it. With A B C D held and A D
        // wanted, last is 2 and i stops at 1.
        const qsizetype last = i;
        while (i > 0 && !wanted.contains(rows_[i - 1].key)) --i;
        beginRemoveRows({}, int(i), int(last));
        rows_.remove(i, last - i + 1);
        endRemoveRows();
    }
    // Not updated by the inserts below: a key occurs once in next, so an inserted one is not asked
    // for again.
    QSet<QString> present;
    for (const Row& r : rows_) present.insert(r.key);
    // Then, place by place: the row already there, one moved up from
    // further down, or a run of new ones.
    for (qsizetype i = 0; i < next.size(); ++i) {
        if (i < rows_.size() && rows_[i].key == next[i].key) {
            if (!(rows_[i] == next[i])) {
                rows_[i] = next[i];
                emit dataChanged(index(int(i)), index(int(i)));
            }
            continue;
        }
        // Places before i already match next. The run ends at the first key that is held already,
        // which a later step keeps or moves.
        if (!present.contains(next[i].key)) {
            qsizetype end = i;
            while (end + 1 < next.size() && !present.contains(next[end + 1].key)) ++end;
            beginInsertRows({}, int(i), int(end));
            for (qsizetype k = i; k <= end; ++k) rows_.insert(k, next[k]);
            endInsertRows();
            i = end;
            continue;
        }
        // Needs no bound: the key is present and, being unique, not among the places already
        // settled, so it lies further down. From A B C to C A B, C moves from 2 to 0, and A and B
        // then match in place.
        qsizetype from = i + 1;
        while (rows_[from].key != next[i].key) ++from;
        beginMoveRows({}, int(from), int(from), {}, int(i));
        rows_.move(from, i);
        endMoveRows();
        // A moved row can have new content too, and the move signal alone does not make a view
        // read it again.
        if (!(rows_[i] == next[i])) {
            rows_[i] = next[i];
            emit dataChanged(index(int(i)), index(int(i)));
        }
    }
}

bool ItemListModel::selectable(int row) const {
    return row >= 0 && row < rows_.size() && rows_[row].kind != Row::Kind::header;
}

int ItemListModel::rowOf(const QString& rowID) const {
    if (rowID.isEmpty()) return -1;
    for (qsizetype i = 0; i < rows_.size(); ++i)
        if (rows_[i].rowID() == rowID) return int(i);
    return -1;
}

QString ItemListModel::neighbour(const QString& rowID, int step) const {
    const int dir = step < 0 ? -1 : 1;
    int at = rowOf(rowID);
    // Starts just outside the list, so the first step lands on row 0 or on the last row. An id
    // that no row holds counts as no selection.
    if (at < 0) at = dir > 0 ? -1 : int(rows_.size());
    for (int i = at + dir; i >= 0 && i < rows_.size(); i += dir)
        if (selectable(i)) return rows_[i].rowID();
    return rowID;
}

}  // namespace tb::app

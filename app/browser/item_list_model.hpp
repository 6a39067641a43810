// The item list's rows for QML: a heading row per group, then the group's
// entries, then the passkeys. New rows arrive as removes, moves, inserts
// and changes, never as a reset, so the list's animation and selection
// live on.
#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "browser_rows.hpp"
#include "records.hpp"

namespace tb::app {

class ItemListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The browser window makes its list.")

public:
    enum Role { KindRole = Qt::UserRole + 1, RowIDRole, TitleRole, EntryRole, PasskeyRole };

    struct Row {
        enum class Kind { header, entry, passkey };
        Kind kind = Kind::header;
        QString key;  // unique in the list
        QString title;
        Entry entry;
        Passkey passkey;

        bool operator==(const Row&) const = default;
        // What the selection holds for the row; empty for a heading.
        QString rowID() const;
    };

    explicit ItemListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void update(const QList<ItemGroup>& groups, const QList<Passkey>& passkeys);
    const QList<Row>& rows() const { return rows_; }

    // Headings never take the selection.
    Q_INVOKABLE bool selectable(int row) const;
    // The row holding the selection value; -1 for none.
    Q_INVOKABLE int rowOf(const QString& rowID) const;
    // The selection value of the next selectable row after (`step` 1) or
    // before (-1) the one holding `rowID`, passing headings; from no
    // selection the first or last such row. `rowID` itself at either end.
    Q_INVOKABLE QString neighbour(const QString& rowID, int step) const;

private:
    QList<Row> rows_;
};

}  // namespace tb::app

// FileGridModel: the cells of a file grid, one per file of the list, in its
// order. A new list is applied as removals, moves and inserts keyed by file
// id, never as a reset, so the views of unchanged files stay and keep their
// thumbnails. Main thread only.
#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include "file_records.hpp"

namespace tb::app {

class FileGridModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    // VaultFile values, as FilesModel.files gives them; anything else is
    // skipped.
    Q_PROPERTY(QVariantList list READ list WRITE setList NOTIFY listChanged)
    Q_PROPERTY(int count READ rowCount NOTIFY listChanged)

public:
    enum Role { FileRole = Qt::UserRole + 1, FileIdRole };

    explicit FileGridModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    QVariantList list() const;
    void setList(const QVariantList& list);
    void setFiles(const QList<VaultFile>& files);
    const QList<VaultFile>& files() const { return files_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The columns of a grid that wide: as many as fit at 140 or more,
    // 2 apart, at least one.
    Q_INVOKABLE static int columns(qreal width);
    // The side of a square cell.
    Q_INVOKABLE static qreal side(qreal width);

signals:
    void listChanged();

private:
    QList<VaultFile> files_;
};

}  // namespace tb::app

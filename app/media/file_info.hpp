// The rows of the file information panel: what a file's record holds,
// each row left out when its value is missing.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include "file_records.hpp"

namespace tb::app {

struct InfoRow {
    QString title;
    QString value;
    bool operator==(const InfoRow&) const = default;
};

// Name, Size, Type, Dimensions, Length, Taken, Added, Album, in order.
QList<InfoRow> fileInfoRows(const VaultFile& file);

// fileInfoRows for QML, as the singleton FileInfoRows: a list of
// {title, value} maps.
class FileInfoRows : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit FileInfoRows(QObject* parent = nullptr) : QObject(parent) {}
    Q_INVOKABLE static QVariantList rows(const tb::app::VaultFile& file);
};

}  // namespace tb::app

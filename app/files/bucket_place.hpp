// BucketPlace, the part of a file bucket a page shows, as the files pages
// and the browser window pass it.
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace tb::app {

// What a file bucket's page shows: everything, one album, or its trash.
class BucketPlace {
    Q_GADGET
    QML_VALUE_TYPE(bucketPlace)
    Q_PROPERTY(Case kind MEMBER kind)
    Q_PROPERTY(QString album MEMBER album)

public:
    enum class Case { all, album, trash };
    Q_ENUM(Case)
    Case kind = Case::all;
    QString album;  // album only

    bool operator==(const BucketPlace&) const = default;
};

}  // namespace tb::app

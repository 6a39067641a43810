// The places of one bucket for its albums list: all files, each album and,
// for the owner, the trash, with their counts; lists the bucket's files
// when shown and whenever the bucket changes. Main thread only.
#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include "bucket_place.hpp"
#include "tasks.hpp"

namespace tb::app {

class BucketAlbumsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString bucketID READ bucketID WRITE setBucketID NOTIFY bucketIDChanged)
    // Each a map with "place" (a bucketPlace), "title", "symbol", "count"
    // (-1 for none) and "section" (0, or 1 for the trash).
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
    Q_PROPERTY(QString title READ title NOTIFY rowsChanged)
    // The bucket's place, or a no-break space.
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY rowsChanged)

public:
    explicit BucketAlbumsModel(QObject* parent = nullptr);

    const QString& bucketID() const { return bucketID_; }
    // The first one lists; each later change also asks for all files.
    void setBucketID(const QString& id);
    QVariantList rows() const;
    QString title() const;
    QString subtitle() const;

signals:
    void bucketIDChanged();
    void rowsChanged();
    // The place to show instead of the bound one.
    void choosePlace(const tb::app::BucketPlace& place);

private:
    void list();

    QString bucketID_;
    bool shown_ = false;
    KeyedTask listing_;
};

}  // namespace tb::app

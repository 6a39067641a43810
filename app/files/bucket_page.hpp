// What a bucket page shows: the files of that place as the files model holds them, and the open
// viewer. Main thread only; one per page.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>

#include "bucket_place.hpp"
#include "file_records.hpp"

namespace tb::app {

// The album a place's imports join: its name for an album, else none.
std::optional<QString> albumOf(const BucketPlace& place);

class BucketPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString bucketID READ bucketID WRITE setBucketID NOTIFY bucketIDChanged)
    Q_PROPERTY(tb::app::BucketPlace place READ place WRITE setPlace NOTIFY placeChanged)
    // The bucket record, or null when the files model has none.
    Q_PROPERTY(QVariant bucket READ bucketValue NOTIFY changed)
    Q_PROPERTY(bool found READ found NOTIFY changed)
    Q_PROPERTY(bool owned READ owned NOTIFY changed)
    // The place's files, newest first.
    Q_PROPERTY(QVariantList shown READ shownList NOTIFY changed)
    // Over the grid: "progress" until listed, "empty", or "" for nothing.
    Q_PROPERTY(QString overlay READ overlay NOTIFY changed)
    Q_PROPERTY(bool importing READ importing NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    // The album the place's imports join, or null.
    Q_PROPERTY(QVariant album READ albumValue NOTIFY placeChanged)
    Q_PROPERTY(bool trash READ trash NOTIFY placeChanged)
    // The viewer's files and start, while open.
    Q_PROPERTY(bool viewing READ viewing NOTIFY viewingChanged)
    Q_PROPERTY(QVariantList viewingList READ viewingList NOTIFY viewingChanged)
    Q_PROPERTY(int viewingIndex READ viewingIndex NOTIFY viewingChanged)
    // The ids joined, then the index: a new one makes a new viewer.
    Q_PROPERTY(QString viewerIdentity READ viewerIdentity NOTIFY viewingChanged)

public:
    explicit BucketPageModel(QObject* parent = nullptr);

    const QString& bucketID() const { return bucketID_; }
    void setBucketID(const QString& id);
    const BucketPlace& place() const { return place_; }
    void setPlace(const BucketPlace& place);

    std::optional<FileBucket> bucket() const;
    QVariant bucketValue() const;
    bool found() const { return bucket().has_value(); }
    bool owned() const;
    QList<VaultFile> shown() const;
    QVariantList shownList() const;
    QString overlay() const;
    bool importing() const;
    QString title() const;
    QVariant albumValue() const;
    bool trash() const { return place_.kind == BucketPlace::Case::trash; }

    bool viewing() const { return viewing_.has_value(); }
    QVariantList viewingList() const;
    int viewingIndex() const { return viewing_ ? viewing_->index : -1; }
    QString viewerIdentity() const;

    // The grid's open action: the files shown now, from index.
    Q_INVOKABLE void open(int index);
    Q_INVOKABLE void closeViewer();

signals:
    void bucketIDChanged();
    void placeChanged();
    void changed();
    void viewingChanged();

private:
    struct Viewing {
        QList<VaultFile> list;
        int index = 0;
    };
    void setViewing(std::optional<Viewing> viewing);

    QString bucketID_;
    BucketPlace place_;
    std::optional<Viewing> viewing_;
};

}  // namespace tb::app


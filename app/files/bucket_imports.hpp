// The bucket page's three ways in: pictures and films, any files, and a
// drop of files and folders. Each hands its items to the files model's
// import run, which outlives the page. Main thread only; one per page.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>

#include "file_records.hpp"
#include "save_dialog.hpp"

namespace tb::app {

class BucketImports : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The bucket imported into (a fileBucket).
    Q_PROPERTY(QVariant bucket READ bucketValue WRITE setBucketValue NOTIFY bucketChanged)
    // The album loose items join: a text, or null for none.
    Q_PROPERTY(QVariant album READ albumValue WRITE setAlbumValue NOTIFY albumChanged)

public:
    explicit BucketImports(QObject* parent = nullptr);
    ~BucketImports() override;

    QVariant bucketValue() const { return QVariant::fromValue(bucket_); }
    void setBucketValue(const QVariant& value);
    void setBucket(FileBucket bucket);
    QVariant albumValue() const { return album_ ? QVariant(*album_) : QVariant(); }
    void setAlbumValue(const QVariant& value);
    void setAlbum(std::optional<QString> album);

    // Pictures and films from the Pictures folder, as one run.
    Q_INVOKABLE void choosePhotos();
    // Files of any type, as one run.
    Q_INVOKABLE void chooseFiles();
    // False (refused) unless the bucket is the user's own; else the loose
    // items join the album, then each dropped folder is a run of its own.
    Q_INVOKABLE bool drop(const QList<QUrl>& urls);

signals:
    void bucketChanged();
    void albumChanged();

private:
    void choose(SaveDialogs::Ask ask);

    FileBucket bucket_;
    std::optional<QString> album_;
    std::unique_ptr<SaveDialogs::Request> asking_;
};

}  // namespace tb::app

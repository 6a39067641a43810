/*
 * Turns the shared files model into rows for one bucket. It stores only the bucket id and computes
 * rows, title and subtitle at each read, so a change in the shared model needs just rowsChanged to
 * reach the view. Setting the id starts the listing whose result arrives that way.
 */
#include "bucket_albums.hpp"

#include <QCoroTask>
#include <QVariantMap>

#include "app_model.hpp"
#include "files_model.hpp"

namespace tb::app {
namespace {

QVariantMap row(BucketPlace place, const QString& title, const char* symbol, qsizetype count, int section) {
    return {{QStringLiteral("place"), QVariant::fromValue(place)},
            {QStringLiteral("title"), title},
            {QStringLiteral("symbol"), QString::fromLatin1(symbol)},
            {QStringLiteral("count"), qlonglong(count)},
            {QStringLiteral("section"), section}};
}

}  // namespace

BucketAlbumsModel::BucketAlbumsModel(QObject* parent) : QObject(parent) {
    FilesModel& files = FilesModel::shared();
    for (auto signal : {&FilesModel::bucketsChanged, &FilesModel::filesChanged})
        connect(&files, signal, this, &BucketAlbumsModel::rowsChanged);
}

// shown_ marks the first call, which must list even if the id equals the initial empty one.
// Setting "b1" then "b2" asks for all files only at "b2"; "b2" again does nothing.
void BucketAlbumsModel::setBucketID(const QString& id) {
    if (shown_ && id == bucketID_) return;
    const bool changed = shown_;
    bucketID_ = id;
    shown_ = true;
    emit bucketIDChanged();
    emit rowsChanged();
    if (changed) emit choosePlace(BucketPlace{});
    list();
}

void BucketAlbumsModel::list() {
    // A new bucket cancels the listing of the old one.
    listing_.start(bucketID_, [id = bucketID_](CancelToken) { return FilesModel::shared().loadFiles(id); });
}

QVariantList BucketAlbumsModel::rows() const {
    const FilesModel& files = FilesModel::shared();
    const auto it = files.files().find(bucketID_);
    // Unlisted differs from empty: counts are -1 before the listing and 0 after it if there are no
    // files.
    const bool listed = it != files.files().end();
    QVariantList out;
    out << row(BucketPlace{}, tr("All Photos and Files"), "photo.on.rectangle.angled", listed ? it->size() : -1, 0);
    for (const QString& album : files.albums(bucketID_)) {
        qsizetype count = 0;
        if (listed)
            for (const auto& file : *it) count += file.album == album ? 1 : 0;
        out << row(BucketPlace{BucketPlace::Case::album, album}, album, "rectangle.stack", listed ? count : -1, 0);
    }
    const auto bucket = files.bucket(bucketID_);
    // A bucket the model does not know gets no trash row either.
    if (bucket && bucket->owned())
        out << row(BucketPlace{BucketPlace::Case::trash, {}}, tr("Recently Deleted"), "trash", -1, 1);
    return out;
}

QString BucketAlbumsModel::title() const {
    const auto bucket = FilesModel::shared().bucket(bucketID_);
    return bucket ? bucket->name : QString();
}

QString BucketAlbumsModel::subtitle() const {
    const auto bucket = FilesModel::shared().bucket(bucketID_);
    const QString place = bucket ? bucket->place() : QString();
    return place.isEmpty() ? QStringLiteral("\u00a0") : place;
}

}  // namespace tb::app

/*
 * Presents the files of one bucket, narrowed to an album where the place names one, and the viewer
 * opened on them. The getters read the shared FilesModel anew on each call, so this object keeps
 * no copy of the listing; changed() tells QML to read again, after a signal of that model or a new
 * bucket or place. The viewer is the exception: open() stores its own copy of the list, which
 * lasts until it is closed, reopened, or the bucket or place changes.
 */
#include "bucket_page.hpp"

#include <QVariantMap>
#include <utility>

#include "app_model.hpp"
#include "files_model.hpp"
#include "variants.hpp"

namespace tb::app {

// The kind decides: an album name left in a place of another kind is ignored.
std::optional<QString> albumOf(const BucketPlace& place) {
    return place.kind == BucketPlace::Case::album ? std::optional(place.album) : std::nullopt;
}

BucketPageModel::BucketPageModel(QObject* parent) : QObject(parent) {
    FilesModel& files = FilesModel::shared();
    for (auto signal : {&FilesModel::bucketsChanged, &FilesModel::filesChanged, &FilesModel::importingChanged})
        connect(&files, signal, this, &BucketPageModel::changed);
}

void BucketPageModel::setBucketID(const QString& id) {
    if (id == bucketID_) return;
    bucketID_ = id;
    // The viewer closes before the signals below go out, so their handlers don't find files of the
    // previous bucket in it.
    setViewing(std::nullopt);
    emit bucketIDChanged();
    emit changed();
}

void BucketPageModel::setPlace(const BucketPlace& place) {
    if (place == place_) return;
    place_ = place;
    setViewing(std::nullopt);
    emit placeChanged();
    emit changed();
}

std::optional<FileBucket> BucketPageModel::bucket() const { return FilesModel::shared().bucket(bucketID_); }

QVariant BucketPageModel::bucketValue() const {
    const auto found = bucket();
    return found ? QVariant::fromValue(*found) : QVariant();
}

bool BucketPageModel::owned() const {
    const auto found = bucket();
    return found && found->owned();
}

QList<VaultFile> BucketPageModel::shown() const {
    const auto& files = FilesModel::shared().files();
    const auto it = files.find(bucketID_);
    // A bucket not listed yet looks the same here as one without files; overlay() tells them
    // apart.
    if (it == files.end()) return {};
    const auto album = albumOf(place_);
    if (!album) return *it;
    QList<VaultFile> out;
    for (const auto& file : *it)
        if (file.album == album) out << file;
    return out;
}

QVariantList BucketPageModel::shownList() const { return variants(shown()); }

QString BucketPageModel::overlay() const {
    // This test has to come first, since shown() is empty for an unlisted bucket too and would
    // give "empty" instead of "progress".
    if (!FilesModel::shared().files().contains(bucketID_)) return QStringLiteral("progress");
    if (!shown().isEmpty() || importing()) return {};
    return QStringLiteral("empty");
}

bool BucketPageModel::importing() const { return FilesModel::shared().importing().contains(bucketID_); }

QString BucketPageModel::title() const {
    if (const auto album = albumOf(place_)) return *album;
    const auto found = bucket();
    return found ? found->name : QString();
}

QVariant BucketPageModel::albumValue() const {
    const auto album = albumOf(place_);
    return album ? QVariant(*album) : QVariant();
}

QVariantList BucketPageModel::viewingList() const { return viewing_ ? variants(viewing_->list) : QVariantList(); }

// Ids "a1" and "b2" opened at index 1 give "a1b21"; the same list at index 0 gives "a1b20", so
// another start also counts as new.
QString BucketPageModel::viewerIdentity() const {
    if (!viewing_) return {};
    QString out;
    for (const auto& file : viewing_->list) out += file.id;
    return out + QString::number(viewing_->index);
}

void BucketPageModel::open(int index) {
    // The index is checked against the very list that is stored, so the two keep matching even if
    // the files model changes later. An empty list refuses every index.
    auto list = shown();
    if (index < 0 || index >= list.size()) return;
    setViewing(Viewing{std::move(list), index});
}

void BucketPageModel::closeViewer() { setViewing(std::nullopt); }

void BucketPageModel::setViewing(std::optional<Viewing> viewing) {
    // Only closing a closed viewer is silent. Opening notifies even when the list and index are
    // the same as before.
    if (!viewing && !viewing_) return;
    viewing_ = std::move(viewing);
    emit viewingChanged();
}

}  // namespace tb::app

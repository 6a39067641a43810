/*
 * Gathers chosen or dropped items into runs, each with one album, and hands them to the shared
 * files model. The dialogs make a single run with the page's album; a drop can make several. The
 * page itself holds only the target bucket, the album and the open dialog request.
 */
#include "bucket_imports.hpp"

#include <QCoroTask>
#include <QFileInfo>
#include <QStandardPaths>
#include <utility>

#include "drop_import.hpp"
#include "files_model.hpp"
#include "notify.hpp"
#include "tasks.hpp"

namespace tb::app {
namespace {

struct Run {
    QList<ImportItem> items;
    std::optional<QString> album;
};

// One run after the other, on the shared model, so closing the page does
// not stop them.
QCoro::Task<> importRuns(QList<Run> runs, QString bucket) {
    for (auto& run : runs) co_await FilesModel::shared().importFiles(std::move(run.items), bucket, run.album);
}

void start(QList<Run> runs, QString bucket) {
    spawn(&FilesModel::shared(), [runs = std::move(runs), bucket = std::move(bucket)]() mutable {
        importRuns(std::move(runs), std::move(bucket));
    });
}

}  // namespace

BucketImports::BucketImports(QObject* parent) : QObject(parent) {}
BucketImports::~BucketImports() = default;

void BucketImports::setBucketValue(const QVariant& value) {
    // A value of another type is ignored and the earlier bucket stays.
    if (value.metaType() == QMetaType::fromType<FileBucket>()) setBucket(value.value<FileBucket>());
}

void BucketImports::setBucket(FileBucket bucket) {
    assign(bucket_, std::move(bucket), this, &BucketImports::bucketChanged);
}

void BucketImports::setAlbumValue(const QVariant& value) {
    // Anything but a text, null included, clears the album.
    setAlbum(value.typeId() == QMetaType::QString ? std::optional(value.toString()) : std::nullopt);
}

void BucketImports::setAlbum(std::optional<QString> album) {
    assign(album_, std::move(album), this, &BucketImports::albumChanged);
}

void BucketImports::choosePhotos() {
    SaveDialogs::Ask ask;
    ask.mode = SaveDialogs::Ask::Mode::Open;
    ask.folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    ask.mimeTypes = {QStringLiteral("image/*"), QStringLiteral("video/*")};
    choose(std::move(ask));
}

void BucketImports::chooseFiles() {
    SaveDialogs::Ask ask;
    ask.mode = SaveDialogs::Ask::Mode::Open;
    choose(std::move(ask));
}

void BucketImports::choose(SaveDialogs::Ask ask) {
    // The answer comes on a later turn; this page's bucket and album then.
    asking_ = SaveDialogs::current().openSeveral(std::move(ask), [this](QStringList paths) {
        QList<ImportItem> items;
        for (const QString& path : paths)
            items << ImportItem{.url = QUrl::fromLocalFile(path), .name = QFileInfo(path).fileName()};
        // An answer without paths starts nothing.
        if (!items.isEmpty()) start({Run{std::move(items), album_}}, bucket_.id);
    });
}

bool BucketImports::drop(const QList<QUrl>& urls) {
    // Checked before the dropped urls are looked at, so a refused drop does no work.
    if (!bucket_.owned()) return false;
    auto found = DropImport::collect(urls);
    QList<Run> runs;
    // Two loose pictures and a folder give two runs: the pictures with the page's album, then the
    // folder's items with the group's own.
    if (!found.loose.isEmpty()) runs << Run{std::move(found.loose), album_};
    for (auto& group : found.groups) runs << Run{std::move(group.items), group.album};
    if (!runs.isEmpty()) start(std::move(runs), bucket_.id);
    // True means the drop was accepted, even if it held nothing to import.
    return true;
}

}  // namespace tb::app

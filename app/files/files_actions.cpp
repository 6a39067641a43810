// The files model's actions on files and buckets. Commands of one action
// go out one at a time; parameters are built before each co_await (g++ 12
// mishandles temporaries inside it).
#include <QCoreApplication>
#include <QJsonArray>

#include "core.hpp"
#include "export_folder.hpp"
#include "files_model.hpp"
#include "json.hpp"

namespace tb::app {
namespace {

using json::key;

QJsonArray id_list(const QStringList& ids) { return QJsonArray::fromStringList(ids); }

QStringList ids_of(const QList<VaultFile>& files) {
    QStringList out;
    for (const VaultFile& f : files) out << f.id;
    return out;
}

}  // namespace

// Sends a command and passes a failure to handle(), so callers need the result just to decide what
// comes next. It also gives false when the model is gone after the wait, whatever the reply was;
// callers test their own pointer before using members.
QCoro::Task<bool> FilesModel::reporting(QString method, QJsonObject params) {
    QPointer self(this);
    auto reply = co_await Core::call(std::move(method), std::move(params));
    if (!self) co_return false;
    if (!reply) handle(reply.error());
    co_return reply.has_value();
}

// The file list is reloaded after a failure too, but the banner appears just for a move that
// worked. files stays in the coroutine, so the name and the count are still there after both
// waits.
QCoro::Task<bool> FilesModel::trash(QList<VaultFile> files, QString bucket) {
    QPointer self(this);
    const QStringList ids = ids_of(files);
    QString method = QStringLiteral("trash_files");
    QJsonObject params{{key("bucket"), bucket}, {key("files"), id_list(ids)}};
    const bool moved = co_await reporting(std::move(method), std::move(params));
    if (!self) co_return moved;
    co_await loadFiles(bucket);
    if (!self || !moved) co_return moved;
    // U+201C and U+201D around the name.
    const QString text = files.size() == 1 ? tr("Moved \u201c%1\u201d to the trash").arg(files.front().name)
                                           : tr("Moved %n items to the trash", nullptr, int(files.size()));
    // The banner carries the bucket and the ids, which is all undo() needs to call restore().
    show(text, FileUndo{bucket, ids});
    co_return moved;
}

// The banner is taken by value, so clearing the model's own leaves this one intact. Clearing comes
// first, so it is gone while the restore runs.
QCoro::Task<> FilesModel::undo(FileBanner banner) {
    setBanner(std::nullopt);
    if (!banner.undo) co_return;
    co_await restore(banner.undo->ids, banner.undo->bucket);
}

// The common tail of restore, delete, empty and rename. It reloads whether or not the command
// succeeded, so the list is asked for again even after an error.
QCoro::Task<> FilesModel::reportingThenReload(QString method, QJsonObject params, QString bucket) {
    QPointer self(this);
    co_await reporting(std::move(method), std::move(params));
    if (self) co_await loadFiles(bucket);
}

QCoro::Task<> FilesModel::restore(QStringList ids, QString bucket) {
    QJsonObject params{{key("bucket"), bucket}, {key("files"), id_list(ids)}};
    QString method = QStringLiteral("restore_files");
    co_await reportingThenReload(std::move(method), std::move(params), bucket);
}

QCoro::Task<> FilesModel::deleteForever(QStringList ids, QString bucket) {
    QJsonObject params{{key("bucket"), bucket}, {key("files"), id_list(ids)}};
    QString method = QStringLiteral("delete_files");
    co_await reportingThenReload(std::move(method), std::move(params), bucket);
}

QCoro::Task<> FilesModel::emptyTrash(QString bucket) {
    QJsonObject params{{key("bucket"), bucket}};
    QString method = QStringLiteral("empty_trash");
    co_await reportingThenReload(std::move(method), std::move(params), bucket);
}

// The name is sent as given; FileActions has already trimmed it and stopped blank ones.
QCoro::Task<> FilesModel::rename(VaultFile file, QString bucket, QString name) {
    QJsonObject params{{key("bucket"), bucket}, {key("file"), file.id}, {key("name"), name}};
    QString method = QStringLiteral("rename_file");
    co_await reportingThenReload(std::move(method), std::move(params), bucket);
}

// Sends one command per file and stops at the first failure, with no rollback: if the second of
// three files fails, the first keeps its new album and the third is not sent.
QCoro::Task<> FilesModel::setAlbum(QList<VaultFile> files, QString bucket, std::optional<QString> album) {
    QPointer self(this);
    for (const VaultFile& f : files) {
        QString method = QStringLiteral("set_album");
        QJsonObject params{{key("bucket"), bucket}, {key("file"), f.id}};
        // nullopt and an empty string both leave the key out.
        if (album && !album->isEmpty()) params.insert(key("album"), *album);
        const bool set = co_await reporting(std::move(method), std::move(params));
        // This test must come before the next one: reporting() gives false for a vanished model
        // too, and the break would then lead to loadFiles on it.
        if (!self) co_return;
        // break and not return, so the reload still shows the files already changed.
        if (!set) break;
    }
    co_await loadFiles(bucket);
}

// Errors go back to the caller instead of handle(), and DecryptedCopy reports them itself. Nothing
// of the model is used after the wait, so no QPointer is needed.
QCoro::Task<Expected<QUrl>> FilesModel::exportCopy(VaultFile file, QString bucket) {
    auto dest = exports::newCopy(file.name);
    // Without a destination no command is sent.
    if (!dest) co_return std::unexpected(dest.error());
    QString method = QStringLiteral("export_file");
    QJsonObject params{{key("bucket"), bucket}, {key("file"), file.id}, {key("dest"), *dest}};
    auto reply = co_await Core::call(std::move(method), std::move(params));
    if (!reply) co_return std::unexpected(reply.error());
    co_return QUrl::fromLocalFile(*dest);
}

QCoro::Task<> FilesModel::remove(FileBucket bucket, bool deleteData) {
    QPointer self(this);
    QString method = QStringLiteral("remove_bucket");
    QJsonObject params{{key("bucket"), bucket.id}, {key("delete_data"), deleteData}};
    const bool removed = co_await reporting(std::move(method), std::move(params));
    if (!self || !removed) co_return;
    // The bucket's files are dropped from a copy that setFiles() then takes over, ahead of
    // loadBuckets(), so they go without waiting for that reload.
    Files next = files_;
    next.remove(bucket.id);
    setFiles(std::move(next));
    co_await loadBuckets();
}

// The caller gets the error to show, so handle() is not involved. Once the command has succeeded
// the result is success, even if the model is gone and the bucket reload is left out.
QCoro::Task<Expected<void>> FilesModel::migrate(FileBucket bucket, QString kind, std::optional<QJsonObject> s3) {
    QPointer self(this);
    QString method = QStringLiteral("migrate_bucket");
    QJsonObject params{{key("bucket"), bucket.id}, {key("kind"), kind}};
    if (s3) params.insert(key("s3"), *s3);
    auto reply = co_await Core::call(std::move(method), std::move(params));
    if (!reply) co_return std::unexpected(reply.error());
    if (self) co_await loadBuckets();
    co_return Expected<void>{};
}

// Two layers come back: the outer one holds an error when the command failed, the inner one
// whatever FileBucket::from made of the reply.
QCoro::Task<Expected<std::optional<FileBucket>>> FilesModel::create(QString name, QString kind,
                                                                    std::optional<QJsonObject> s3) {
    QPointer self(this);
    QString method = QStringLiteral("create_bucket");
    QJsonObject params{{key("name"), name}, {key("kind"), kind}};
    if (s3) params.insert(key("s3"), *s3);
    auto reply = co_await Core::call(std::move(method), std::move(params));
    if (!reply) co_return std::unexpected(reply.error());
    // The reply is read before the reload, so the result does not depend on loadBuckets().
    std::optional<FileBucket> made = FileBucket::from(reply->toObject());
    if (self) co_await loadBuckets();
    co_return made;
}

// Returns two counts, first the good files and then the failed ones. A reply with "ok" 12 and a
// "failed" array of two entries gives {12, 2}; a missing "ok" or a "failed" that is no array
// counts as 0.
QCoro::Task<Expected<std::pair<qint64, qint64>>> FilesModel::verify(FileBucket bucket) {
    QString method = QStringLiteral("verify_bucket");
    QJsonObject params{{key("bucket"), bucket.id}};
    auto reply = co_await Core::call(std::move(method), std::move(params));
    if (!reply) co_return std::unexpected(reply.error());
    const QJsonObject o = reply->toObject();
    const qint64 ok = json::number(o, key("ok")).value_or(0);
    const QJsonValue failed = o.value(key("failed"));
    co_return std::pair<qint64, qint64>{ok, failed.isArray() ? qint64(failed.toArray().size()) : 0};
}

}  // namespace tb::app

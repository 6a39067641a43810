// The files model: the user's buckets, the listed files of each bucket,
// the progress of running imports and the banner over a bucket page, with
// the operations that list, import and change them through the core.
// Main thread only; every stored property notifies only a change.
// Failures of listings and reporting operations go to the application
// model's error, worded by Account::explain.
#pragma once

#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <optional>
#include <utility>

#include "app_error.hpp"
#include "app_parts.hpp"
#include "file_records.hpp"
#include "shared.hpp"

namespace tb::app {

class AppModel;
class Clock;
struct ImportItem;

// The import running into a bucket: item done of total is being
// encrypted (counting from 1).
struct ImportProgress {
    int done = 0;
    int total = 0;
    bool operator==(const ImportProgress&) const = default;
};

// A bucket's trash: how many days deleted files are kept, and the files,
// most recently trashed first.
struct FileTrash {
    qint64 days = 30;
    QList<VaultFile> files;
    bool operator==(const FileTrash&) const = default;
};

class FilesModel : public QObject, public Shared<FilesModel>, public BucketShelf {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QVariantList buckets READ bucketList NOTIFY bucketsChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
    Q_PROPERTY(QVariantMap files READ fileMap NOTIFY filesChanged)
    Q_PROPERTY(QVariantMap importing READ importingMap NOTIFY importingChanged)
    Q_PROPERTY(QVariant banner READ bannerValue NOTIFY bannerChanged)

public:
    using Files = QHash<QString, QList<VaultFile>>;
    using Importing = QHash<QString, ImportProgress>;

    static constexpr std::chrono::seconds banner_time{4};
    static constexpr std::chrono::seconds undo_banner_time{6};
    static constexpr qint64 default_keep_days = 30;

    explicit FilesModel(QObject* parent) : QObject(parent) {}
    // The QML singleton's factory; create() below would hide it.
    using Shared<FilesModel>::create;

    // The application model that shows errors and the clock banners wait
    // on; unbound, the shared model and the system clock. A bound model
    // that is gone shows nothing.
    void bind(AppModel* model, Clock* clock);

    const QList<FileBucket>& buckets() const { return buckets_; }
    const Files& files() const { return files_; }
    bool loaded() const { return loaded_; }
    const Importing& importing() const { return importing_; }
    const std::optional<FileBanner>& banner() const { return banner_; }
    // The buckets the sidebar and the lookups use: buckets, in order.
    const QList<FileBucket>& shown() const { return buckets_; }
    // The bound clock, else the system's: banners wait on it, and the
    // trash page counts days left by it.
    Clock& clock() const;

    QVariantList bucketList() const;
    QVariantMap fileMap() const;
    QVariantMap importingMap() const;
    QVariant bannerValue() const;

    void setBuckets(QList<FileBucket> buckets);
    void setFiles(Files files);
    void setLoaded(bool loaded);
    void setImporting(Importing importing);
    // Equal banners share an id: a new banner with the same text notifies.
    void setBanner(std::optional<FileBanner> banner);

    // ---- listing, banner, import (files_model.cpp) ----

    // "list_buckets"; loaded turns true whether it worked or not.
    QCoro::Task<> loadBuckets() override;
    // "list_files", newest first, equal dates in the reply's order. A
    // failure keeps the list shown, or gives a bucket without one an empty
    // list.
    QCoro::Task<> loadFiles(QString bucket);
    // "list_trash"; none when it failed. Not kept in the model.
    QCoro::Task<std::optional<FileTrash>> loadTrash(QString bucket);
    // The first shown bucket with that id.
    std::optional<FileBucket> bucket(const QString& id) const;
    std::optional<QString> bucketName(const QString& id) const override;
    // No buckets, no files, nothing loaded.
    void forgetBuckets() override;
    // The albums of the bucket's listed files, each once, in the order
    // file browsers use (case-insensitive, digit runs by value).
    QStringList albums(const QString& bucket) const;
    // Shows a banner, gone after 6 s with undo, else 4 s, unless another
    // replaced it meanwhile.
    void show(QString text, std::optional<FileUndo> undo = std::nullopt);
    // Shows the explained error in the application's alert.
    void handle(const AppError& error);
    // Imports the items one by one, then reloads the bucket and reports.
    QCoro::Task<> importFiles(QList<ImportItem> items, QString bucket, std::optional<QString> album);

    // ---- file and bucket actions (files_actions.cpp) ----
    // Reporting ones show a failure through handle and reload anyway;
    // those returning Expected hand it to the caller and reload nothing.

    // True when the core took the files; then a banner offers undo.
    QCoro::Task<bool> trash(QList<VaultFile> files, QString bucket);
    // Hides the banner at once, then restores its files, if any.
    QCoro::Task<> undo(FileBanner banner);
    QCoro::Task<> restore(QStringList ids, QString bucket);
    QCoro::Task<> deleteForever(QStringList ids, QString bucket);
    QCoro::Task<> emptyTrash(QString bucket);
    QCoro::Task<> rename(VaultFile file, QString bucket, QString name);
    // One "set_album" per file, in order, stopping at the first failure.
    QCoro::Task<> setAlbum(QList<VaultFile> files, QString bucket, std::optional<QString> album);
    // A decrypted copy alone in a new private folder.
    QCoro::Task<Expected<QUrl>> exportCopy(VaultFile file, QString bucket);
    // On success drops the bucket's files and lists the buckets again.
    QCoro::Task<> remove(FileBucket bucket, bool deleteData);
    QCoro::Task<Expected<void>> migrate(FileBucket bucket, QString kind, std::optional<QJsonObject> s3);
    // The new bucket as the core described it, if readable.
    QCoro::Task<Expected<std::optional<FileBucket>>> create(QString name, QString kind, std::optional<QJsonObject> s3);
    // (files intact, files that failed).
    QCoro::Task<Expected<std::pair<qint64, qint64>>> verify(FileBucket bucket);

signals:
    void bucketsChanged();
    void filesChanged();
    void loadedChanged();
    void importingChanged();
    void bannerChanged();

private:
    AppModel* model() const;
    QString explain(const AppError& error) const;
    QCoro::Task<> expireBanner(QUuid id, std::chrono::milliseconds after, Clock& clock);
    // One command whose failure goes to handle; true when it worked.
    QCoro::Task<bool> reporting(QString method, QJsonObject params);
    // The same, then the bucket's files listed again either way.
    QCoro::Task<> reportingThenReload(QString method, QJsonObject params, QString bucket);
    void setFilesOf(const QString& bucket, QList<VaultFile> files);
    void setImportingOf(const QString& bucket, std::optional<ImportProgress> progress);

    bool bound_ = false;
    QPointer<AppModel> model_;
    Clock* clock_ = nullptr;
    QList<FileBucket> buckets_;
    Files files_;
    bool loaded_ = false;
    Importing importing_;
    std::optional<FileBanner> banner_;
};

}  // namespace tb::app

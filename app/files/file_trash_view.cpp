/*
 * Keeps the state of a bucket's trash page and reloads it after each action. Showing the page,
 * changing the bucket while shown, or completing the QML component leads through appear() to
 * loadFor(), which fills trash_ and days_ from the files model. The row and dialog actions run as
 * coroutines that await the model and then call load(). Replies are checked against the page's
 * life, the cancel token and bucket_ before they touch that state.
 */
#include "file_trash_view.hpp"

#include <QPointer>

#include "dates.hpp"
#include "files_model.hpp"

namespace tb::app {

FileTrashViewModel::FileTrashViewModel(QObject* parent) : QObject(parent) {}

void FileTrashViewModel::setBucket(const QString& bucket) {
    if (bucket == bucket_) return;
    bucket_ = bucket;
    emit bucketChanged();
    if (shown_) appear();
}

// trash_ survives hiding, so a page shown again lists the earlier rows until the new reply is in.
void FileTrashViewModel::setShown(bool shown) {
    if (shown == shown_) return;
    shown_ = shown;
    emit shownChanged();
    if (shown_) appear();
    else task_.cancel();
}

void FileTrashViewModel::componentComplete() {
    complete_ = true;
    if (shown_) appear();
}

void FileTrashViewModel::appear() {
    // QML sets complete_ to false in classBegin, so setters running before componentComplete load
    // nothing, whatever their order. An object made in C++ starts with true and loads as soon as
    // it is shown.
    if (!complete_) return;
    task_.start(bucket_, [this](CancelToken cancel) { return loadFor(bucket_, cancel); });
}

// A missing trash_ means no load has finished yet; an empty list is a finished answer. canEmpty()
// follows from this too.
FileTrashViewModel::State FileTrashViewModel::state() const {
    if (!trash_) return State::Loading;
    return trash_->isEmpty() ? State::Empty : State::Listing;
}

QString FileTrashViewModel::line(qint64 size, qint64 daysLeft) {
    // U+00B7 between the size and the days.
    return tr("%1 \u00b7 %2 day(s) left").arg(ByteCount::format(size)).arg(daysLeft);
}

QVariantList FileTrashViewModel::rows() const {
    QVariantList out;
    if (!trash_) return out;
    // The days left are counted with the model's clock and the period of the last reply.
    const Clock& clock = FilesModel::shared().clock();
    for (const VaultFile& f : *trash_)
        out.append(QVariantMap{{QStringLiteral("file"), QVariant::fromValue(f)},
                               {QStringLiteral("id"), f.id},
                               {QStringLiteral("name"), f.name},
                               {QStringLiteral("line"), line(f.size, f.daysLeft(days_, clock))}});
    return out;
}

QString FileTrashViewModel::footer() const {
    return tr("Deleted files stay here for %1 days, then are removed from every device.").arg(days_);
}

QString FileTrashViewModel::placeholder() const {
    return tr("Files you delete wait here for %1 days before they are gone for good.").arg(days_);
}

QString FileTrashViewModel::emptyMessage() const {
    const qint64 count = trash_ ? trash_->size() : 0;
    return tr("All %1 file(s) are removed from every device. This can't be undone.").arg(count);
}

void FileTrashViewModel::setConfirmEmpty(bool on) {
    if (on == confirmEmpty_) return;
    confirmEmpty_ = on;
    emit confirmEmptyChanged();
}

QVariant FileTrashViewModel::foreverValue() const { return forever_ ? QVariant::fromValue(*forever_) : QVariant(); }

void FileTrashViewModel::setForeverValue(const QVariant& file) {
    std::optional<VaultFile> next;
    // Anything but an exact VaultFile, such as undefined from QML, clears the choice.
    if (file.metaType() == QMetaType::fromType<VaultFile>()) next = file.value<VaultFile>();
    if (next == forever_) return;
    forever_ = std::move(next);
    emit foreverChanged();
}

QString FileTrashViewModel::foreverTitle() const {
    // U+201C and U+201D around the name.
    return tr("Delete \u201c%1\u201d forever?").arg(forever_ ? forever_->name : QString());
}

QCoro::Task<> FileTrashViewModel::load() {
    // Named: g++ 12 destroys temporaries of a co_await twice.
    QString bucket = bucket_;
    co_await loadFor(std::move(bucket), CancelToken{});
}

// The bucket is kept as a value through the wait, since bucket_ may change meanwhile; the
// comparison afterwards needs the one that was asked for.
QCoro::Task<> FileTrashViewModel::loadFor(QString bucket, CancelToken cancel) {
    QPointer self(this);
    QString asked = bucket;
    auto trash = co_await FilesModel::shared().loadTrash(std::move(asked));
    // A reply for a bucket no longer shown is not this page's trash.
    if (!self || cancel.cancelled() || bucket != bucket_) co_return;
    if (!trash) {
        // A failed first load has to set an empty list, or the page would stay in Loading. With a
        // trash already there, a failure changes nothing.
        if (!trash_) {
            trash_ = QList<VaultFile>{};
            emit trashChanged();
            emit rowsChanged();
        }
        co_return;
    }
    // days_ is set before rowsChanged goes out, because rows() computes each line from it.
    if (trash->days != days_) {
        days_ = trash->days;
        emit daysChanged();
    }
    trash_ = std::move(trash->files);
    emit trashChanged();
    emit rowsChanged();
}

void FileTrashViewModel::restore(const VaultFile& file) {
    spawn(this, [this, file] { restore(QList<VaultFile>{file}); });
}

// The model's restore reloads the bucket's file list, not the trash, so the page fetches its own
// list again through load().
QCoro::Task<> FileTrashViewModel::restore(QList<VaultFile> files) {
    QPointer self(this);
    QStringList ids;
    for (const VaultFile& f : files) ids << f.id;
    FilesModel& model = FilesModel::shared();
    QString bucket = bucket_;
    co_await model.restore(std::move(ids), std::move(bucket));
    const QString text = files.size() == 1 ? tr("Restored \u201c%1\u201d").arg(files.front().name)
                                           : tr("Restored %n items", nullptr, int(files.size()));
    model.show(text);
    if (self) co_await load();
}

void FileTrashViewModel::deleteForever() {
    if (!forever_) return;
    // The id and the bucket are copied now, so clearing foreverFile or switching buckets later
    // does not change what is deleted.
    spawn(this, [this, id = forever_->id, bucket = bucket_] { deleteAndReload(QStringList{id}, bucket); });
}

void FileTrashViewModel::emptyTrash() {
    spawn(this, [this, bucket = bucket_] { deleteAndReload(std::nullopt, bucket); });
}

// nullopt and an empty list differ: the first empties the whole trash, the second still goes to
// deleteForever with no ids. The reload follows failures as well, since neither call returns a
// result.
QCoro::Task<> FileTrashViewModel::deleteAndReload(std::optional<QStringList> ids, QString bucket) {
    QPointer self(this);
    if (ids) co_await FilesModel::shared().deleteForever(std::move(*ids), std::move(bucket));
    else co_await FilesModel::shared().emptyTrash(std::move(bucket));
    if (self) co_await load();
}

}  // namespace tb::app

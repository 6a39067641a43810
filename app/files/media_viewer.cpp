/*
 * Works out what the viewer shows from three pieces of state: the list it was given, the ids
 * trashed since, and an index. The index counts positions in the list left after removals, not in
 * the given one, so shown() is rebuilt on each read, and file() and the texts derive from it. A
 * change to the list, the removals or the index also emits fileChanged, because it can put another
 * file under the index.
 */
#include "media_viewer.hpp"

#include <QPointer>
#include <algorithm>

#include "dates.hpp"
#include "files_model.hpp"
#include "tasks.hpp"

namespace tb::app {

MediaViewer::MediaViewer(QObject* parent) : QObject(parent) {}

void MediaViewer::setBucket(const FileBucket& bucket) {
    if (bucket_ == bucket) return;
    bucket_ = bucket;
    emit bucketChanged();
}

void MediaViewer::setList(QList<VaultFile> list) {
    if (list_ == list) return;
    list_ = std::move(list);
    emit listChanged();
    emit shownChanged();
    emit fileChanged();
}

QVariantList MediaViewer::listValue() const {
    QVariantList out;
    for (const auto& f : list_) out.append(QVariant::fromValue(f));
    return out;
}

void MediaViewer::setListValue(const QVariantList& list) {
    QList<VaultFile> files;
    for (const auto& v : list) {
        // Values that cannot become a VaultFile are dropped, so the files after them move up a
        // position.
        if (v.canConvert<VaultFile>()) files.append(v.value<VaultFile>());
    }
    setList(std::move(files));
}

void MediaViewer::setIndex(int index) {
    if (index_ == index) return;
    index_ = index;
    emit indexChanged();
    emit fileChanged();
}

void MediaViewer::setHasClose(bool on) {
    if (hasClose_ == on) return;
    hasClose_ = on;
    emit hasCloseChanged();
}

QList<VaultFile> MediaViewer::shown() const {
    QList<VaultFile> out;
    for (const auto& f : list_) {
        if (!removed_.contains(f.id)) out.append(f);
    }
    return out;
}

QVariantList MediaViewer::shownValue() const {
    QVariantList out;
    for (const auto& f : shown()) out.append(QVariant::fromValue(f));
    return out;
}

std::optional<VaultFile> MediaViewer::file() const {
    const auto files = shown();
    if (index_ < 0 || index_ >= files.size()) return std::nullopt;
    return files[index_];
}

QVariant MediaViewer::fileValue() const {
    const auto f = file();
    return f ? QVariant::fromValue(*f) : QVariant();
}

QString MediaViewer::fileId() const {
    const auto f = file();
    return f ? f->id : QString();
}

QString MediaViewer::name() const {
    const auto f = file();
    return f ? f->name : QString();
}

QString MediaViewer::dateText() const {
    const auto f = file();
    return f ? DateStyles::abbreviatedDateTime(f->date()) : QString();
}

void MediaViewer::go(int step) {
    const int last = int(shown().size()) - 1;
    // With three files and index 2, a step of +1 gives min(2, 3) = 2, so nothing is emitted.
    const int next = std::min(last, std::max(0, index_ + step));
    if (next != index_) setIndex(next);
}

void MediaViewer::trash() {
    spawn(this, [this] { return trashCurrent(); });
}

QCoro::Task<> MediaViewer::trashCurrent() {
    const auto current = file();
    if (!current) co_return;
    // The viewer can be destroyed during the wait below; self is null then, and no member may be
    // touched.
    QPointer<MediaViewer> self(this);
    QList<VaultFile> files;
    files.append(*current);
    QString bucket = bucket_.id;
    const bool trashed = co_await FilesModel::shared().trash(std::move(files), std::move(bucket));
    if (!self || !trashed) co_return;
    // The id outlives list_: a later list that still holds the file keeps it hidden.
    removed_.append(current->id);
    const int remaining = int(shown().size());
    emit shownChanged();
    if (remaining > 0) {
        // With A, B, C at index 1, trashing B leaves the index on C; trashing C next gives min(1,
        // 0) = 0, which is A.
        index_ = std::min(index_, remaining - 1);
        emit indexChanged();
        emit fileChanged();
    } else {
        emit fileChanged();
        close();
    }
}

void MediaViewer::close() {
    if (hasClose_) emit closeRequested();
    else emit dismissRequested();
}

}  // namespace tb::app

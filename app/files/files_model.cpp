/*
 * Fetches buckets, file lists and trash from the core, runs imports and times the banner, and
 * hands the stored state to QML as variants. The plain setters go through assign, and the
 * per-bucket ones copy the whole hash, change one entry and pass it on to them. Coroutines hold a
 * QPointer to the model and check it after waiting, before touching members, since the model can
 * be destroyed meanwhile. Failures go through handle, except when only some items of an import
 * fail, which a banner tells.
 */
#include "files_model.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <algorithm>

#include "account.hpp"
#include "app_model.hpp"
#include "clock.hpp"
#include "core.hpp"
#include "file_importer.hpp"
#include "json.hpp"
#include "notify.hpp"
#include "tasks.hpp"
#include "text.hpp"
#include "variants.hpp"

namespace tb::app {
namespace {

using json::key;

// The files of a reply's array, in its order; an array with anything but
// objects reads as empty.
QList<VaultFile> files_of(const QJsonValue& reply) {
    QList<VaultFile> out;
    // An object that VaultFile::from can't read is skipped, not fatal: three objects with one
    // unreadable give two files.
    for (const QJsonObject& o : json::objects(reply))
        if (auto f = VaultFile::from(o)) out.append(std::move(*f));
    return out;
}

}  // namespace

void FilesModel::bind(AppModel* model, Clock* clock) {
    // Remembered apart from model_, because that QPointer turns null when the model is destroyed,
    // and model() must not then fall back to the shared one. Binding two nulls returns to the
    // defaults; binding a clock alone leaves no model to show errors.
    bound_ = model || clock;
    model_ = model;
    clock_ = clock;
}

// A bound clock is held as a bare pointer, so it must outlive its use here, pending banner timers
// included.
Clock& FilesModel::clock() const { return clock_ ? *clock_ : Clock::system(); }

QVariantList FilesModel::bucketList() const { return variants(buckets_); }

QVariantMap FilesModel::fileMap() const {
    QVariantMap out;
    for (auto it = files_.begin(); it != files_.end(); ++it) out.insert(it.key(), variants(it.value()));
    return out;
}

QVariantMap FilesModel::importingMap() const {
    QVariantMap out;
    for (auto it = importing_.begin(); it != importing_.end(); ++it)
        out.insert(it.key(), QVariantMap{{QStringLiteral("done"), it->done}, {QStringLiteral("total"), it->total}});
    return out;
}

QVariant FilesModel::bannerValue() const { return banner_ ? QVariant::fromValue(*banner_) : QVariant(); }

void FilesModel::setBuckets(QList<FileBucket> buckets) {
    assign(buckets_, std::move(buckets), this, &FilesModel::bucketsChanged);
}
void FilesModel::setFiles(Files files) { assign(files_, std::move(files), this, &FilesModel::filesChanged); }
void FilesModel::setLoaded(bool loaded) { assign(loaded_, loaded, this, &FilesModel::loadedChanged); }
void FilesModel::setImporting(Importing importing) {
    assign(importing_, std::move(importing), this, &FilesModel::importingChanged);
}
void FilesModel::setBanner(std::optional<FileBanner> banner) {
    assign(banner_, std::move(banner), this, &FilesModel::bannerChanged);
}

void FilesModel::setFilesOf(const QString& bucket, QList<VaultFile> files) {
    // Edits a copy so that assign still has the old value to compare with; a change made in files_
    // itself would go unnoticed and unannounced.
    Files next = files_;
    next.insert(bucket, std::move(files));
    setFiles(std::move(next));
}

void FilesModel::setImportingOf(const QString& bucket, std::optional<ImportProgress> progress) {
    Importing next = importing_;
    // A bucket with no import running has no entry at all, rather than one reading 0 of 0.
    if (progress) next.insert(bucket, *progress);
    else next.remove(bucket);
    setImporting(std::move(next));
}

QCoro::Task<> FilesModel::loadBuckets() {
    QPointer self(this);
    QString method = QStringLiteral("list_buckets");
    auto reply = co_await Core::call(std::move(method));
    if (!self) co_return;
    if (reply) {
        QList<FileBucket> buckets;
        for (const QJsonObject& o : json::objects(*reply))
            if (auto b = FileBucket::from(o)) buckets.append(std::move(*b));
        setBuckets(std::move(buckets));
    }
    // Set after the buckets, so whoever reacts to loadedChanged already finds the new list. On
    // failure the earlier list stays, and the error is reported last.
    setLoaded(true);
    if (!reply) handle(reply.error());
}

QCoro::Task<> FilesModel::loadFiles(QString bucket) {
    QPointer self(this);
    QString method = QStringLiteral("list_files");
    QJsonObject params{{key("bucket"), bucket}};
    auto reply = co_await Core::call(std::move(method), std::move(params));
    if (!self) co_return;
    if (!reply) {
        // Views waiting for a first list stop waiting.
        if (!files_.contains(bucket)) setFilesOf(bucket, {});
        handle(reply.error());
        co_return;
    }
    QList<VaultFile> files = files_of(*reply);
    std::stable_sort(files.begin(), files.end(), [](const VaultFile& a, const VaultFile& b) { return a.date() > b.date(); });
    setFilesOf(bucket, std::move(files));
}

QCoro::Task<std::optional<FileTrash>> FilesModel::loadTrash(QString bucket) {
    QPointer self(this);
    QString method = QStringLiteral("list_trash");
    QJsonObject params{{key("bucket"), bucket}};
    auto reply = co_await Core::call(std::move(method), std::move(params));
    if (!self) co_return std::nullopt;
    if (!reply) {
        handle(reply.error());
        co_return std::nullopt;
    }
    // A reply that is not an object becomes an empty one, which gives the default 30 days and no
    // files.
    const QJsonObject o = reply->toObject();
    FileTrash trash;
    trash.days = json::number(o, key("days")).value_or(default_keep_days);
    trash.files = files_of(o.value(key("files")));
    // A file without a trashing time counts as distantPast, so it sorts behind those with later
    // times.
    auto trashed = [](const VaultFile& f) { return f.trashedAt.value_or(VaultFile::distantPast()); };
    std::stable_sort(trash.files.begin(), trash.files.end(),
                     [&](const VaultFile& a, const VaultFile& b) { return trashed(a) > trashed(b); });
    co_return trash;
}

std::optional<FileBucket> FilesModel::bucket(const QString& id) const {
    for (const FileBucket& b : shown())
        if (b.id == id) return b;
    return std::nullopt;
}

std::optional<QString> FilesModel::bucketName(const QString& id) const {
    auto found = bucket(id);
    if (!found) return std::nullopt;
    return found->name;
}

void FilesModel::forgetBuckets() {
    // The banner and the progress of running imports are left as they are.
    setBuckets({});
    setFiles({});
    setLoaded(false);
}

QStringList FilesModel::albums(const QString& bucket) const {
    QStringList names;
    // Only tells whether a name was already met; the order comes from the sort below. Files in
    // albums B, A, B and none give A, B, and a bucket never listed gives an empty list.
    QSet<QString> seen;
    // Albums are read in NFC, so equal texts are canonically equivalent
    // names.
    for (const VaultFile& f : files_.value(bucket))
        if (f.album && !seen.contains(*f.album)) {
            seen.insert(*f.album);
            names.append(*f.album);
        }
    text::sortNaturally(names);
    return names;
}

void FilesModel::show(QString text, std::optional<FileUndo> undo) {
    FileBanner banner;
    banner.text = std::move(text);
    banner.undo = std::move(undo);
    // The id and the delay are read before the banner is moved into setBanner, as its undo can't
    // be relied on afterwards.
    const QUuid id = banner.id;
    const std::chrono::milliseconds after = banner.undo ? undo_banner_time : banner_time;
    setBanner(std::move(banner));
    // Each banner's own timer, on the clock of the moment it showed; a later
    // banner never cancels it, and the id makes it harmless.
    Clock& timing = clock();
    spawn(this, [this, id, after, &timing] { expireBanner(id, after, timing); });
}

QCoro::Task<> FilesModel::expireBanner(QUuid id, std::chrono::milliseconds after, Clock& clock) {
    QPointer self(this);
    co_await clock.sleep(after);
    if (!self) co_return;
    // A banner without undo shown at 0 s and replaced at 3 s by one with undo: the first timer
    // ends at 4 s, finds another id and does nothing; the second clears its own at 9 s.
    if (banner_ && banner_->id == id) setBanner(std::nullopt);
}

AppModel* FilesModel::model() const { return bound_ ? model_.data() : &AppModel::shared(); }

QString FilesModel::explain(const AppError& error) const {
    AppModel* shown_by = model();
    // The wording works without a model too, since importFiles puts it in a banner as well as in
    // the alert.
    return shown_by ? shown_by->accountModel().explain(error) : Account::explain(error, nullptr);
}

void FilesModel::handle(const AppError& error) {
    if (AppModel* shown_by = model()) shown_by->setError(explain(error));
}

QCoro::Task<> FilesModel::importFiles(QList<ImportItem> items, QString bucket, std::optional<QString> album) {
    if (items.isEmpty()) co_return;
    QPointer self(this);
    const int total = int(items.size());
    int failures = 0;
    std::optional<AppError> last;
    for (int at = 0; at < total; ++at) {
        // Checked here and not straight after importOne, so a temporary item's folder is removed
        // even if the model went away during its import. Until this check the loop body touches
        // only locals.
        if (!self) co_return;
        setImportingOf(bucket, ImportProgress{at + 1, total});
        const ImportItem item = items[at];
        auto done = co_await FileImporter::importOne(item, bucket, album);
        if (!done) {
            // A failed item doesn't stop the ones after it; only the latest error is kept for the
            // report.
            ++failures;
            last = done.error();
        }
        // Access to a scoped item needs no ending on this system. A
        // temporary item is alone in its folder, which goes with it.
        if (item.temporary) QDir(QFileInfo(item.url.toLocalFile()).absolutePath()).removeRecursively();
    }
    if (!self) co_return;
    // Progress is cleared before the reload, and the report waits until after it, so the banner
    // appears once the listing has been tried.
    setImportingOf(bucket, std::nullopt);
    co_await loadFiles(bucket);
    if (!self) co_return;
    if (failures == 0) {
        show(tr("Encrypted %n item(s). The originals are still where they were.", nullptr, total));
    } else if (failures == total) {
        // An error is certain to be held here: total is at least 1, so failures equal to total
        // means at least one import failed.
        handle(*last);
    } else {
        // With 5 items and 2 failures this reads "2 of 5", followed by the explanation of the
        // second failure only.
        show(tr("%1 of %2 couldn't be added: %3").arg(failures).arg(total).arg(explain(*last)));
    }
}

}  // namespace tb::app

/*
 * Opens an owner's vaults and files through one grant and keeps them in memory for the window to
 * show. Two independent requests fill it: load() fetches vaults and items and reports with
 * loadChanged, loadFiles() fetches buckets and reports with filesChanged. Both build their result
 * aside and replace the members only on success, so a failed reload leaves the earlier lists in
 * place. Each coroutine holds a QPointer to the object and checks it after a wait, before it
 * touches a member. Selections, titles and QML lists are worked out from those members on request.
 */
#include "emergency_vault.hpp"

#include <QCollator>
#include <QCoroFuture>
#include <QFuture>
#include <QPointer>
#include <QPromise>
#include <QSet>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <memory>

#include "account.hpp"
#include "core.hpp"
#include "dates.hpp"
#include "json.hpp"
#include "save_dialog.hpp"
#include "tasks.hpp"
#include "thumbnails.hpp"

namespace tb::app {

// Mixes both fields that operator== compares, so equal targets hash alike; a field added to the
// struct belongs here if equal values could no longer be told by these two.
size_t qHash(const EmergencyTarget& t, size_t seed) {
    return qHashMulti(seed, t.id, t.who);
}

size_t qHash(const EmergencySection& s, size_t seed) {
    return qHashMulti(seed, int(s.kind), s.id);
}

namespace {

// Empty for a missing key as well as for a number, null or object, so callers test for emptiness
// only.
QString text_of(const QJsonObject& o, QLatin1String key) {
    const QJsonValue v = o.value(key);
    return v.isString() ? v.toString() : QString();
}

QString name_of(const Entry& e) {
    return text_of(e.raw(), QLatin1String("name"));
}

// The first grapheme of the name without surrounding spaces and tabs.
QString initial(const QString& name) {
    // The range [from, to) shrinks from both ends: "  bank" gives from 2 and to 6, so "bank" and
    // then "b". A name of blanks alone ends with from equal to to and has no initial.
    qsizetype from = 0, to = name.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (from < to && blank(name[from])) ++from;
    while (to > from && blank(name[to - 1])) --to;
    if (from == to) return {};
    const QString trimmed = name.mid(from, to - from);
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, trimmed);
    // A grapheme can span several QChars, such as a letter with a combining accent, so the
    // boundary decides the length rather than a fixed 1.
    const qsizetype end = graphemes.toNextBoundary();
    return trimmed.left(end > 0 ? end : 1);
}

bool starts_with_letter(const QString& grapheme) {
    if (grapheme.isEmpty()) return false;
    // Decoded to a full code point first, because a letter outside the basic plane takes two
    // QChars and neither half is a letter by itself.
    const char32_t first = grapheme.toUcs4().value(0);
    return QChar::isLetter(first);
}

// The chosen path once the dialog answered; none for Cancel.
QFuture<std::optional<QString>> ask_where(const QString& name, std::unique_ptr<SaveDialogs::Request>& request) {
    // The callback and the waiting coroutine both need the promise, and the callback may have to
    // be copied, which a QPromise cannot be; hence the shared pointer.
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    promise->start();
    QFuture<std::optional<QString>> answer = promise->future();
    SaveDialogs::Ask ask;
    ask.name = name;
    ask.newFolders = true;
    // The request goes into the caller's variable, so it lives as long as the caller keeps it, not
    // just until this function returns.
    request = SaveDialogs::current().show(std::move(ask), [promise](std::optional<QString> path) {
        promise->addResult(std::move(path));
        promise->finish();
    });
    return answer;
}

}  // namespace

// Compares each heading with the last group only, so the order of items is kept and unsorted input
// would repeat headings. "42 Club", "apple", "Avocado" become "#" with one item and "A" with two.
QList<EmergencyGroup> emergencyGroups(const QList<Entry>& items) {
    QList<EmergencyGroup> groups;
    for (const Entry& e : items) {
        const QString first = initial(name_of(e));
        const QString heading = starts_with_letter(first)
                                    ? first.toUpper()
                                    //: List group heading for items whose title does not start with a letter
                                    : EmergencyVault::tr("#");
        if (groups.isEmpty() || groups.last().title != heading) groups.append({heading, {}});
        groups.last().items.append(e);
    }
    return groups;
}

QString emergencyFileLine(const VaultFile& file) {
    QString line = ByteCount::format(file.size);
    if (file.album) line += QStringLiteral(" \u00b7 ") + *file.album;
    return line;
}

EmergencyVault::EmergencyVault(EmergencyTarget target, QObject* parent)
    : QObject(parent), target_(std::move(target)) {}

QHash<QString, EmergencyTarget>& EmergencyVault::targets() {
    // Built at the first call and shared by all callers, who change it through the returned
    // reference.
    static QHash<QString, EmergencyTarget> table;
    return table;
}

// Sets loaded on failure too, so loaded means "answered" and problem tells the two outcomes apart.
// The members are set before loadChanged because that one signal covers all the properties read
// from them.
QCoro::Task<> EmergencyVault::load() {
    QPointer self(this);
    QString method = QStringLiteral("emergency_open");
    QJsonObject params{{QStringLiteral("id"), target_.id}};
    auto reply = co_await Core::call(std::move(method), std::move(params));
    // The window may have closed during the call; the members are gone then.
    if (!self) co_return;
    if (!reply) {
        problem_ = Account::explain(reply.error(), nullptr);
        loaded_ = true;
        emit loadChanged();
        co_return;
    }
    read(reply->toObject());
    problem_ = std::nullopt;
    loaded_ = true;
    emit loadChanged();
}

// Works in two passes: first all vaults, then the entries, since an Entry is built against the
// table of vaults and an item may name a vault listed after its own.
void EmergencyVault::read(const QJsonObject& reply) {
    const QJsonValue owner = reply.value(QLatin1String("owner_email"));
    ownerEmail_ = owner.isString() ? std::optional(owner.toString()) : std::nullopt;
    const QJsonValue safety = reply.value(QLatin1String("safety_number"));
    // An empty safety number counts as none.
    safetyNumber_ = safety.isString() && !safety.toString().isEmpty() ? std::optional(safety.toString())
                                                                       : std::nullopt;

    QList<Vault> defaults, others;
    QList<QJsonObject> records;
    const QList<QJsonObject> listed = json::objects(reply.value(QLatin1String("vaults")));
    for (qsizetype i = 0; i < listed.size(); ++i) {
        const QJsonObject& v = listed[i];
        const QString name = text_of(v, QLatin1String("name"));
        QString id = text_of(v, QLatin1String("id"));
        // A vault without an id gets one from its position, so the third in the reply becomes
        // "emergency-vault-2". It holds only as long as the reply keeps its order.
        if (id.isEmpty()) id = QStringLiteral("emergency-vault-") + QString::number(i);
        const QList<QJsonObject> items = json::objects(v.value(QLatin1String("items")));
        const QJsonValue flag = v.value(QLatin1String("default"));
        // An explicit flag wins: a vault named "Personal" with default false is not the default.
        // The name, in any case, decides only when the flag is missing or not a boolean.
        const bool isDefault =
            flag.isBool() ? flag.toBool() : name.compare(QLatin1String("Personal"), Qt::CaseInsensitive) == 0;
        // The role is fixed to "read" whatever the reply says. The count is that of the items
        // listed, before duplicates are dropped below.
        Vault vault = Vault::from(QJsonObject{{QStringLiteral("id"), id},
                                              {QStringLiteral("name"), name},
                                              {QStringLiteral("default"), isDefault},
                                              {QStringLiteral("role"), QStringLiteral("read")},
                                              {QStringLiteral("count"), int(items.size())}});
        (isDefault ? defaults : others).append(vault);
        for (QJsonObject item : items) {
            const QJsonValue filed = item.value(QLatin1String("vault_id"));
            // An item without a usable vault_id takes the id and name of the vault it was listed
            // under, including a made-up id, so both carry the same one. An item that names its
            // vault keeps that.
            if (!filed.isString() || filed.toString().isEmpty()) {
                item.insert(QStringLiteral("vault_id"), id);
                item.insert(QStringLiteral("vault"), name);
            }
            const QJsonValue totp = item.value(QLatin1String("totp"));
            // Derived only if the reply does not say: "totp" of "" gives false, any other text
            // true.
            if (!item.contains(QLatin1String("has_totp")) && totp.isString())
                item.insert(QStringLiteral("has_totp"), !totp.toString().isEmpty());
            records.append(item);
        }
    }
    // Default vaults come first; within each part the reply's order stays.
    QList<Vault> vaults = defaults + others;
    VaultsByID byID;
    for (const Vault& v : vaults) byID.insert(v.id, v);

    QList<Entry> entries;
    QSet<QString> kept;
    for (const QJsonObject& item : records) {
        Entry e(item, byID);
        // An item listed in several vaults appears once, as its first record in the reply.
        if (kept.contains(e.id())) continue;
        kept.insert(e.id());
        entries.append(std::move(e));
    }
    QCollator collator;
    // Digits compare as numbers, so "Card 2" sorts before "Card 10". Ignoring case keeps "apple"
    // beside "Avocado", which emergencyGroups() needs for a single "A". Equal names stay in reply
    // order.
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        return collator.compare(name_of(a), name_of(b)) < 0;
    });
    vaults_ = std::move(vaults);
    entries_ = std::move(entries);
}

// Follows the pattern of load() but has its own problem and loaded fields, so items can show while
// files fail, or the reverse.
QCoro::Task<> EmergencyVault::loadFiles() {
    QPointer self(this);
    QString method = QStringLiteral("emergency_files");
    QJsonObject params{{QStringLiteral("id"), target_.id}};
    auto reply = co_await Core::call(std::move(method), std::move(params));
    if (!self) co_return;
    if (!reply) {
        filesProblem_ = Account::explain(reply.error(), nullptr);
        filesLoaded_ = true;
        emit filesChanged();
        co_return;
    }
    const QJsonObject o = reply->toObject();
    const QJsonValue ready = o.value(QLatin1String("ready"));
    // A reply that does not mention readiness counts as ready.
    filesReady_ = ready.isBool() ? ready.toBool() : true;
    QList<EmergencyBucket> buckets;
    for (const QJsonObject& b : json::objects(o.value(QLatin1String("buckets")))) {
        EmergencyBucket bucket;
        bucket.id = text_of(b, QLatin1String("id"));
        bucket.title = text_of(b, QLatin1String("name"));
        // The title falls back from the name to the creation date and then to plain "Files". The
        // date is the local one: 23:30 UTC is already the next day at UTC+2.
        if (bucket.title.isEmpty()) {
            const QJsonValue created = b.value(QLatin1String("created_at"));
            const auto when = created.isString() ? Dates::parse(created.toString()) : std::nullopt;
            bucket.title = when ? tr("Files from %1").arg(DateStyles::abbreviatedDate(when->toLocalTime().date()))
                                : tr("Files");
        }
        for (const QJsonObject& f : json::objects(b.value(QLatin1String("files"))))
            if (auto file = VaultFile::from(f); file && !file->trashedAt) bucket.files.append(std::move(*file));
        std::stable_sort(bucket.files.begin(), bucket.files.end(),
                         [](const VaultFile& a, const VaultFile& b) { return a.date() > b.date(); });
        buckets.append(std::move(bucket));
    }
    buckets_ = std::move(buckets);
    filesProblem_ = std::nullopt;
    filesLoaded_ = true;
    emit filesChanged();
}

QList<Entry> EmergencyVault::entries(const EmergencySection& in) const {
    switch (in.kind) {
    case EmergencySection::Kind::all:
        return entries_;
    case EmergencySection::Kind::vault: {
        QList<Entry> out;
        for (const Entry& e : entries_)
            if (e.isIn(in.id)) out.append(e);
        return out;
    }
    case EmergencySection::Kind::bucket:
        // A bucket holds files, not entries, so it gives an empty list.
        break;
    }
    return {};
}

// An id that matches nothing, such as a bucket's before loadFiles() has answered, gives an empty
// title.
QString EmergencyVault::title(const EmergencySection& of) const {
    switch (of.kind) {
    case EmergencySection::Kind::all:
        return tr("All Items");
    case EmergencySection::Kind::vault:
        for (const Vault& v : vaults_)
            if (v.id == of.id) return v.title();
        break;
    case EmergencySection::Kind::bucket:
        if (auto b = bucket(of.id)) return b->title;
        break;
    }
    return {};
}

// Returns a copy, which stays valid when loadFiles() replaces the list.
std::optional<EmergencyBucket> EmergencyVault::bucket(const QString& id) const {
    for (const EmergencyBucket& b : buckets_)
        if (b.id == id) return b;
    return std::nullopt;
}

std::optional<QImage> EmergencyVault::cachedThumbnail(const QString& bucket, const QString& file) const {
    // The key must be built exactly as in thumbnail(): bucket "b1" and file "f7" give "b1/f7".
    const auto found = thumbs_.constFind(bucket + u'/' + file);
    if (found == thumbs_.constEnd()) return std::nullopt;
    return *found;
}

// The arguments are taken by value because the coroutine outlives the caller's variables once it
// waits. Calls for the same file made before the first answer each ask the core.
QCoro::Task<std::optional<QImage>> EmergencyVault::thumbnail(QString bucket, VaultFile file) {
    if (!file.hasThumb) co_return std::nullopt;
    const QString key = bucket + u'/' + file.id;
    if (auto cached = thumbs_.constFind(key); cached != thumbs_.constEnd()) co_return *cached;
    QPointer self(this);
    QString method = QStringLiteral("emergency_thumbnail");
    QJsonObject params{{QStringLiteral("id"), target_.id},
                       {QStringLiteral("bucket"), bucket},
                       {QStringLiteral("file"), file.id}};
    auto reply = co_await Core::call(std::move(method), std::move(params));
    if (!self || !reply) co_return std::nullopt;
    const auto thumb = thumbnail_of(*reply);
    if (!thumb) co_return std::nullopt;
    QImage image = QImage::fromData(thumb->encoded);
    // Bytes that do not decode are not stored, so a later call tries again.
    if (image.isNull()) co_return std::nullopt;
    // Stored before the signal, so a handler that calls cachedThumbnail() finds the image.
    thumbs_.insert(key, image);
    emit thumbnailArrived(key);
    co_return image;
}

QString EmergencyVault::proposedName(const QString& name) {
    QString proposed = name;
    // A slash would read as a folder in the dialog: "2024/05 bill.pdf" becomes "2024-05 bill.pdf".
    proposed.replace(u'/', u'-');
    return proposed.isEmpty() ? QStringLiteral("file") : proposed;
}

// saving_ serves as the lock: it is set before the first wait and cleared at the end after
// success, failure or Cancel alike. A new early return after setSaving() must clear it too, or
// later saves would do nothing; only the returns for a destroyed object need not.
QCoro::Task<> EmergencyVault::save(VaultFile file, QString bucket) {
    if (saving_) co_return;
    QPointer self(this);
    setSaving(file.id);
    std::unique_ptr<SaveDialogs::Request> request;
    const std::optional<QString> dest = co_await ask_where(proposedName(file.name), request);
    if (!self) co_return;
    if (dest && !dest->isEmpty()) {
        QString method = QStringLiteral("emergency_file_export");
        QJsonObject params{{QStringLiteral("id"), target_.id},
                           {QStringLiteral("bucket"), bucket},
                           {QStringLiteral("file"), file.id},
                           {QStringLiteral("dest"), *dest}};
        auto reply = co_await Core::call(std::move(method), std::move(params));
        if (!self) co_return;
        if (!reply) {
            // A failed export shows in the same text as a failed listing; the buckets stay as they
            // are.
            filesProblem_ = Account::explain(reply.error(), nullptr);
            emit filesChanged();
        }
    }
    setSaving(std::nullopt);
}

void EmergencyVault::saveFile(const QString& bucket, const QString& fileID) {
    // The parameter hides the method of the same name, hence this->.
    const auto b = this->bucket(bucket);
    if (!b) return;
    for (const VaultFile& f : b->files)
        if (f.id == fileID) {
            // Captures copies of the file and bucket id, since b ends with this function. Unknown
            // ids never get here and are ignored.
            spawn(this, [this, f, bucket] { return save(f, bucket); });
            return;
        }
}

void EmergencyVault::setSaving(std::optional<QString> saving) {
    // No signal without a change.
    if (saving_ == saving) return;
    saving_ = std::move(saving);
    emit savingChanged();
}

QVariantList EmergencyVault::vaultList() const {
    QVariantList out;
    for (const Vault& v : vaults_) out << QVariant::fromValue(v);
    return out;
}

// Builds fresh maps at each read, so QML holds a snapshot until filesChanged makes it read again.
QVariantList EmergencyVault::bucketList() const {
    QVariantList out;
    for (const EmergencyBucket& b : buckets_) {
        QVariantList files;
        for (const VaultFile& f : b.files) files << QVariant::fromValue(f);
        out << QVariantMap{{QStringLiteral("id"), b.id}, {QStringLiteral("title"), b.title},
                           {QStringLiteral("files"), files}};
    }
    return out;
}

}  // namespace tb::app

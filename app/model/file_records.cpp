/*
 * Reads the records of the files feature from JSON objects and derives the texts and numbers shown
 * for them. Both from functions return none when an identifying text is missing and otherwise fill
 * each gap with a default, so one odd member does not lose the record. The derived values, such as
 * a file's date, length and remaining days, are computed from the stored fields on each call and
 * never cached. The hash functions cover the same fields that equality compares.
 */
#include "file_records.hpp"

#include <QCoreApplication>
#include <QHashFunctions>
#include <algorithm>
#include <cmath>

#include "clock.hpp"
#include "dates.hpp"
#include "json.hpp"
#include "text.hpp"

namespace tb::app {
namespace {

using json::key;

QString tr(const char* text) { return QCoreApplication::translate("FileBucket", text); }

QString text_or(const QJsonObject& o, const char* k, QString fallback) {
    return json::maybe_text(o, key(k)).value_or(std::move(fallback));
}

// A missing member and a text that Dates::parse rejects both end as none, so callers cannot tell
// them apart.
std::optional<QDateTime> date_of(const QJsonObject& o, const char* k) {
    auto t = json::maybe_text(o, key(k));
    return t ? Dates::parse(*t) : std::nullopt;
}

// An optional feeds a presence flag first, then its value.
template <class T>
size_t hash_optional(const std::optional<T>& v, size_t seed) {
    seed = qHashMulti(seed, v.has_value());
    return v ? qHashMulti(seed, *v) : seed;
}

}  // namespace

std::optional<VaultFile> VaultFile::from(const QJsonObject& o) {
    auto id = json::maybe_text(o, key("id"));
    if (!id) return std::nullopt;
    VaultFile f;
    f.id = *id;
    f.name = text_or(o, "name", QString());
    // The fallback is the member's own initial value, so the default is written once, in the
    // class.
    f.mime = text_or(o, "mime", f.mime);
    f.kind = text_or(o, "kind", f.kind);
    f.size = json::number(o, key("size")).value_or(0);
    // One spelling of each album, so names compared exactly agree with
    // names compared by canonical equivalence.
    if (auto album = json::maybe_text(o, key("album")); album && !album->isEmpty()) f.album = text::nfc(*album);
    f.takenAt = date_of(o, "taken_at");
    f.importedAt = date_of(o, "imported_at");
    f.width = json::number(o, key("width"));
    f.height = json::number(o, key("height"));
    f.durationMs = json::number(o, key("duration_ms"));
    f.hasThumb = o.value(key("has_thumb")).toBool(false);
    f.trashedAt = date_of(o, "trashed_at");
    return f;
}

QDateTime VaultFile::distantPast() { return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC); }

QDateTime VaultFile::date() const {
    if (takenAt) return *takenAt;
    if (importedAt) return *importedAt;
    return distantPast();
}

QString VaultFile::symbol() const {
    if (kind == QLatin1String("image")) return QStringLiteral("photo");
    if (kind == QLatin1String("gif")) return QStringLiteral("photo.stack");
    if (kind == QLatin1String("video")) return QStringLiteral("film");
    if (kind == QLatin1String("audio")) return QStringLiteral("waveform");
    if (kind == QLatin1String("document")) return QStringLiteral("doc.text");
    return QStringLiteral("doc");
}

// Divisions truncate: 61,000 ms gives "1:01", 3,725,000 ms gives "1:02:05" and 999 ms gives
// "0:00". The leading unit is not padded, the later ones have two digits.
std::optional<QString> VaultFile::duration() const {
    if (!durationMs || *durationMs <= 0) return std::nullopt;
    const qint64 d = *durationMs;
    auto two = [](qint64 n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    if (d < 3'600'000) return QStringLiteral("%1:%2").arg(d / 60'000).arg(two((d / 1000) % 60));
    return QStringLiteral("%1:%2:%3").arg(d / 3'600'000).arg(two((d / 60'000) % 60), two((d / 1000) % 60));
}

// With a period of 30 days, a file trashed 29.5 days ago has 0.5 days left, which rounds up to 1;
// after 31 days the result is -1 and becomes 0.
qint64 VaultFile::daysLeft(qint64 days, const Clock& clock) const {
    if (!trashedAt) return days;
    constexpr double day_ms = 86'400'000;
    // In doubles: a keep period from a reply may be any number.
    const double left = double(trashedAt->toMSecsSinceEpoch()) + double(days) * day_ms -
                        double(clock.wall().toMSecsSinceEpoch());
    const double whole = std::ceil(left / day_ms);
    if (!(whole > 0)) return 0;
    // Converting a double beyond the qint64 range is undefined, so huge values stop at 9e18, just
    // below the type's maximum.
    return whole >= 9.0e18 ? qint64(9'000'000'000'000'000'000) : qint64(whole);
}

// A field added to VaultFile joins the defaulted equality by itself but has to be added here by
// hand.
size_t qHash(const VaultFile& f, size_t seed) {
    seed = qHashMulti(seed, f.id, f.name, f.mime, f.kind, f.size);
    seed = hash_optional(f.album, seed);
    seed = hash_optional(f.takenAt, seed);
    seed = hash_optional(f.importedAt, seed);
    seed = hash_optional(f.width, seed);
    seed = hash_optional(f.height, seed);
    seed = hash_optional(f.durationMs, seed);
    seed = qHashMulti(seed, f.hasThumb);
    return hash_optional(f.trashedAt, seed);
}

std::optional<FileBucket> FileBucket::from(const QJsonObject& o) {
    auto id = json::maybe_text(o, key("id"));
    auto name = json::maybe_text(o, key("name"));
    if (!id || !name) return std::nullopt;
    FileBucket b;
    b.id = *id;
    b.name = *name;
    b.role = text_or(o, "role", b.role);
    b.kind = text_or(o, "kind", b.kind);
    b.location = text_or(o, "location", QString());
    return b;
}

// Ownership is tested first, so a shared bucket gets the same line whatever its kind. An owned
// bucket of another kind shows its location, which is empty when the object had none.
QString FileBucket::place() const {
    if (!owned()) return tr("Shared with you · read-only");
    if (kind == QLatin1String("local")) return tr("On this computer");
    if (kind == QLatin1String("platform")) return tr("Tambrel cloud");
    return location;
}

size_t qHash(const FileBucket& b, size_t seed) { return qHashMulti(seed, b.id, b.name, b.role, b.kind, b.location); }

}  // namespace tb::app

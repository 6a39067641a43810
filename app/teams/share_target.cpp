/*
 * Builds, names and hashes share targets and decides whether a "link_list" record was made for
 * one. matches() passes the record to the item or the file comparison, by the case the target
 * holds, and both compare texts through same(). A record without the members a comparison needs
 * does not match.
 */
#include "share_target.hpp"

#include "json.hpp"
#include "text.hpp"

namespace tb::app {

namespace {

using json::key;

bool same(const QString& a, const QString& b) { return text::nfc(a) == text::nfc(b); }

// A non-empty id decides alone, even if vault and name would agree. Without one, the record's
// vault must be among the entry's vaults and its name must equal the entry's name there.
bool matchesItem(const Entry& entry, const QJsonObject& record) {
    const QJsonValue item = record.value(key("item"));
    if (!item.isObject()) return false;
    const QJsonObject o = item.toObject();
    if (auto id = json::maybe_text(o, key("id")); id && !id->isEmpty()) return same(*id, entry.id());
    const auto vault = json::maybe_text(o, key("vault"));
    if (!vault) return false;
    const Vault* in = nullptr;
    for (const Vault& v : entry.vaults())
        if (same(v.id, *vault)) {
            in = &v;
            break;
        }
    if (!in) return false;
    const auto name = json::maybe_text(o, key("name"));
    // Asks with the entry's own vault id, since the record's may be the same text in another
    // Unicode form.
    return name && same(*name, entry.nameIn(in->id));
}

bool matchesFile(const ShareTarget::File& file, const QJsonObject& record) {
    const QJsonValue shared = record.value(key("file"));
    if (!shared.isObject()) return false;
    const QJsonObject o = shared.toObject();
    const auto bucket = json::maybe_text(o, key("bucket"));
    if (!bucket || !same(*bucket, file.bucket)) return false;
    const auto id = json::maybe_text(o, key("file"));
    return id && same(*id, file.file.id);
}

}  // namespace

ShareTarget ShareTarget::item(Entry entry) { return ShareTarget(std::move(entry)); }

ShareTarget ShareTarget::file(QString bucket, VaultFile file) {
    return ShareTarget(File{std::move(bucket), std::move(file)});
}

QString ShareTarget::name() const {
    if (const Entry* e = entry()) return json::text(e->raw(), key("name"));
    return sharedFile()->file.name;
}

bool ShareTarget::matches(const QJsonObject& record) const {
    if (const Entry* e = entry()) return matchesItem(*e, record);
    return matchesFile(*sharedFile(), record);
}

// The case index goes in first, then each part's hash seeds the next.
size_t qHash(const ShareTarget& t, size_t seed) {
    seed = qHashMulti(seed, t.index());
    if (const Entry* e = t.entry()) {
        seed = qHash(e->vault(), seed);
        for (const Vault& v : e->vaults()) seed = qHash(v, seed);
        return qHash(e->raw(), seed);
    }
    const ShareTarget::File& f = *t.sharedFile();
    return qHash(f.file, qHash(f.bucket, seed));
}

}  // namespace tb::app

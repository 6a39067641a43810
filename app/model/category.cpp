/*
 * Keeps the fixed table of item categories and answers which items belong to each, which have
 * something to show and which item kind each stands for. The table pairs untranslated texts with a
 * test function; all() turns it once into the translated list that find() and withItems() walk. A
 * second table leads from ids to kinds for kind(). The tests read the raw kind in the item's JSON,
 * while passkeys are decided from the model's own list.
 */
#include "category.hpp"

#include <QCoreApplication>
#include <QHashFunctions>
#include <algorithm>

#include "app_model.hpp"
#include "json.hpp"
#include "records.hpp"

namespace tb::app {
namespace {

// The item's raw kind; none when it names no kind.
std::optional<ItemKind> raw_kind(const Entry& e) { return ItemKind::fromRaw(json::text(e.raw(), QLatin1String("kind"))); }

// Compares an optional with a kind, so an item whose kind is missing or unknown fails each of
// these tests and is left to developer().
template <ItemKind::Case K>
bool is(const Entry& e) {
    return raw_kind(e) == ItemKind(K);
}

// Developer secrets: API keys, texts, and whatever kind the front end does
// not know.
bool developer(const Entry& e) {
    // The empty check must come first, since the comparisons read through the optional.
    const auto k = raw_kind(e);
    return !k || *k == ItemKind::apiKey || *k == ItemKind::text;
}

// Stored passkeys are listed from the model's passkeys, never from items.
bool never(const Entry&) { return false; }

// QT_TRANSLATE_NOOP3 expands to a braced pair of source text and comment, which initialises this
// struct directly; the field order must match.
struct Text {
    const char* source;
    const char* comment;
};

// label and chip stay untranslated here, as the table is built before a translator can be
// installed; all() looks them up.
struct Row {
    const char* id;
    const char* label;
    Text chip;
    const char* symbol;
    bool (*test)(const Entry&);
};

// The order here is the order of all() and of withItems(). A new row that stands for an item kind
// needs an entry in kinds too, or kind() answers apiKey for it.
const Row rows[] = {
    {"logins", QT_TRANSLATE_NOOP("Category", "Logins"),
     QT_TRANSLATE_NOOP3("Category", "Logins", "A filter chip over the list of items"), "person.crop.circle",
     is<ItemKind::password>},
    {"cards", QT_TRANSLATE_NOOP("Category", "Cards"),
     QT_TRANSLATE_NOOP3("Category", "Cards", "A filter chip over the list of items"), "creditcard", is<ItemKind::card>},
    {"ids", QT_TRANSLATE_NOOP("Category", "Identities"),
     QT_TRANSLATE_NOOP3("Category", "Identities", "A filter chip over the list of items"), "person.text.rectangle",
     is<ItemKind::identity>},
    {"notes", QT_TRANSLATE_NOOP("Category", "Secure Notes"),
     QT_TRANSLATE_NOOP3("Category", "Notes", "A filter chip over the list of items"), "note.text", is<ItemKind::note>},
    {"wifi", QT_TRANSLATE_NOOP("Category", "Wi-Fi"),
     QT_TRANSLATE_NOOP3("Category", "Wi-Fi", "A filter chip over the list of items"), "wifi", is<ItemKind::wifi>},
    {"bank", QT_TRANSLATE_NOOP("Category", "Bank Accounts"),
     QT_TRANSLATE_NOOP3("Category", "Bank", "A filter chip over the list of items"), "building.columns",
     is<ItemKind::bankAccount>},
    {"docs", QT_TRANSLATE_NOOP("Category", "ID Documents"),
     QT_TRANSLATE_NOOP3("Category", "IDs", "A filter chip over the list of items"), "person.crop.rectangle",
     is<ItemKind::idDocument>},
    {"licenses", QT_TRANSLATE_NOOP("Category", "Licences"),
     QT_TRANSLATE_NOOP3("Category", "Licences", "A filter chip over the list of items"), "app.badge.checkmark",
     is<ItemKind::softwareLicense>},
    {"dev", QT_TRANSLATE_NOOP("Category", "API Keys"),
     QT_TRANSLATE_NOOP3("Category", "API Keys", "A filter chip over the list of items"),
     "chevron.left.forwardslash.chevron.right", developer},
    {"ssh", QT_TRANSLATE_NOOP("Category", "SSH Keys"),
     QT_TRANSLATE_NOOP3("Category", "SSH Keys", "A filter chip over the list of items"), "terminal",
     is<ItemKind::sshKey>},
    {"servers", QT_TRANSLATE_NOOP("Category", "Servers"),
     QT_TRANSLATE_NOOP3("Category", "Servers", "A filter chip over the list of items"), "server.rack",
     is<ItemKind::server>},
    {"passkeys", QT_TRANSLATE_NOOP("Category", "Passkeys"),
     QT_TRANSLATE_NOOP3("Category", "Passkeys", "A filter chip over the list of items"), "person.badge.key", never},
};

// "dev" and "passkeys" are left out: kind() answers "passkeys" before it searches, and "dev" falls
// through to apiKey.
constexpr std::pair<const char*, ItemKind::Case> kinds[] = {
    {"logins", ItemKind::password},   {"cards", ItemKind::card},           {"ids", ItemKind::identity},
    {"notes", ItemKind::note},        {"wifi", ItemKind::wifi},            {"bank", ItemKind::bankAccount},
    {"docs", ItemKind::idDocument},   {"licenses", ItemKind::softwareLicense}, {"ssh", ItemKind::sshKey},
    {"servers", ItemKind::server},
};

}  // namespace

const QList<Category>& Category::all() {
    static const QList<Category> categories = [] {
        QList<Category> out;
        for (const Row& r : rows) {
            out.append({QLatin1String(r.id), QCoreApplication::translate("Category", r.label),
                        QCoreApplication::translate("Category", r.chip.source, r.chip.comment),
                        QLatin1String(r.symbol), r.test});
        }
        return out;
    }();
    return categories;
}

const Category* Category::find(const QString& id) {
    // The result points into the static list of all(), so the caller doesn't own it and may keep
    // it.
    for (const Category& c : all())
        if (c.id == id) return &c;
    return nullptr;
}

QList<Category> Category::withItems(const AppModel& model) {
    QList<Category> out;
    for (const Category& c : all()) {
        // The test for "passkeys" is false for every item, so contains() would hide that category
        // even when the model has passkeys. Any other category shows as soon as one item matches.
        const bool shown = c.id == QLatin1String("passkeys")
                               ? !model.passkeys().isEmpty()
                               : std::any_of(model.entries().begin(), model.entries().end(),
                                             [&](const Entry& e) { return c.contains(e); });
        if (shown) out.append(c);
    }
    return out;
}

std::optional<ItemKind> Category::kind() const {
    if (id == QLatin1String("passkeys")) return std::nullopt;
    for (const auto& [name, kind] : kinds)
        if (id == QLatin1String(name)) return ItemKind(kind);
    // Narrower than what "dev" contains: text items and items of unknown kind are listed there
    // too.
    return ItemKind(ItemKind::apiKey);
}

size_t qHash(const SidebarItem& item, size_t seed) { return qHashMulti(seed, int(item.kind), item.payload); }

}  // namespace tb::app

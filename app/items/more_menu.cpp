/*
 * Builds the "More" menu as an ordered list of entries and translates its actions to and from the
 * names QML uses. The list depends on the item's kind and fields, the role in the current vault
 * and whether the page is read-only. Each entry can be turned into a map for QML, and the name
 * that comes back is resolved through the same table that produced it.
 */
#include "more_menu.hpp"

#include <QCoreApplication>
#include <array>
#include <utility>

#include "item_kind.hpp"

namespace tb::app {
namespace {

using Action = MoreEntry::Action;

// These strings are the contract with QML, so changing one means changing its users too. The array
// size must follow the enum: an action without a row would get an empty name. The action remove is
// called "delete", a word C++ reserves and the enum cannot use.
constexpr std::array<std::pair<Action, const char*>, 12> names{{
    {Action::copyValue, "copyValue"},
    {Action::copyUsername, "copyUsername"},
    {Action::showQR, "showQR"},
    {Action::divider, "divider"},
    {Action::addTo, "addTo"},
    {Action::moveTo, "moveTo"},
    {Action::removeHere, "removeHere"},
    {Action::duplicate, "duplicate"},
    {Action::share, "share"},
    {Action::sharingHistory, "sharingHistory"},
    {Action::history, "history"},
    {Action::remove, "delete"},
}};

QString tr(const char* text) { return QCoreApplication::translate("MoreMenu", text); }

// A missing field and one that is not a string both read as empty, so callers need only test
// isEmpty().
QString raw(const Entry& entry, const char* key) { return entry.raw().value(QLatin1String(key)).toString(); }

// Any role other than "read" counts as writable, including an empty one.
bool readOnlyVault(const Vault& v) { return v.role == QLatin1String("read"); }

}  // namespace

QString MoreEntry::name() const {
    for (const auto& [a, n] : names)
        if (a == action) return QLatin1String(n);
    return {};
}

QVariantMap MoreEntry::toVariant() const {
    QVariantList list;
    for (const Vault& v : vaults) list.append(QVariant::fromValue(v));
    return {{QStringLiteral("action"), name()},
            {QStringLiteral("title"), title},
            {QStringLiteral("enabled"), enabled},
            {QStringLiteral("destructive"), destructive},
            {QStringLiteral("vaults"), list}};
}

namespace MoreMenu {

std::optional<MoreEntry::Action> action(const QString& name) {
    for (const auto& [a, n] : names)
        if (name == QLatin1String(n)) return a;
    return std::nullopt;
}

QString copyValueTitle(const Entry& entry) {
    const auto kind = ItemKind::fromRaw(raw(entry, "kind"));
    if (!kind) return tr("Copy Value");
    switch (kind->value()) {
    case ItemKind::password:
    case ItemKind::wifi:
    case ItemKind::server: return tr("Copy Password");
    case ItemKind::card: return tr("Copy Card Number");
    case ItemKind::note: return tr("Copy Note");
    case ItemKind::sshKey: return tr("Copy Private Key");
    case ItemKind::bankAccount: return tr("Copy Account Number");
    case ItemKind::softwareLicense: return tr("Copy Licence Key");
    default: return tr("Copy Value");
    }
}

QList<MoreEntry> entries(const Page& page) {
    const Entry& e = page.entry;
    const auto kind = ItemKind::fromRaw(raw(e, "kind"));
    QList<MoreEntry> out;
    if (!raw(e, "value").isEmpty()) out.append({Action::copyValue, copyValueTitle(e)});
    if (!raw(e, "username").isEmpty()) out.append({Action::copyUsername, tr("Copy Username")});
    // An item whose kind is not recognised has no value here and so compares unequal to wifi.
    if (kind == ItemKind::wifi && !e.detail(QStringLiteral("ssid")).isEmpty())
        out.append({Action::showQR, tr("Show QR Code")});
    // Returning before the divider keeps a read-only page to the copy and QR entries, with no
    // separator left dangling below them.
    if (page.readOnly) return out;

    const bool writable = !readOnlyVault(page.here);
    out.append({Action::divider, {}});
    if (writable && !page.otherVaults.isEmpty()) {
        out.append({Action::addTo, tr("Add to Vault"), true, false, page.otherVaults});
        out.append({Action::moveTo, tr("Move to"), true, false, page.otherVaults});
    }
    // An item that sits in a single vault is not offered removal from it.
    if (writable && e.vaults().size() > 1 && !page.inVault.isEmpty())
        out.append({Action::removeHere, tr("Remove from This Vault")});
    if (writable) out.append({Action::duplicate, tr("Duplicate")});
    // An unrecognised kind differs from both of these, so it does get the sharing entries.
    if (kind != ItemKind::identity && kind != ItemKind::card) {
        out.append({Action::share, tr("Share…")});
        out.append({Action::sharingHistory, tr("Sharing History")});
    }
    const QJsonValue versions = e.raw().value(QLatin1String("versions"));
    // The entry stays visible but is disabled when versions is missing, zero or not a number.
    out.append({Action::history, tr("Item History…"), versions.isDouble() && versions.toDouble() != 0});
    out.append({Action::divider, {}});
    out.append({Action::remove, tr("Delete"), true, true});
    return out;
}

}  // namespace MoreMenu
}  // namespace tb::app

/*
 * Holds the constant tables behind ItemKind and DetailSpec and the lookups that read them. A kind
 * is just an index: row turns it into its KindRow, from which the raw name, label, blurb, group
 * and detail fields come. The tables keep English source texts, which are translated on each call,
 * so a language change shows at the next read. Spans returned from here point into these static
 * tables and own nothing.
 */
#include "item_kind.hpp"

#include <QCoreApplication>
#include <QVariantMap>
#include <array>

namespace tb::app {
namespace {

using Style = DetailSpec::Style;
using Choice = DetailSpec::Choice;

// The context has to match the one given to QT_TRANSLATE_NOOP in the tables, since Qt looks
// translations up by context and source text together. The same holds for tr_kind with its
// "ItemKind" context.
QString tr_spec(const char* text) { return QCoreApplication::translate("DetailSpec", text); }
QString tr_kind(const char* text) { return QCoreApplication::translate("ItemKind", text); }

// The first text of each pair is the stored value, which display and choiceList compare or pass on
// untranslated; the second is only its label. Rewording a label is harmless to stored items, while
// changing a value makes existing ones show their raw text.
constexpr Choice wifi_security[] = {
    {"wpa2", QT_TRANSLATE_NOOP("DetailSpec", "WPA2")},
    {"wpa3", QT_TRANSLATE_NOOP("DetailSpec", "WPA3")},
    {"wep", QT_TRANSLATE_NOOP("DetailSpec", "WEP")},
    {"none", QT_TRANSLATE_NOOP("DetailSpec", "None")},
};
constexpr Choice account_types[] = {
    {"checking", QT_TRANSLATE_NOOP("DetailSpec", "Checking")},
    {"savings", QT_TRANSLATE_NOOP("DetailSpec", "Savings")},
    {"other", QT_TRANSLATE_NOOP("DetailSpec", "Other")},
};
constexpr Choice document_types[] = {
    {"passport", QT_TRANSLATE_NOOP("DetailSpec", "Passport")},
    {"drivers_license", QT_TRANSLATE_NOOP("DetailSpec", "Driver's Licence")},
    {"national_id", QT_TRANSLATE_NOOP("DetailSpec", "National ID Card")},
    {"other", QT_TRANSLATE_NOOP("DetailSpec", "Other")},
};
constexpr Choice server_kinds[] = {
    {"ssh", QT_TRANSLATE_NOOP("DetailSpec", "SSH Server")},
    {"database", QT_TRANSLATE_NOOP("DetailSpec", "Database")},
    {"other", QT_TRANSLATE_NOOP("DetailSpec", "Other")},
};

// Marks a text for the translation tools and leaves the literal as it is; the lookup happens
// later, in tr_spec.
#define LABEL(text) QT_TRANSLATE_NOOP("DetailSpec", text)

// The fourth argument says whether a generated value is offered. It has to be written out before a
// choice list even when false, because the choices are the fifth argument.
const DetailSpec wifi_specs[] = {
    {"ssid", LABEL("Network Name"), Style::text},
    {"value", LABEL("Password"), Style::secret, true},
    {"security", LABEL("Security"), Style::choice, false, wifi_security},
    {"hidden", LABEL("Hidden Network"), Style::toggle},
};
// Account number and PIN are secrets without a generator: the style and the generator flag are
// independent.
const DetailSpec bank_account_specs[] = {
    {"bank_name", LABEL("Bank"), Style::text},
    {"holder", LABEL("Account Holder"), Style::text},
    {"account_type", LABEL("Account Type"), Style::choice, false, account_types},
    {"value", LABEL("Account Number"), Style::secret, false},
    {"routing_number", LABEL("Routing Number or Sort Code"), Style::text},
    {"swift", LABEL("SWIFT/BIC"), Style::text},
    {"iban", LABEL("IBAN"), Style::text},
    {"pin", LABEL("PIN"), Style::secret, false},
};
// The document type comes first: the list subtitle reads it.
const DetailSpec id_document_specs[] = {
    {"doc_type", LABEL("Document Type"), Style::choice, false, document_types},
    {"number", LABEL("Number"), Style::text},
    {"full_name", LABEL("Full Name"), Style::text},
    {"country", LABEL("Nationality or Issuing Country"), Style::text},
    {"authority", LABEL("Issuing Authority"), Style::text},
    {"issued", LABEL("Date of Issue"), Style::date},
    {"expires", LABEL("Expiry Date"), Style::date},
    {"birth_date", LABEL("Date of Birth"), Style::date},
};
const DetailSpec software_license_specs[] = {
    {"product", LABEL("Product"), Style::text},
    {"value", LABEL("Licence Key"), Style::secret, false},
    {"licensed_to", LABEL("Licensed To"), Style::text},
    {"email", LABEL("Registered Email"), Style::email},
    {"version", LABEL("Version"), Style::text},
    {"purchased", LABEL("Purchase Date"), Style::date},
    {"order_number", LABEL("Order Number"), Style::text},
    {"website", LABEL("Website"), Style::url},
};
const DetailSpec server_specs[] = {
    {"server_kind", LABEL("Kind"), Style::choice, false, server_kinds},
    {"host", LABEL("Host"), Style::text},
    {"port", LABEL("Port"), Style::number},
    {"username", LABEL("Username"), Style::text},
    {"value", LABEL("Password"), Style::secret, true},
    {"database", LABEL("Database"), Style::text},
    {"ssh_key", LABEL("SSH Key"), Style::sshKey},
};

#undef LABEL

// The rows are filled by position, so a member added or moved here has to be added or moved in
// every row of kinds. Kinds without generic detail fields have an empty span.
struct KindRow {
    const char* raw;
    const char* label;
    const char* blurb;
    bool for_people;
    std::span<const DetailSpec> specs;
};

#define KIND(text) QT_TRANSLATE_NOOP("ItemKind", text)

// Indexed by ItemKind::Case.
const KindRow kinds[] = {
    {"password", KIND("Login"), KIND("Username and password"), true, {}},
    {"api_key", KIND("API key"), KIND("A key your programs use"), false, {}},
    {"card", KIND("Card"), KIND("Credit or debit card"), true, {}},
    {"identity", KIND("Identity"), KIND("Name, address and phone"), true, {}},
    {"note", KIND("Secure note"), KIND("Private text"), true, {}},
    {"text", KIND("Setting"), KIND("A value your programs read"), false, {}},
    {"ssh_key", KIND("SSH key"), KIND("A key for ssh and git"), false, {}},
    {"wifi", KIND("Wi-Fi"), KIND("Network name and password"), true, wifi_specs},
    {"bank_account", KIND("Bank account"), KIND("Account number, IBAN and PIN"), true, bank_account_specs},
    {"id_document", KIND("ID document"), KIND("Passport, driver's licence or ID card"), true, id_document_specs},
    {"software_license", KIND("Software licence"), KIND("Licence key and order details"), true, software_license_specs},
    {"server", KIND("Server"), KIND("SSH server or database login"), false, server_specs},
    {"passkey", KIND("Passkey"), KIND("Sign in without a password"), false, {}},
};

#undef KIND

// The order in which ItemKind::all lists the kinds and fromRaw searches them.
constexpr ItemKind all_kinds[] = {
    ItemKind::password, ItemKind::apiKey,      ItemKind::card,        ItemKind::identity,        ItemKind::note,
    ItemKind::text,     ItemKind::sshKey,      ItemKind::wifi,        ItemKind::bankAccount,     ItemKind::idDocument,
    ItemKind::softwareLicense, ItemKind::server, ItemKind::passkey,
};
// Compares the lengths only. A new kind needs the same position in ItemKind::Case and in kinds, or
// row returns another kind's texts.
static_assert(std::size(all_kinds) == std::size(kinds));

// Menu order, which differs from declaration order. The eight kinds for people come first and the
// four developer ones after, so joining the two groups of creatableGroups gives this same order.
constexpr ItemKind creatable_kinds[] = {
    ItemKind::password,   ItemKind::card,   ItemKind::identity,        ItemKind::note,
    ItemKind::wifi,       ItemKind::bankAccount, ItemKind::idDocument, ItemKind::softwareLicense,
    ItemKind::apiKey,     ItemKind::sshKey, ItemKind::server,          ItemKind::text,
};

// No bounds check: the value has to be a declared Case. For example wifi is 7 and selects the
// eighth row.
const KindRow& row(ItemKind k) { return kinds[k.value()]; }

}  // namespace

// These are views of the arrays above, not copies, and stay valid because the arrays last as long
// as the program.
const DetailSpec::Choices DetailSpec::wifiSecurity = wifi_security;
const DetailSpec::Choices DetailSpec::accountTypes = account_types;
const DetailSpec::Choices DetailSpec::documentTypes = document_types;
const DetailSpec::Choices DetailSpec::serverKinds = server_kinds;

QString DetailSpec::label() const { return tr_spec(label_); }

QVariantList DetailSpec::choiceList() const {
    QVariantList out;
    for (const auto& c : choices_)
        out.append(QVariantMap{{QStringLiteral("value"), QString::fromLatin1(c.value)},
                               {QStringLiteral("label"), tr_spec(c.label)}});
    return out;
}

// For Wi-Fi this gives "detail.ssid" for the network name but plain "value" for the password. The
// prefix keeps a detail field apart from the item's own members.
QString DetailSpec::pinKey() const {
    const QString k = key();
    if (k == QLatin1String("value") || k == QLatin1String("username")) return k;
    return QLatin1String("detail.") + k;
}

// Texts the style cannot interpret are shown as stored: an unknown choice or an unreadable date is
// not hidden. A toggle gives "Yes" only for exactly "true" and an empty text for anything else.
// Secrets take the default branch and come back unmasked.
QString DetailSpec::display(const QString& stored) const {
    switch (style_) {
    case Style::choice:
        for (const auto& c : choices_)
            if (stored == QLatin1String(c.value)) return tr_spec(c.label);
        return stored;
    case Style::date:
        if (auto day = parseDay(stored)) return DateStyles::longDate(*day);
        return stored;
    case Style::toggle:
        return stored == QLatin1String("true") ? tr_spec(QT_TRANSLATE_NOOP("DetailSpec", "Yes")) : QString();
    default:
        return stored;
    }
}

// Built on first use and then shared, so every parseDay call reads with the same format.
const DayFormat& DetailSpec::dayFormat() {
    static const DayFormat format;
    return format;
}

std::optional<QDate> DetailSpec::parseDay(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    return dayFormat().parse(text);
}

// Goes through the raw names one by one, so "api_key" is found while "API_KEY" gives none.
std::optional<ItemKind> ItemKind::fromRaw(QStringView raw) {
    for (auto k : all_kinds)
        if (raw == QLatin1String(row(k).raw)) return k;
    return std::nullopt;
}

// The unknown name is not kept: the result's rawValue is "text", not the name that was passed in.
ItemKind ItemKind::of(QStringView raw) { return fromRaw(raw).value_or(ItemKind::text); }

std::span<const ItemKind> ItemKind::all() { return all_kinds; }
std::span<const ItemKind> ItemKind::creatable() { return creatable_kinds; }

// Both groups are returned even if one has no kinds. Titles are translated here and stored as
// plain texts, so a group kept across a language change keeps its old title.
QList<KindGroup> ItemKind::creatableGroups() {
    KindGroup everyday{tr_kind(QT_TRANSLATE_NOOP("ItemKind", "Everyday")), {}};
    KindGroup developer{tr_kind(QT_TRANSLATE_NOOP("ItemKind", "Developer")), {}};
    for (ItemKind k : creatable_kinds) (k.forPeople() ? everyday : developer).kinds.append(k);
    return {everyday, developer};
}

QString ItemKind::rawValue() const { return QLatin1String(row(*this).raw); }
QString ItemKind::label() const { return tr_kind(row(*this).label); }
QString ItemKind::blurb() const { return tr_kind(row(*this).blurb); }
bool ItemKind::forPeople() const { return row(*this).for_people; }
std::span<const DetailSpec> ItemKind::detailSpecs() const { return row(*this).specs; }

QVariantList ItemKind::detailSpecList() const {
    QVariantList out;
    for (const auto& spec : detailSpecs()) out.append(QVariant::fromValue(spec));
    return out;
}

}  // namespace tb::app

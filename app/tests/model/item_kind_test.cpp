/*
 * Pins down the raw names, order, labels and detail fields of the item kinds, and how a detail
 * field is shown, read and keyed for pinning. Raw text becomes a kind through fromRaw() or of(), a
 * kind gives its specs through detailSpecs(), and the field tests pick one spec by kind and key.
 * Lists are compared whole and in order, so adding, removing or moving a kind or field means
 * changing the expected lists too.
 */
#include "item_kind.hpp"

#include <gtest/gtest.h>

namespace item_kind_test {

using tb::app::DetailSpec;
using tb::app::ItemKind;

namespace {

// Finds a spec by its key within one kind. It returns a reference after its own copy of the kind
// is gone, so it relies on detailSpecs() handing out specs that outlive that copy.
const DetailSpec& spec(ItemKind kind, const char* key) {
    for (const auto& s : kind.detailSpecs())
        if (s.key() == QLatin1String(key)) return s;
    // This records a failure but does not stop the test, so the caller still needs a valid object
    // to read.
    ADD_FAILURE() << "no field " << key;
    // It is static because a reference to a plain local would dangle after the return.
    static const DetailSpec none;
    return none;
}

QStringList raw_values(std::span<const ItemKind> kinds) {
    QStringList out;
    for (auto k : kinds) out.append(k.rawValue());
    return out;
}

}  // namespace

TEST(ItemKind, MatchesTheCoreNamesExactly) {
    struct Case {
        const char* text;
        std::optional<ItemKind> kind;
    };
    // Only the exact raw name is read: capitals, a trailing space, the display label "Login" and
    // the C++ spelling apiKey all fail.
    const Case cases[] = {
        {"api_key", ItemKind::apiKey},
        {"password", ItemKind::password},
        {"id_document", ItemKind::idDocument},
        {"passkey", ItemKind::passkey},
        {"API_KEY", std::nullopt},
        {"Login", std::nullopt},
        {"apiKey", std::nullopt},
        {"api_key ", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ItemKind::fromRaw(QString::fromUtf8(c.text)), c.kind) << c.text;
        // of() differs from fromRaw() only in the unknown case, where it falls back to the text
        // kind instead of giving nothing.
        EXPECT_EQ(ItemKind::of(QString::fromUtf8(c.text)), c.kind.value_or(ItemKind::text)) << c.text;
    }
}

TEST(ItemKind, ListsInDeclarationOrderWithLabelsAndGroups) {
    EXPECT_EQ(raw_values(ItemKind::all()),
              (QStringList{"password", "api_key", "card", "identity", "note", "text", "ssh_key", "wifi", "bank_account",
                           "id_document", "software_license", "server", "passkey"}));
    QStringList everyday;
    for (auto k : ItemKind::all()) {
        EXPECT_EQ(k.id(), k.rawValue());
        // Each raw name has to lead back to its own kind, which would fail if two kinds shared a
        // name.
        EXPECT_EQ(ItemKind::fromRaw(k.rawValue()), k);
        if (k.forPeople()) everyday.append(k.rawValue());
    }
    // The eight kinds for people come out in declaration order, because the loop above walks all()
    // and only filters.
    EXPECT_EQ(everyday, (QStringList{"password", "card", "identity", "note", "wifi", "bank_account", "id_document",
                                     "software_license"}));
    // A label can be far from the raw name: "password" is shown as Login and "text" as Setting, so
    // labels cannot stand in for stored names.
    EXPECT_EQ(ItemKind(ItemKind::password).label(), "Login");
    EXPECT_EQ(ItemKind(ItemKind::text).label(), "Setting");
    EXPECT_EQ(ItemKind(ItemKind::idDocument).blurb(), "Passport, driver's licence or ID card");
    EXPECT_EQ(ItemKind(ItemKind::passkey).blurb(), "Sign in without a password");
}

TEST(ItemKind, CreatableKindsAreTwelveWithoutPasskey) {
    // This order is a list of its own, not all() with passkey left out: api_key moves from second
    // place to ninth. The first eight are the kinds forPeople() accepts, followed by the other
    // four.
    EXPECT_EQ(raw_values(ItemKind::creatable()),
              (QStringList{"password", "card", "identity", "note", "wifi", "bank_account", "id_document",
                           "software_license", "api_key", "ssh_key", "server", "text"}));
}

TEST(ItemKind, OnlyFiveKindsHaveDetailFields) {
    struct Case {
        ItemKind kind;
        QStringList keys;
    };
    // The key "value" sits among the detail fields of four kinds, at a different place in each,
    // and is absent from id_document. The remaining eight kinds must give an empty list.
    const Case cases[] = {
        {ItemKind::wifi, {"ssid", "value", "security", "hidden"}},
        {ItemKind::bankAccount, {"bank_name", "holder", "account_type", "value", "routing_number", "swift", "iban", "pin"}},
        {ItemKind::idDocument, {"doc_type", "number", "full_name", "country", "authority", "issued", "expires", "birth_date"}},
        {ItemKind::softwareLicense,
         {"product", "value", "licensed_to", "email", "version", "purchased", "order_number", "website"}},
        {ItemKind::server, {"server_kind", "host", "port", "username", "value", "database", "ssh_key"}},
        {ItemKind::password, {}}, {ItemKind::card, {}}, {ItemKind::identity, {}}, {ItemKind::note, {}},
        {ItemKind::text, {}}, {ItemKind::apiKey, {}}, {ItemKind::sshKey, {}}, {ItemKind::passkey, {}},
    };
    for (const auto& c : cases) {
        QStringList keys;
        for (const auto& s : c.kind.detailSpecs()) keys.append(s.key());
        EXPECT_EQ(keys, c.keys) << c.kind.rawValue().toStdString();
    }
}

TEST(DetailSpec, StylesAndGenerators) {
    using Style = DetailSpec::Style;
    struct Case {
        ItemKind kind;
        const char* key;
        Style style;
        bool generator;
        const char* label;
    };
    // A key alone does not settle a field: "value" is a password for wifi and server, an account
    // number for a bank account and a licence key for software. Of the secrets listed, only the
    // two passwords have a generator.
    const Case cases[] = {
        {ItemKind::wifi, "value", Style::secret, true, "Password"},
        {ItemKind::server, "value", Style::secret, true, "Password"},
        {ItemKind::bankAccount, "value", Style::secret, false, "Account Number"},
        {ItemKind::bankAccount, "pin", Style::secret, false, "PIN"},
        {ItemKind::softwareLicense, "value", Style::secret, false, "Licence Key"},
        {ItemKind::wifi, "hidden", Style::toggle, false, "Hidden Network"},
        {ItemKind::server, "port", Style::number, false, "Port"},
        {ItemKind::server, "ssh_key", Style::sshKey, false, "SSH Key"},
        {ItemKind::softwareLicense, "email", Style::email, false, "Registered Email"},
        {ItemKind::softwareLicense, "website", Style::url, false, "Website"},
        {ItemKind::idDocument, "birth_date", Style::date, false, "Date of Birth"},
        {ItemKind::bankAccount, "routing_number", Style::text, false, "Routing Number or Sort Code"},
    };
    for (const auto& c : cases) {
        const auto& s = spec(c.kind, c.key);
        EXPECT_EQ(s.style(), c.style) << c.key;
        EXPECT_EQ(s.generator(), c.generator) << c.key;
        EXPECT_EQ(s.label(), c.label) << c.key;
    }
    // Comparing data() compares addresses, so each field must use the shared table itself; an
    // equal copy of the choices would fail.
    EXPECT_EQ(spec(ItemKind::wifi, "security").choices().data(), DetailSpec::wifiSecurity.data());
    EXPECT_EQ(spec(ItemKind::bankAccount, "account_type").choices().data(), DetailSpec::accountTypes.data());
    EXPECT_EQ(spec(ItemKind::idDocument, "doc_type").choices().data(), DetailSpec::documentTypes.data());
    EXPECT_EQ(spec(ItemKind::server, "server_kind").choices().data(), DetailSpec::serverKinds.data());
}

TEST(DetailSpec, DisplayByStyle) {
    struct Case {
        ItemKind kind;
        const char* key;
        const char* stored;
        const char* shown;
    };
    // What cannot be read falls back to the stored text, so nothing entered is lost from view:
    // "wpa4" matches no choice, and 30 February and a full timestamp are no plain days. Choices
    // match by exact case, so "WPA3" comes back as stored and merely looks like the label. A
    // toggle has no such fallback: "true" gives Yes, and "1", "false" and "TRUE" give an empty
    // string. The secret in the last row is returned unmasked, so display() does no hiding.
    const Case cases[] = {
        {ItemKind::wifi, "security", "wpa3", "WPA3"},
        {ItemKind::wifi, "security", "none", "None"},
        {ItemKind::wifi, "security", "WPA3", "WPA3"},
        {ItemKind::wifi, "security", "wpa4", "wpa4"},
        {ItemKind::idDocument, "doc_type", "drivers_license", "Driver's Licence"},
        {ItemKind::server, "server_kind", "database", "Database"},
        {ItemKind::bankAccount, "account_type", "", ""},
        {ItemKind::idDocument, "expires", "2024-09-03", "September 3, 2024"},
        {ItemKind::idDocument, "expires", "2026-05-01", "May 1, 2026"},
        {ItemKind::idDocument, "expires", "03/09/2024", "03/09/2024"},
        {ItemKind::idDocument, "expires", "2024-09-03T00:00:00Z", "2024-09-03T00:00:00Z"},
        {ItemKind::idDocument, "expires", "2024-02-30", "2024-02-30"},
        {ItemKind::idDocument, "expires", "2024-13-01", "2024-13-01"},
        {ItemKind::idDocument, "expires", "", ""},
        {ItemKind::wifi, "hidden", "true", "Yes"},
        {ItemKind::wifi, "hidden", "1", ""},
        {ItemKind::wifi, "hidden", "false", ""},
        {ItemKind::wifi, "hidden", "TRUE", ""},
        {ItemKind::wifi, "ssid", "Home", "Home"},
        {ItemKind::wifi, "value", "hunter2", "hunter2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(spec(c.kind, c.key).display(QString::fromUtf8(c.stored)), QString::fromUtf8(c.shown))
            << c.key << " " << c.stored;
}

TEST(DetailSpec, PinKeys) {
    // "value" and "username" keep their bare key, while the other fields checked here get the
    // prefix "detail.". Stored pins hold these strings, so changing the scheme would leave old
    // pins without a match.
    EXPECT_EQ(spec(ItemKind::wifi, "value").pinKey(), "value");
    EXPECT_EQ(spec(ItemKind::wifi, "ssid").pinKey(), "detail.ssid");
    EXPECT_EQ(spec(ItemKind::server, "username").pinKey(), "username");
    EXPECT_EQ(spec(ItemKind::bankAccount, "pin").pinKey(), "detail.pin");
}

TEST(DetailSpec, DayFormatReadsOnlyWholeDays) {
    struct Case {
        const char* text;
        std::optional<QDate> day;
    };
    // The whole text has to be a real day: 29 February passes in 2024, a leap year, and fails in
    // 2023, and one trailing space or letter is enough to refuse it.
    const Case cases[] = {
        {"2024-09-03", QDate(2024, 9, 3)},
        {"2024-02-29", QDate(2024, 2, 29)},
        {"1900-01-01", QDate(1900, 1, 1)},
        {"", std::nullopt},
        {"2023-02-29", std::nullopt},
        {"2024-09-03 ", std::nullopt},
        {"2024-09-03x", std::nullopt},
        {"03/09/2024", std::nullopt},
        {"yesterday", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(DetailSpec::parseDay(QString::fromUtf8(c.text)), c.day) << c.text;
    EXPECT_EQ(DetailSpec::dayFormat().format(QDate(2024, 9, 3)), "2024-09-03");
    // Years are padded to four digits, so 987 is written as 0987.
    EXPECT_EQ(DetailSpec::dayFormat().format(QDate(987, 1, 2)), "0987-01-02");
}

}  // namespace item_kind_test

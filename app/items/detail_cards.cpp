/*
 * Builds the detail page's cards from one set of inputs: a main card that is always there, then
 * the optional ones that have something to show. The static builders read nothing but their
 * arguments, so they can be called without an object. The object around them keeps the current
 * inputs and the last list built. A setter that really changes an input emits inputsChanged() and
 * then calls rebuild(), which emits cardsChanged() only when the resulting list differs.
 */
#include "detail_cards.hpp"

#include <QJsonValue>
#include <QVariantMap>

#include "json.hpp"
#include "model_records.hpp"
#include "text.hpp"

namespace tb::app {
namespace {

using json::key;

bool blank(const QString& s) { return text::trimBlank(s).isEmpty(); }

QString raw_text(const Entry& entry, const char* k) { return json::text(entry.raw(), key(k)); }

// A row of the classic card; none when the value is empty.
std::optional<DetailRow> field(const char* id, const QString& label, const QString& value, bool secret = false,
                               bool mono = false, const QString& remark = {}, bool remarkIsWarning = false) {
    // Blankness only decides whether there is a row; a value that passes is kept untrimmed.
    if (blank(value)) return std::nullopt;
    DetailRow r;
    r.id = QLatin1String(id);
    r.label = label;
    r.value = value;
    r.secret = secret;
    r.mono = mono;
    r.remark = remark;
    // Stored even when the remark is empty, as for a card that has not expired, so the flag means
    // something only beside a remark.
    r.remarkIsWarning = remarkIsWarning;
    return r;
}

// Lets the row builders list their fields in page order without testing each one: what field()
// leaves out adds nothing.
void add(QList<DetailRow>& rows, std::optional<DetailRow> row) {
    if (row) rows.append(std::move(*row));
}

// The free functions here have no tr() of their own; this one looks texts up in the DetailCards
// context, where the labels of identityKeys() are marked too.
QString tr(const char* text) { return DetailCards::tr(text); }

// The rows for each classic kind without a card of its own, which is why the label of the value
// row depends on the kind.
QList<DetailRow> loginRows(const DetailInputs& in) {
    const Entry& e = in.entry;
    QList<DetailRow> rows;
    add(rows, field("sign_in_with", tr("Sign in with"), e.signInWithText()));
    add(rows, field("username", tr("Username"), raw_text(e, "username")));
    QString remark;
    bool warning = false;
    if (in.strength) {
        remark = in.strength->label;
        warning = in.strength->weak;
    }
    add(rows, field("value", DetailCards::valueLabel(e.kind()), raw_text(e, "value"), true, false, remark, warning));
    // Appended directly, not through field(): this row carries no value, and field() would drop it
    // as blank.
    if (DetailCards::showsCode(e, in.readOnly)) {
        DetailRow code;
        code.id = QStringLiteral("totp");
        code.kind = DetailRow::Kind::oneTimeCode;
        code.label = tr("One-Time Code");
        rows.append(code);
    }
    return rows;
}

QList<DetailRow> cardRows(const Entry& e) {
    const QJsonObject card = e.card();
    QList<DetailRow> rows;
    add(rows, field("value", tr("Card Number"), raw_text(e, "value"), true));
    add(rows, field("holder", tr("Name on Card"), json::text(card, key("holder"))));
    // Only a JSON true counts. A missing key, the number 1 or the text "true" compares unequal and
    // leaves the card unexpired.
    const bool expired = card.value(key("expired")) == QJsonValue(true);
    add(rows, field("expiry", tr("Expiry"), e.cardExpiry(), false, false, expired ? tr("Expired") : QString(), true));
    add(rows, field("cvv", tr("Security Code"), json::text(card, key("cvv")), true));
    add(rows, field("pin", tr("PIN"), json::text(card, key("pin")), true));
    return rows;
}

// The rows follow the order of identityKeys(), so an identity with just an email and a first name
// shows First Name, then Email.
QList<DetailRow> identityRows(const Entry& e) {
    const QJsonObject identity = e.identity();
    QList<DetailRow> rows;
    for (const IdentityKey& k : DetailCards::identityKeys())
        add(rows, field(k.key, tr(k.label), json::text(identity, key(k.key))));
    return rows;
}

QList<DetailRow> sshRows(const DetailInputs& in) {
    // The record is optional. An empty object stands in for it, and the private key row does not
    // depend on it, being read from the item itself.
    const QJsonObject ssh = in.ssh.value_or(QJsonObject());
    QList<DetailRow> rows;
    add(rows, field("public", tr("Public Key"), json::text(ssh, key("public")), false, true));
    add(rows, field("fingerprint", tr("Fingerprint"), json::text(ssh, key("fingerprint")), false, true));
    add(rows, field("algorithm", tr("Type"), json::text(ssh, key("algorithm"))));
    add(rows, field("value", tr("Private Key"), raw_text(in.entry, "value"), true));
    return rows;
}

// Takes the rows as they are, even none, so a main card stays on the page when each of its fields
// is blank.
DetailCard rowsCard(const char* id, QList<DetailRow> rows, const QString& heading = {}) {
    DetailCard c;
    c.id = QLatin1String(id);
    c.heading = heading;
    c.rows = std::move(rows);
    return c;
}

DetailCard textCard(const char* id, const QString& text, const QString& heading = {}) {
    DetailCard c;
    c.id = QLatin1String(id);
    c.kind = DetailCard::Kind::text;
    c.heading = heading;
    c.text = text;
    return c;
}

}  // namespace

// Wraps a copy of each row, so what QML does to a row does not reach the card.
QVariantList DetailCard::rowList() const {
    QVariantList out;
    for (const DetailRow& r : rows) out.append(QVariant::fromValue(r));
    return out;
}

QString DetailCard::kindName() const {
    switch (kind) {
    case Kind::text:
        return QStringLiteral("text");
    case Kind::qrButton:
        return QStringLiteral("qrButton");
    // Covers Kind::rows; a kind added to the enum would also be reported as "rows" until it gets a
    // case here.
    default:
        return QStringLiteral("rows");
    }
}

QStringList DetailCard::rowIds() const {
    QStringList out;
    for (const DetailRow& r : rows) out.append(r.id);
    return out;
}

// Builds once from the default inputs, so the list already holds a main card before any setter is
// called.
DetailCards::DetailCards(QObject* parent) : QObject(parent) { rebuild(); }

// The labels are only marked for translation, so callers pass them through tr(). The array's size
// is written out here and in the header: with fewer entries than that, the remaining ones would
// hold null pointers.
const std::array<IdentityKey, 14>& DetailCards::identityKeys() {
    static constexpr std::array<IdentityKey, 14> keys{{
        {"title", QT_TR_NOOP("Title")},
        {"first_name", QT_TR_NOOP("First Name")},
        {"middle_name", QT_TR_NOOP("Middle Name")},
        {"last_name", QT_TR_NOOP("Last Name")},
        {"company", QT_TR_NOOP("Company")},
        {"email", QT_TR_NOOP("Email")},
        {"phone", QT_TR_NOOP("Phone")},
        {"address1", QT_TR_NOOP("Address")},
        {"address2", QT_TR_NOOP("Address Line 2")},
        {"city", QT_TR_NOOP("City")},
        {"state", QT_TR_NOOP("State or Province")},
        {"postal_code", QT_TR_NOOP("Postal Code")},
        {"country", QT_TR_NOOP("Country")},
        {"birthday", QT_TR_NOOP("Birthday")},
    }};
    return keys;
}

QString DetailCards::valueLabel(ItemKind kind) {
    return kind == ItemKind::password ? tr("Password") : tr("Value");
}

// Read-only pages go by the item's own TOTP address, others by the "has_totp" flag of the raw
// record, which must be a JSON true.
bool DetailCards::showsCode(const Entry& entry, bool readOnly) {
    if (readOnly) return entry.totpURI().has_value();
    return entry.raw().value(key("has_totp")) == QJsonValue(true);
}

std::optional<QUrl> DetailCards::link(const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) return std::nullopt;
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) return std::nullopt;
    return url;
}

std::optional<QUrl> DetailCards::webLink(const QString& text) {
    return link(text.contains(QLatin1String("://")) ? text : QLatin1String("https://") + text);
}

QList<DetailCard> DetailCards::cards(const DetailInputs& in) {
    QList<DetailCard> out{main(in)};
    // The order of this list is the page order and has to match sectionIds(). Each card is taken
    // by value because the elements of a braced list are const: through a reference, the move
    // below would quietly copy.
    for (auto card : {wifiQRCard(in.entry), referenceCard(in), websiteCard(in.entry), fieldsCard(in.entry),
                      notesSection(in.entry)})
        if (card) out.append(std::move(*card));
    return out;
}

DetailCard DetailCards::main(const DetailInputs& in) {
    if (!in.entry.kind().detailSpecs().empty()) return detailsCard(in.entry);
    return classicMain(in);
}

DetailCard DetailCards::classicMain(const DetailInputs& in) {
    const Entry& e = in.entry;
    switch (e.kind().value()) {
    case ItemKind::card:
        return rowsCard("main", cardRows(e));
    case ItemKind::identity:
        return rowsCard("main", identityRows(e));
    case ItemKind::note:
        // Used without a blank test, so an empty note still has its main card.
        return textCard("main", raw_text(e, "value"));
    case ItemKind::sshKey:
        return rowsCard("main", sshRows(in));
    default:
        return rowsCard("main", loginRows(in));
    }
}

DetailCard DetailCards::detailsCard(const Entry& entry) {
    QList<DetailRow> rows;
    const std::optional<int> days = entry.expiresInDays();
    for (const DetailSpec& spec : entry.kind().detailSpecs()) {
        // The row shows the display form and is dropped when that is blank, but a link is made
        // from the stored text.
        const QString stored = entry.detail(spec.key());
        const QString shown = spec.display(stored);
        if (blank(shown)) continue;
        DetailRow r;
        r.id = spec.key();
        r.label = spec.label();
        r.value = shown;
        r.secret = spec.style() == DetailSpec::Style::secret;
        r.mono = spec.key() == QLatin1String("port");
        // An address that webLink() refuses leaves the link empty; the row still appears, as plain
        // text.
        if (spec.style() == DetailSpec::Style::url) r.link = webLink(stored).value_or(QUrl());
        // 90 days left gives the remark and 91 does not. There is no lower bound, so zero and
        // negative counts give it too.
        if (spec.key() == QLatin1String("expires") && days && *days <= 90) {
            r.remark = Finding::expiry(*days);
            r.remarkIsWarning = true;
        }
        rows.append(r);
    }
    return rowsCard("main", rows);
}

std::optional<DetailCard> DetailCards::wifiQRCard(const Entry& entry) {
    // The network name is required; without one there is no button.
    if (entry.kind() != ItemKind::wifi || blank(entry.detail(QStringLiteral("ssid")))) return std::nullopt;
    DetailCard c;
    c.id = QStringLiteral("wifiQR");
    c.kind = DetailCard::Kind::qrButton;
    c.text = tr("Show QR Code");
    return c;
}

std::optional<DetailCard> DetailCards::referenceCard(const DetailInputs& in) {
    if (!in.entry.isDeveloper() || in.readOnly) return std::nullopt;
    const QList<Vault>& vaults = in.entry.vaults();
    QList<DetailRow> rows;
    for (const Vault& v : vaults) {
        DetailRow r;
        r.id = v.id;
        // With a single vault the label says what the reference is for; with two or more, the
        // vault's title tells the rows apart. An item without vaults gets the card with its
        // heading and no rows.
        r.label = vaults.size() < 2 ? tr("Use in place of the value") : v.title();
        r.value = in.entry.referenceIn(v.id);
        r.mono = true;
        rows.append(r);
    }
    return rowsCard("reference", rows, tr("Reference"));
}

std::optional<DetailCard> DetailCards::websiteCard(const Entry& entry) {
    const QString url = raw_text(entry, "url");
    if (blank(url)) return std::nullopt;
    DetailRow r;
    r.id = QStringLiteral("url");
    r.label = tr("Website");
    r.value = url;
    r.link = webLink(url).value_or(QUrl());
    return rowsCard("website", {r});
}

std::optional<DetailCard> DetailCards::fieldsCard(const Entry& entry) {
    const QList<CustomField> fields = entry.fields();
    if (fields.isEmpty()) return std::nullopt;
    QList<DetailRow> rows;
    // No field is skipped, not even one with an empty value, so the ids "field.0", "field.1" and
    // so on match the places in the item's list.
    for (const CustomField& f : fields) {
        DetailRow r;
        // By place: a field's own id is made afresh on every reading.
        r.id = QStringLiteral("field.%1").arg(rows.size());
        r.label = f.name;
        r.value = f.value;
        r.secret = f.kind == QLatin1String("hidden");
        // The value as it is: no scheme is put in front.
        if (f.kind == QLatin1String("url")) r.link = link(f.value).value_or(QUrl());
        rows.append(r);
    }
    return rowsCard("fields", rows);
}

std::optional<DetailCard> DetailCards::notesSection(const Entry& entry) {
    const QString note = raw_text(entry, "note");
    // An item of the note kind already has its text as the main card and gets no second one, even
    // if its "note" is filled in.
    if (entry.kind() == ItemKind::note || blank(note)) return std::nullopt;
    return textCard("notes", note, tr("Notes"));
}

// inputsChanged() goes out before the rebuild, so a handler of it that reads the cards still sees
// the previous list.
void DetailCards::setEntry(const Entry& entry) {
    if (in_.entry == entry) return;
    in_.entry = entry;
    emit inputsChanged();
    rebuild();
}

void DetailCards::setReadOnly(bool readOnly) {
    if (in_.readOnly == readOnly) return;
    in_.readOnly = readOnly;
    emit inputsChanged();
    rebuild();
}

QVariant DetailCards::strength() const {
    if (!in_.strength) return {};
    return QVariantMap{{QStringLiteral("label"), in_.strength->label}, {QStringLiteral("weak"), in_.strength->weak}};
}

void DetailCards::setStrength(const QVariant& strength) {
    std::optional<DetailInputs::Strength> s;
    // Undefined and null both clear the strength. Any other value is read as a map, where a
    // missing "weak" counts as false.
    if (strength.isValid() && !strength.isNull()) {
        const QVariantMap m = strength.toMap();
        s = DetailInputs::Strength{m.value(QStringLiteral("label")).toString(), m.value(QStringLiteral("weak")).toBool()};
    }
    if (in_.strength == s) return;
    in_.strength = s;
    emit inputsChanged();
    rebuild();
}

// Hands out the QJsonObject itself, a form setSsh() takes back without converting.
QVariant DetailCards::ssh() const {
    if (!in_.ssh) return {};
    return *in_.ssh;
}

void DetailCards::setSsh(const QVariant& ssh) {
    std::optional<QJsonObject> s;
    // A value that is neither a JSON object nor convertible to a map ends up as an empty record,
    // not as none.
    if (ssh.metaType() == QMetaType::fromType<QJsonObject>()) s = ssh.toJsonObject();
    else if (ssh.isValid() && !ssh.isNull()) s = QJsonObject::fromVariantMap(ssh.toMap());
    if (in_.ssh == s) return;
    in_.ssh = s;
    emit inputsChanged();
    rebuild();
}

QVariantList DetailCards::cardList() const {
    QVariantList out;
    for (const DetailCard& c : cards_) out.append(QVariant::fromValue(c));
    return out;
}

// The labels are translated when the list is read; as the property is constant, bindings do not
// read it again after a change of language.
QVariantList DetailCards::identityKeyList() const {
    QVariantList out;
    for (const IdentityKey& k : identityKeys())
        out.append(QVariantMap{{QStringLiteral("key"), QLatin1String(k.key)}, {QStringLiteral("label"), tr(k.label)}});
    return out;
}

// Lists cards that the present item may lack. A new card needs its id here, at the same place as
// in cards().
QStringList DetailCards::sectionIds() {
    return {QStringLiteral("main"), QStringLiteral("wifiQR"), QStringLiteral("reference"), QStringLiteral("website"),
            QStringLiteral("fields"), QStringLiteral("notes")};
}

// Builds the whole list anew and compares by value. A new strength for a note, for instance,
// changes no row, so QML is not made to lay the page out again.
void DetailCards::rebuild() {
    QList<DetailCard> next = cards(in_);
    if (next == cards_) return;
    cards_ = std::move(next);
    emit cardsChanged();
}

}  // namespace tb::app

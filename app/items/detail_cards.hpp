// The field cards of an item's detail page as data: which cards show, in
// which order, and the rows each hands to the kit's FieldRow. QML only lays
// them out (DetailCardsView).
#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <array>
#include <optional>

#include "item_kind.hpp"
#include "records.hpp"

namespace tb::app {

class DetailRow {
    Q_GADGET
    QML_VALUE_TYPE(detailRow)
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(Kind kind MEMBER kind)
    Q_PROPERTY(QString label MEMBER label)
    Q_PROPERTY(QString value MEMBER value)
    Q_PROPERTY(bool secret MEMBER secret)
    Q_PROPERTY(bool mono MEMBER mono)
    Q_PROPERTY(QUrl link MEMBER link)
    Q_PROPERTY(QString remark MEMBER remark)
    Q_PROPERTY(bool remarkIsWarning MEMBER remarkIsWarning)
    Q_PROPERTY(bool isCode READ isCode)

public:
    // A field, or the one-time code row in its place.
    enum class Kind { field, oneTimeCode };
    Q_ENUM(Kind)

    QString id;
    Kind kind = Kind::field;
    QString label;
    QString value;
    bool secret = false;
    bool mono = false;
    QUrl link;  // empty: none
    QString remark;
    bool remarkIsWarning = false;

    bool isCode() const { return kind == Kind::oneTimeCode; }
    bool operator==(const DetailRow&) const = default;
};

class DetailCard {
    Q_GADGET
    QML_VALUE_TYPE(detailCard)
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(Kind kind MEMBER kind)
    Q_PROPERTY(QString heading MEMBER heading)
    Q_PROPERTY(QString text MEMBER text)
    Q_PROPERTY(QVariantList rows READ rowList)
    // "rows", "text" or "qrButton", for QML.
    Q_PROPERTY(QString kindName READ kindName)
    Q_PROPERTY(QStringList rowIds READ rowIds)

public:
    // Rows, a selectable text, or the Wi-Fi "Show QR Code" button.
    enum class Kind { rows, text, qrButton };
    Q_ENUM(Kind)

    QString id;  // "main", "wifiQR", "reference", "website", "fields", "notes"
    Kind kind = Kind::rows;
    QString heading;  // empty: none
    QString text;
    QList<DetailRow> rows;

    QVariantList rowList() const;
    QString kindName() const;
    QStringList rowIds() const;
    bool operator==(const DetailCard&) const = default;
};

// What the cards read besides the item: the page's mode and the facts the
// page looks up for it.
struct DetailInputs {
    struct Strength {
        QString label;
        bool weak = false;
        bool operator==(const Strength&) const = default;
    };
    Entry entry;
    bool readOnly = false;
    std::optional<Strength> strength;
    std::optional<QJsonObject> ssh;
};

struct IdentityKey {
    const char* key;
    const char* label;
};

// The builder, and the same as an object QML sets inputs on and reads
// cards from.
class DetailCards : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(tb::app::Entry entry READ entry WRITE setEntry NOTIFY inputsChanged)
    Q_PROPERTY(bool readOnly READ readOnly WRITE setReadOnly NOTIFY inputsChanged)
    // null, or {label, weak}.
    Q_PROPERTY(QVariant strength READ strength WRITE setStrength NOTIFY inputsChanged)
    // null, or the core's record of the item's SSH key.
    Q_PROPERTY(QVariant ssh READ ssh WRITE setSsh NOTIFY inputsChanged)
    Q_PROPERTY(QVariantList cards READ cardList NOTIFY cardsChanged)
    // The id of every card there can be, in page order.
    Q_PROPERTY(QStringList sectionIds READ sectionIds CONSTANT)
    Q_PROPERTY(QVariantList identityKeys READ identityKeyList CONSTANT)

public:
    explicit DetailCards(QObject* parent = nullptr);

    // Every card of the page in its order: the main card, the Wi-Fi QR card,
    // the Reference card, the Website card, the custom-field card, Notes.
    static QList<DetailCard> cards(const DetailInputs& in);
    // The details card for kinds with detail specs, else the classic card.
    static DetailCard main(const DetailInputs& in);
    static DetailCard classicMain(const DetailInputs& in);
    static DetailCard detailsCard(const Entry& entry);
    static std::optional<DetailCard> wifiQRCard(const Entry& entry);
    static std::optional<DetailCard> referenceCard(const DetailInputs& in);
    static std::optional<DetailCard> websiteCard(const Entry& entry);
    static std::optional<DetailCard> fieldsCard(const Entry& entry);
    static std::optional<DetailCard> notesSection(const Entry& entry);
    static QString valueLabel(ItemKind kind);
    // Whether the login rows end in the one-time code row.
    static bool showsCode(const Entry& entry, bool readOnly);
    // A link only to an absolute http or https address with a host: item
    // texts come from shared vaults, imports and browser saves, and the
    // desktop's opener would also run file paths, shares and its own schemes.
    static std::optional<QUrl> link(const QString& address);
    // link() of the text with "https://" in front when it has no "://".
    static std::optional<QUrl> webLink(const QString& text);
    static const std::array<IdentityKey, 14>& identityKeys();

    const Entry& entry() const { return in_.entry; }
    void setEntry(const Entry& entry);
    bool readOnly() const { return in_.readOnly; }
    void setReadOnly(bool readOnly);
    QVariant strength() const;
    void setStrength(const QVariant& strength);
    QVariant ssh() const;
    void setSsh(const QVariant& ssh);
    QVariantList cardList() const;
    static QStringList sectionIds();
    QVariantList identityKeyList() const;

signals:
    void inputsChanged();
    void cardsChanged();

private:
    void rebuild();

    DetailInputs in_;
    QList<DetailCard> cards_;
};

}  // namespace tb::app

// The thirteen kinds of item the core stores (ItemKind) and the generic
// detail fields of the five kinds whose data is a flat map of texts
// (DetailSpec). Constant tables and pure functions; QML reads both as values.
#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <span>

#include "dates.hpp"

namespace tb::app {

class DetailSpec {
    Q_GADGET
    QML_VALUE_TYPE(detailSpec)
    Q_PROPERTY(QString key READ key CONSTANT)
    Q_PROPERTY(QString label READ label CONSTANT)
    Q_PROPERTY(Style style READ style CONSTANT)
    Q_PROPERTY(bool generator READ generator CONSTANT)
    Q_PROPERTY(QVariantList choices READ choiceList CONSTANT)
    Q_PROPERTY(QString pinKey READ pinKey CONSTANT)

public:
    enum class Style { secret, choice, text, number, email, url, date, toggle, sshKey };
    Q_ENUM(Style)
    // A stored value and the English source of its label.
    struct Choice {
        const char* value;
        const char* label;
    };
    using Choices = std::span<const Choice>;

    static const Choices wifiSecurity;
    static const Choices accountTypes;
    static const Choices documentTypes;
    static const Choices serverKinds;

    constexpr DetailSpec() = default;
    constexpr DetailSpec(const char* key, const char* label, Style style, bool generator = false, Choices choices = {})
        : key_(key), label_(label), style_(style), generator_(generator), choices_(choices) {}

    // The member of "details"; "value" and "username" name the item's own.
    QString key() const { return QLatin1String(key_); }
    QString label() const;
    Style style() const { return style_; }
    // For secrets: whether a generated value is offered.
    bool generator() const { return generator_; }
    Choices choices() const { return choices_; }
    // [{value, label}] for QML.
    QVariantList choiceList() const;
    // "value" and "username" as they are, any other key as "detail.<key>".
    QString pinKey() const;

    // The shown text of a stored one.
    Q_INVOKABLE QString display(const QString& stored) const;

    static const DayFormat& dayFormat();
    // None for the empty text or one the day format does not read.
    static std::optional<QDate> parseDay(const QString& text);

    bool operator==(const DetailSpec& other) const { return key() == other.key(); }

private:
    const char* key_ = "";
    const char* label_ = "";
    Style style_ = Style::text;
    bool generator_ = false;
    Choices choices_;
};

struct KindGroup;

class ItemKind {
    Q_GADGET
    QML_VALUE_TYPE(itemKind)
    Q_PROPERTY(QString rawValue READ rawValue CONSTANT)
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(QString label READ label CONSTANT)
    Q_PROPERTY(QString blurb READ blurb CONSTANT)
    Q_PROPERTY(bool forPeople READ forPeople CONSTANT)
    Q_PROPERTY(QVariantList detailSpecs READ detailSpecList CONSTANT)

public:
    // In this order the kinds are listed.
    enum Case { password, apiKey, card, identity, note, text, sshKey, wifi, bankAccount, idDocument,
                softwareLicense, server, passkey };
    Q_ENUM(Case)

    constexpr ItemKind(Case c = text) : case_(c) {}

    // Exact, case-sensitive; none for any other text.
    static std::optional<ItemKind> fromRaw(QStringView raw);
    // fromRaw, with an unknown text counting as text.
    static ItemKind of(QStringView raw);
    // Every kind, in declaration order.
    static std::span<const ItemKind> all();
    // What a user can create, in menu order; no passkey.
    static std::span<const ItemKind> creatable();
    // creatable in two titled groups: "Everyday" (the forPeople kinds),
    // then "Developer" (the others), each in creatable order.
    static QList<KindGroup> creatableGroups();

    Case value() const { return case_; }
    // The core's name for the kind: "api_key".
    QString rawValue() const;
    QString id() const { return rawValue(); }
    QString label() const;
    QString blurb() const;
    // The everyday kinds, as against the developer ones.
    bool forPeople() const;
    std::span<const DetailSpec> detailSpecs() const;
    QVariantList detailSpecList() const;

    friend bool operator==(ItemKind a, ItemKind b) { return a.case_ == b.case_; }
    friend size_t qHash(ItemKind k, size_t seed = 0) { return ::qHash(int(k.case_), seed); }

private:
    Case case_;
};

struct KindGroup {
    QString title;
    QList<ItemKind> kinds;
    bool operator==(const KindGroup&) const = default;
};

}  // namespace tb::app

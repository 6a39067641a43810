// The recovery code of a vault as the front end shows and prints it: the
// kit, the core's verdict on a typed code, the account's key wraps, the
// tidying of typed text, the recognition of codes in read text and the
// grid's rows.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace tb::app {

class RecoveryKit {
    Q_GADGET
    QML_VALUE_TYPE(recoveryKit)
    Q_PROPERTY(QString code MEMBER code)
    Q_PROPERTY(QStringList groups READ groups)

public:
    // The code as the core prints it, "TBR1-" included.
    QString code;

    RecoveryKit() = default;
    // From a reply of the core: its "recovery_code" when that is a text.
    explicit RecoveryKit(const QJsonObject& reply);
    // The code split at every "-", empty pieces dropped: "TBR1", then the
    // groups.
    QStringList groups() const;

    bool operator==(const RecoveryKit&) const = default;
};

// The core's verdict on a typed code. Nothing known yet is complete false
// with no problem: the start, and the answer when the check itself failed.
struct RecoveryCodeCheck {
    enum class Problem { None, Group, Character, TooLong, Checksum };
    bool complete = false;
    Problem problem = Problem::None;
    // Group and Character: the group's number counted from 1.
    int number = 0;
    // Group: the group's six characters; Character: the character.
    QString text;

    RecoveryCodeCheck() = default;
    // From a reply of "recovery_code_check".
    explicit RecoveryCodeCheck(const QJsonObject& reply);
    // The sentence for the problem; none without one.
    std::optional<QString> message() const;

    bool operator==(const RecoveryCodeCheck&) const = default;
};

// What the service keeps for the signed-in account ("account_keys").
struct AccountKeys {
    bool hasVault = false;
    bool recoveryCode = false;
    QStringList passkeys;

    AccountKeys() = default;
    explicit AccountKeys(const QJsonObject& reply);
    bool operator==(const AccountKeys&) const = default;
};

// A code found in scanned or read text, as trimmed (letter case kept).
struct ScannedCode {
    enum class Kind { Recovery, DeviceSetup };
    Kind kind;
    QString code;

    // A recovery code when the upper-cased text starts "TBR1-", a set-up
    // code when it starts "tbjoin1:" as written; else none.
    static std::optional<ScannedCode> of(const QString& text);
    bool operator==(const ScannedCode&) const = default;
};

namespace RecoveryCodeInput {
// Typed or pasted text as the grouped body: upper case, blanks and dashes
// gone, O as 0 and I and L as 1, the prefix dropped, at most 67
// characters, "-" after every sixth. Any other character stays for the
// core to report.
QString format(const QString& typed);
}  // namespace RecoveryCodeInput

// How a code grid lays a kit out, for QML as RecoveryCodeLayout.
class RecoveryCodeLayout : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    // Rows of at most three groups; the first group is "TBR1".
    static QList<QStringList> rows(const RecoveryKit& kit);
    // The code's characters with one space between neighbours.
    static QString accessibleValue(const QString& code);

    // rows() as lists of texts.
    Q_INVOKABLE QVariantList rowsOf(const QString& code) const;
    Q_INVOKABLE QString valueOf(const QString& code) const { return accessibleValue(code); }
};

}  // namespace tb::app

// The recovery code of a vault as the front end shows and prints it.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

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

}  // namespace tb::app

#include "recovery.hpp"

#include "json.hpp"

namespace tb::app {

RecoveryKit::RecoveryKit(const QJsonObject& reply) : code(json::text(reply, QLatin1String("recovery_code"))) {}

QStringList RecoveryKit::groups() const { return code.split(QLatin1Char('-'), Qt::SkipEmptyParts); }

}  // namespace tb::app

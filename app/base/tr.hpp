// User-facing texts are translation keys whose value is the English text:
// front-end texts through qsTr/tr in their class's context, the core's error
// texts in the context "core", so known ones can be translated and unknown
// ones show as the core wrote them.
#pragma once

#include <QCoreApplication>
#include <QString>

namespace tb::app {

inline QString core_text(const QString& raw) {
    return QCoreApplication::translate("core", raw.toUtf8().constData());
}

}  // namespace tb::app

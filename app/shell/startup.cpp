#include "startup.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQuickStyle>
#include <cstdlib>

#include "app_id.hpp"

namespace tb::app {

bool has_display() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

void prepare_application() {
    QCoreApplication::setApplicationName(QStringLiteral("Tambrel"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("tambrel.io"));
    QGuiApplication::setDesktopFileName(QLatin1String(app_id));
    QQuickStyle::setStyle(QStringLiteral("Tambrel.Kit"));
}

}  // namespace tb::app

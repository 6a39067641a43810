/*
 * Prepares the process for its first window: it tests for a display, loads texts, names and style,
 * and registers the functions through which the model reaches parts built above it.
 */
#include "startup.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQuickStyle>
#include <QTranslator>
#include <cstdlib>

#include "account.hpp"
#include "app_id.hpp"
#include "app_parts.hpp"
#include "autofill.hpp"
#include "desktop_services.hpp"
#include "files_model.hpp"
#include "site_icons.hpp"

namespace tb::app {

bool has_display() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        // A variable set to an empty text counts as missing.
        if (value && *value) return true;
    }
    return false;
}

bool install_translations() {
    static QTranslator english;
    // Static because the application keeps only a pointer to an installed translator. A failed
    // load leaves it empty, so the next call tries again.
    if (english.isEmpty() && !english.load(QStringLiteral(":/i18n/tambrel_en.qm"))) return false;
    return QCoreApplication::installTranslator(&english);
}

void prepare_application() {
    if (!install_translations()) qWarning("tambrel: the English texts could not be loaded");
    QCoreApplication::setApplicationName(QStringLiteral("Tambrel"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("tambrel.io"));
    QGuiApplication::setDesktopFileName(QLatin1String(app_id));
    QQuickStyle::setStyle(QStringLiteral("Tambrel.Kit"));
}

void serve_model_parts() {
    // The lookups sit inside the functions, so registering them does not itself build the shared
    // instances.
    AppParts::serve({
        .autofill = []() -> AutofillRuns& { return Autofill::current(); },
        .buckets = []() -> BucketShelf& { return FilesModel::shared(); },
        .followers = []() -> VaultFollowers& { return Services::current(); },
        .clearIcons = [] { SiteIcons::shared().clear(); },
        .account = [](AppModel& model, Settings& settings, Clock& clock, QObject* parent) -> OwnedAccount {
            auto* account = new Account(model, settings, clock, parent);
            return {account, account};
        },
    });
}

}  // namespace tb::app

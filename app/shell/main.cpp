// tambrel: the desktop program.
#include <QApplication>
#include <QQmlEngine>
#include <QSystemTrayIcon>
#include <QThreadPool>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>

#include "app_model.hpp"
#include "end_signals.hpp"
#include "export_folder.hpp"
#include "launch.hpp"
#include "link_handler.hpp"
#include "main_window.hpp"
#include "media_source.hpp"
#include "qml_windows.hpp"
#include "quitting.hpp"
#include "menu_bar_item.hpp"
#include "settings.hpp"
#include "single_instance.hpp"
#include "startup.hpp"
#include "tasks.hpp"
#include "web_signin.hpp"

// Every room's QML module.
#include "room_plugins.hpp"

using namespace tb::app;

int main(int argc, char** argv) {
    if (!has_display()) {
        std::fputs("tambrel: no display (set DISPLAY or WAYLAND_DISPLAY)\n", stderr);
        return 1;
    }
    media::pinBackend();
    QApplication app(argc, argv);
    prepare_application();
    serve_model_parts();
    const QStringList arguments = QCoreApplication::arguments();

    const auto folder = SingleInstance::default_folder();
    if (!folder) {
        std::fputs("tambrel: no private folder for the instance socket\n", stderr);
        return 1;
    }
    SingleInstance instance(*folder);
    switch (instance.claim(arguments)) {
    case SingleInstance::Claim::HandedOver:
        return 0;
    case SingleInstance::Claim::Failed:
        std::fprintf(stderr, "tambrel: %s\n", qPrintable(instance.problem()));
        return 1;
    case SingleInstance::Claim::First:
        break;
    }
    // The player's "tambrel-media" addresses play through our element. Not
    // before the claim: GStreamer's first start in a fresh cache scans every
    // plugin, which a start that only hands its link over must not wait for.
    if (!media::registerSource()) std::fputs("tambrel: the media source could not be registered\n", stderr);

    // The browser hands "tambrel:" sign-in links to this program.
    QThreadPool::globalInstance()->start(
        [program = QCoreApplication::applicationFilePath()] { LinkHandler::install(program); });

    Settings& settings = Settings::shared();
    // Qt's own quit would skip the lock and leave the sockets behind.
    app.setQuitOnLastWindowClosed(false);
    QObject::connect(&app, &QGuiApplication::lastWindowClosed, &app, [&settings] {
        if (quit_after_last_window(settings, QSystemTrayIcon::isSystemTrayAvailable())) request_quit();
    });
    EndSignals end_signals;
    QObject::connect(&end_signals, &EndSignals::received, &app, [] { request_quit(); });

    const auto engine = make_engine();
    AppModel& model = AppModel::shared();
    Scenes scenes(*engine, model);
    QObject::connect(&instance, &SingleInstance::arguments, &scenes, [](const QStringList& later) {
        // A sign-in link from the browser ends the waiting web sign-in; with
        // none waiting it is dropped.
        WebSignIn::shared().handOver(later);
        if (!wants_background(later)) MainWindow::show();
    });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] { WebSignIn::shared().abandon(); });
    // The main window opens at start unless started in the background.
    if (!wants_background(arguments)) scenes.openMain();
    // Decrypted copies end with the program.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] { exports::purge(); });
    spawn(&app, [&] { launch(arguments, {scenes, MenuBarItem::shared(), model, settings}); });
    return app.exec();
}

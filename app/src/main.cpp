// tambrel: the desktop program.
#include <QApplication>
#include <QQmlApplicationEngine>
#include <QUrl>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>

#include "app_model.hpp"
#include "startup.hpp"
#include "tasks.hpp"

Q_IMPORT_QML_PLUGIN(TambrelPlugin)
Q_IMPORT_QML_PLUGIN(Tambrel_KitPlugin)

int main(int argc, char** argv) {
    if (!tb::app::has_display()) {
        std::fputs("tambrel: no display (set DISPLAY or WAYLAND_DISPLAY)\n", stderr);
        return 1;
    }
    QApplication app(argc, argv);
    tb::app::prepare_application();
    QQmlApplicationEngine engine;
    engine.load(QUrl(QStringLiteral("qrc:/Tambrel/Main.qml")));
    if (engine.rootObjects().isEmpty()) return 1;
    tb::app::spawn(&app, [] { tb::app::AppModel::shared().start(); });
    return app.exec();
}

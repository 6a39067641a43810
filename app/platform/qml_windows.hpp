// Every QML engine and view the program makes comes from here: each finds
// the program's modules (Tambrel and the kit, Tambrel.Kit), and a window
// whose file does not load is reported, never created from.
#pragma once

#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>

class QQmlEngine;
class QQuickView;
class QQuickWindow;
class QUrl;

namespace tb::app {

// Gives an engine the import path the modules are served under.
void prepare_engine(QQmlEngine& engine);
std::unique_ptr<QQmlEngine> make_engine();

// "qrc:/Tambrel/<file>", file being "<Room>/<Name>.qml".
QUrl module_file(const QString& file);

// The window made from url on engine with the properties, or none: then
// the failure is reported ("The window could not be shown: …").
QQuickWindow* create_window(QQmlEngine& engine, const QUrl& url, const QVariantMap& properties);

// A view on an engine of its own showing url with the properties, or none
// with the failure reported. setup runs on the view before the file loads.
QQuickView* create_view(const QUrl& url, const QVariantMap& properties, const std::function<void(QQuickView&)>& setup);

// Tells the person and stderr that a window did not come up, with why.
void report_window_failure(const QString& why);

}  // namespace tb::app

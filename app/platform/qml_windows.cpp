#include "qml_windows.hpp"

#include <QMessageBox>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickView>
#include <QQuickWindow>
#include <QUrl>
#include <cstdio>

namespace tb::app {

void prepare_engine(QQmlEngine& engine) {
    // The modules' qmldir files are served under qrc:/<URI>/; Qt 6.4 does
    // not look there by itself.
    engine.addImportPath(QStringLiteral("qrc:/"));
}

std::unique_ptr<QQmlEngine> make_engine() {
    auto engine = std::make_unique<QQmlEngine>();
    prepare_engine(*engine);
    return engine;
}

QUrl module_file(const QString& file) { return QUrl(QStringLiteral("qrc:/Tambrel/") + file); }

void report_window_failure(const QString& why) {
    const QString text = QMessageBox::tr("The window could not be shown: ") + why.trimmed();
    std::fprintf(stderr, "tambrel: %s\n", qPrintable(text));
    // A widget box: it needs no QML, which is what failed.
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Tambrel"), text, QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
}

QQuickWindow* create_window(QQmlEngine& engine, const QUrl& url, const QVariantMap& properties) {
    QQmlComponent component(&engine, url);
    // Qt 6.4 crashes creating from a component that failed to load.
    if (!component.isReady()) {
        report_window_failure(component.errorString());
        return nullptr;
    }
    QObject* object = component.createWithInitialProperties(properties);
    auto* window = qobject_cast<QQuickWindow*>(object);
    if (!window) {
        report_window_failure(object ? url.fileName() + QStringLiteral(" is not a window") : component.errorString());
        delete object;
        return nullptr;
    }
    return window;
}

QQuickView* create_view(const QUrl& url, const QVariantMap& properties, const std::function<void(QQuickView&)>& setup) {
    auto view = std::make_unique<QQuickView>();
    prepare_engine(*view->engine());
    setup(*view);
    view->setInitialProperties(properties);
    view->setSource(url);
    if (view->status() == QQuickView::Ready && view->rootObject()) return view.release();
    QStringList errors;
    for (const QQmlError& error : view->errors()) errors << error.toString();
    report_window_failure(errors.isEmpty() ? url.fileName() + QStringLiteral(" has no root item")
                                           : errors.join(QLatin1Char('\n')));
    return nullptr;
}

}  // namespace tb::app

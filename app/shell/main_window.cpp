/*
 * Makes the program's QML windows on demand and brings an existing one forward rather than making
 * a second. A window deletes itself once hidden, and the QPointer that tracked it turns null,
 * which tells the next request to build a new one. The object registers as MainWindow's host when
 * constructed, so calls made through MainWindow arrive here while it stays registered.
 */
#include "main_window.hpp"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QUrl>

#include "app_model.hpp"
#include "qml_windows.hpp"

namespace tb::app {
namespace {

bool titled(const QWindow& window) {
    const Qt::WindowType type = window.type();
    // Tool windows and popups have other types, so a panel such as quick search is not counted as
    // titled.
    return (type == Qt::Window || type == Qt::Dialog) && !(window.flags() & Qt::FramelessWindowHint);
}

}  // namespace

Scenes::Scenes(QQmlEngine& engine, AppModel& model, QObject* parent)
    : QObject(parent), engine_(engine), model_(model) {
    MainWindow::serve(this);
    prepare_engine(engine_);
}

Scenes::~Scenes() {
    // Another host may have taken the place since; only our own registration is withdrawn.
    if (MainWindow::host() == this) MainWindow::serve(nullptr);
    delete main_;
    delete settings_;
    for (const auto& window : std::as_const(emergency_)) delete window;
}

Scenes* Scenes::current() { return dynamic_cast<Scenes*>(MainWindow::host()); }

QQuickWindow* Scenes::make(const char* file, QVariantMap properties) {
    properties.insert(QStringLiteral("model"), QVariant::fromValue(&model_));
    QQuickWindow* window = create_window(engine_, module_file(QLatin1String(file)), properties);
    if (!window) return nullptr;
    // A closed window is gone; showing it again makes a new one.
    connect(window, &QWindow::visibleChanged, window, [window](bool visible) {
        // Deletion waits for the event loop, because this runs inside a signal of the window
        // itself.
        if (!visible) window->deleteLater();
    });
    window->show();
    return window;
}

void Scenes::openMain() {
    if (!main_) {
        main_ = make("Shell/MainWindow.qml", {});
        emit mainChanged();
    }
    if (main_) bringForward(*main_);
}

void Scenes::showMain() {
    model_.setLockedHere(false);
    openMain();
}

void Scenes::showSettings() {
    if (!settings_) settings_ = make("Shell/SettingsWindow.qml", {});
    if (settings_) bringForward(*settings_);
}

void Scenes::openEmergency(const QString& grant) {
    auto& window = emergency_[grant];
    if (!window) window = make("Emergency/EmergencyWindow.qml", {{QStringLiteral("grantID"), grant}});
    if (window) bringForward(*window);
}

void Scenes::closeTitled() {
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (window->isVisible() && titled(*window)) window->close();
}

}  // namespace tb::app

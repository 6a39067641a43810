#include "main_window.hpp"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QUrl>

#include "app_model.hpp"
#include "qml_windows.hpp"

namespace tb::app {
namespace {

Scenes* current_scenes = nullptr;

bool titled(const QWindow& window) {
    const Qt::WindowType type = window.type();
    return (type == Qt::Window || type == Qt::Dialog) && !(window.flags() & Qt::FramelessWindowHint);
}

}  // namespace

Scenes::Scenes(QQmlEngine& engine, AppModel& model, QObject* parent)
    : QObject(parent), engine_(engine), model_(model) {
    current_scenes = this;
    prepare_engine(engine_);
}

Scenes::~Scenes() {
    if (current_scenes == this) current_scenes = nullptr;
    delete main_;
    delete settings_;
    for (const auto& window : std::as_const(emergency_)) delete window;
}

Scenes* Scenes::current() { return current_scenes; }

QQuickWindow* Scenes::make(const char* file, QVariantMap properties) {
    properties.insert(QStringLiteral("model"), QVariant::fromValue(&model_));
    QQuickWindow* window = create_window(engine_, module_file(QLatin1String(file)), properties);
    if (!window) return nullptr;
    // A closed window is gone; showing it again makes a new one.
    connect(window, &QWindow::visibleChanged, window, [window](bool visible) {
        if (!visible) window->deleteLater();
    });
    window->show();
    return window;
}

void bringForward(QWindow& window) {
    if (window.windowStates() & Qt::WindowMinimized)
        window.setWindowStates(window.windowStates() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    window.requestActivate();
    // Wayland compositors may refuse focus to a program that asks for it;
    // it can still mark the window as wanting attention.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) window.alert(0);
}

void Scenes::openMain() {
    if (!main_) {
        main_ = make("MainWindow.qml", {});
        emit mainChanged();
    }
    if (main_) bringForward(*main_);
}

void Scenes::showMain() {
    model_.setLockedHere(false);
    openMain();
}

void Scenes::showSettings() {
    if (!settings_) settings_ = make("SettingsWindow.qml", {});
    if (settings_) bringForward(*settings_);
}

void Scenes::openEmergency(const QString& grant) {
    auto& window = emergency_[grant];
    if (!window) window = make("EmergencyWindow.qml", {{QStringLiteral("grantID"), grant}});
    if (window) bringForward(*window);
}

void Scenes::closeTitled() {
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (window->isVisible() && titled(*window)) window->close();
}

void MainWindow::show() {
    if (Scenes* scenes = Scenes::current()) scenes->showMain();
}

void MainWindow::showSettings() {
    if (Scenes* scenes = Scenes::current()) scenes->showSettings();
}

void MainWindow::openEmergency(const QString& grant) {
    if (Scenes* scenes = Scenes::current()) scenes->openEmergency(grant);
}

}  // namespace tb::app

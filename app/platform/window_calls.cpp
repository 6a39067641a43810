#include "window_calls.hpp"

#include <QGuiApplication>
#include <QWindow>

namespace tb::app {
namespace {

WindowHost* window_host = nullptr;

}  // namespace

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

void MainWindow::serve(WindowHost* host) { window_host = host; }

WindowHost* MainWindow::host() { return window_host; }

void MainWindow::show() {
    if (window_host) window_host->showMain();
}

void MainWindow::showSettings() {
    if (window_host) window_host->showSettings();
}

void MainWindow::openEmergency(const QString& grant) {
    if (window_host) window_host->openEmergency(grant);
}

}  // namespace tb::app

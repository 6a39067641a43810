// The program's windows (Scenes): at most one main window, one Settings
// window, one emergency-vault window per grant. They serve MainWindow's
// calls (window_calls.hpp) while in place.
#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QString>
#include <QVariantMap>

#include "window_calls.hpp"

class QQmlEngine;

namespace tb::app {

class AppModel;

class Scenes : public QObject, public WindowHost {
    Q_OBJECT

public:
    // Windows made on engine, each given model. While it lives, MainWindow
    // reaches this one.
    Scenes(QQmlEngine& engine, AppModel& model, QObject* parent = nullptr);
    ~Scenes() override;
    static Scenes* current();

    QQuickWindow* main() const { return main_; }
    QQuickWindow* settings() const { return settings_; }
    QQuickWindow* emergency(const QString& grant) const { return emergency_.value(grant); }

    // Shows the main window, made anew when there is none: once at
    // launch and from MainWindow::show().
    void openMain();
    // Clears lockedHere, then shows, restores, raises and activates the
    // main window.
    void showMain() override;
    void showSettings() override;
    // The viewer of the grant; an empty grant gives an empty window.
    void openEmergency(const QString& grant) override;
    // Closes every shown window that has a title bar.
    void closeTitled();

signals:
    void mainChanged();

private:
    QQuickWindow* make(const char* file, QVariantMap properties);

    QQmlEngine& engine_;
    AppModel& model_;
    QPointer<QQuickWindow> main_;
    QPointer<QQuickWindow> settings_;
    QHash<QString, QPointer<QQuickWindow>> emergency_;
};

}  // namespace tb::app

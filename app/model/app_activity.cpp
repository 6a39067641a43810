/*
 * Reduces Qt's application states to active or not, and signals only when that answer changes, so
 * a step from inactive to hidden is silent.
 */
#include "app_activity.hpp"

#include <QGuiApplication>

namespace tb::app {

QtAppActivity::QtAppActivity(QObject* parent) : AppActivity(parent) {
    active_ = QGuiApplication::applicationState() == Qt::ApplicationActive;
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        const bool now = state == Qt::ApplicationActive;
        if (now == active_) return;
        active_ = now;
        if (now) emit becameActive();
        else emit resignedActive();
    });
}

AppActivity& AppActivity::system() {
    // Made on first use and not deleted, so it stays valid during static destruction.
    static auto* activity = new QtAppActivity(nullptr);
    return *activity;
}

}  // namespace tb::app

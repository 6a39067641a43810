// Working the presence check's password window as a person would: find it,
// click into the field, type, press keys and buttons.
#pragma once

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <chrono>

#include "task_wait.hpp"

namespace tb::testing {

// The password window on screen, waiting up to limit for one.
inline QQuickWindow* password_window(std::chrono::milliseconds limit = wait_limit) {
    QQuickWindow* found = nullptr;
    tb::testing::until(
        [&] {
            for (QWindow* window : QGuiApplication::topLevelWindows()) {
                if (window->objectName() != QLatin1String("passwordWindow") || !window->isVisible()) continue;
                found = qobject_cast<QQuickWindow*>(window);
                if (!found || !QTest::qWaitForWindowExposed(window)) return false;
                // Laid out: the buttons sit below the field, not at the top.
                QQuickItem* ok = found->findChild<QQuickItem*>(QStringLiteral("ok"));
                return ok && ok->width() > 0 && ok->mapToScene(QPointF(0, 0)).y() > 0;
            }
            return false;
        },
        limit);
    return found;
}

// No password window left on screen within wait_limit.
inline bool password_window_gone() {
    return tb::testing::until([] {
        for (QWindow* window : QGuiApplication::topLevelWindows())
            if (window->objectName() == QLatin1String("passwordWindow") && window->isVisible()) return false;
        return true;
    });
}

inline QQuickItem* window_item(QQuickWindow& window, const char* name) {
    return window.findChild<QQuickItem*>(QLatin1String(name));
}

inline void click_item(QQuickWindow& window, const char* name) {
    QQuickItem* item = window_item(window, name);
    if (!item) return;
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

// Clicks into the field and types the text.
inline void type_password(QQuickWindow& window, const QString& text) {
    click_item(window, "password");
    // keyClicks takes only widgets; the tests type ASCII.
    for (const QChar c : text) QTest::keyClick(&window, c.toLatin1());
}

// Closes every password window still up, as the window manager would.
inline void close_password_windows() {
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (window->objectName() == QLatin1String("passwordWindow") && window->isVisible()) window->close();
    password_window_gone();
}

}  // namespace tb::testing

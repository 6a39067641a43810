// A window made from QML over the kit's modules, for the kit's view tests.
#pragma once

#include <QCoreApplication>
#include <QMouseEvent>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QVariantMap>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

#include "clipboard.hpp"
#include "clock.hpp"
#include "deadline.hpp"
#include "fake_clipboard.hpp"
#include "fake_url_opener.hpp"
#include "field_row.hpp"
#include "room_imports.hpp"
#include "screenshot.hpp"

namespace tb::testing {

// A window made from QML, with the rows' clipboard, clock and link opener
// in memory.
class Scene {
public:
    explicit Scene(const QByteArray& body, QSize size = {600, 400}, const QVariantMap& names = {})
        : clipboard(layer, clock, nullptr) {
        app::kit::FieldActions::use(&clipboard, &clock, &opener);
        // Objects the body reads by name, such as the model.
        for (auto it = names.begin(); it != names.end(); ++it) engine.rootContext()->setContextProperty(it.key(), it.value());
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport QtQuick.Layouts\n" TB_ROOM_IMPORTS
                          "Window { width: " + QByteArray::number(size.width()) + "; height: " +
                              QByteArray::number(size.height()) + "; visible: true; color: Color.page\n" + body + "\n}\n",
                          QUrl("qrc:/scene.qml"));
        root_.reset(component.create());
        error = component.errorString();
        window = qobject_cast<QQuickWindow*>(root_.get());
        if (window) QTest::qWaitForWindowExposed(window);
    }
    ~Scene() {
        // Every wait on the clock ends, so no task is left suspended.
        clock.advance(std::chrono::hours(1));
        app::kit::FieldActions::use(nullptr, nullptr, nullptr);
    }

    QQuickItem* item(const QString& name) const {
        // Items declared in a Window are its QObject children.
        return window ? window->findChild<QQuickItem*>(name) : nullptr;
    }
    // The named item inside the named one.
    QQuickItem* item(const QString& outer, const QString& name) const {
        QQuickItem* parent = item(outer);
        return parent ? parent->findChild<QQuickItem*>(name) : nullptr;
    }
    static QPoint centre(QQuickItem* item) {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }
    void hover(QQuickItem* item) {
        QTest::mouseMove(window, centre(item));
        QCoreApplication::processEvents();
    }
    void leave() {
        QTest::mouseMove(window, QPoint(window->width() - 1, window->height() - 1));
        QCoreApplication::processEvents();
    }
    // A press and release with no pointer movement first, as when the
    // pointer was not seen arriving.
    void clickUnhovered(QQuickItem* item) {
        const QPointF at = centre(item);
        for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, at, at, window->mapToGlobal(at), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(window, &event);
        }
        QCoreApplication::processEvents();
    }
    void click(QQuickItem* item, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mouseClick(window, button, Qt::NoModifier, centre(item));
        QCoreApplication::processEvents();
    }
    // Until nothing is animating and the window has laid its items out.
    void settle() {
        EXPECT_TRUE(tb::testing::settle(*window)) << "the scene still moved after " << wait_limit.count() << " s";
    }
    static bool settled(QQuickItem* item) {
        const QVariant value = item->property("settled");
        if (value.isValid() && !value.toBool()) return false;
        for (QQuickItem* child : item->childItems())
            if (!settled(child)) return false;
        return true;
    }
    // Every item under root with the object name, visible or not.
    static QList<QQuickItem*> all(QQuickItem* root, const QString& name) {
        QList<QQuickItem*> found;
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
            if (item->objectName() == name) found << item;
            for (QQuickItem* child : item->childItems()) walk(child);
        };
        walk(root);
        return found;
    }
    // The first item with the name anywhere in the window, repeated rows
    // too (they are not the window's QObject children); whether it shows.
    QQuickItem* find(const QString& name) const {
        auto found = all(window->contentItem(), name);
        return found.isEmpty() ? nullptr : found.front();
    }
    bool shows(const QString& name) const {
        QQuickItem* item = find(name);
        return item && item->isVisible();
    }
    static int visible(const QList<QQuickItem*>& items) {
        return int(std::count_if(items.begin(), items.end(), [](QQuickItem* i) { return i->isVisible(); }));
    }

    FakeClipboardLayer layer{nullptr};
    app::ManualClock clock;
    app::Clipboard clipboard;
    RecordingUrlOpener opener;
    QQmlEngine engine;
    QString error;
    QQuickWindow* window = nullptr;

private:
    std::unique_ptr<QObject> root_;
};

}  // namespace tb::testing

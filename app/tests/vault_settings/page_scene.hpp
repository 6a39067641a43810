// A developer page of a vault in a window of its own, over a model and a
// developer model the test makes, with the steps a person takes on any of
// them: find, click, scroll to, read rows, take pictures.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

#include "app_model.hpp"
#include "appearance.hpp"
#include "kit_scene.hpp"
#include "model_harness.hpp"
#include "screenshot.hpp"
#include "settings_window.hpp"
#include "task_wait.hpp"
#include "vault_developer.hpp"
#include "qt_children.hpp"

using tb::testing::child_named;

namespace tb::testing {

struct PageScene {
    static constexpr QSize size{560, 520};

    std::unique_ptr<Scene> scene;
    const char* rowName;
    const char* shotDir;

    // qml builds the page over appModel and developer.
    PageScene(app::AppModel& model, app::VaultDeveloper& dev, const QByteArray& qml, const char* row,
              const char* shots)
        : rowName(row), shotDir(shots) {
        scene = std::make_unique<Scene>(qml, size,
                                        QVariantMap{{"appModel", QVariant::fromValue<QObject*>(&model)},
                                                    {"developer", QVariant::fromValue<QObject*>(&dev)}});
        EXPECT_TRUE(scene->window) << scene->error.toStdString();
        scene->window->requestActivate();
        EXPECT_TRUE(QTest::qWaitForWindowActive(scene->window));
    }
    ~PageScene() {
        // The hand-off pause of a creation still running ends.
        test_clock().advance(std::chrono::seconds(1));
        QTest::qWait(20);
        scene.reset();
    }
    PageScene(const PageScene&) = delete;
    PageScene& operator=(const PageScene&) = delete;

    QQuickItem* item(const QString& name) const { return find_item(*scene->window, name); }
    // The named item inside the named one.
    QQuickItem* item(const QString& outer, const QString& name) const {
        QQuickItem* parent = item(outer);
        return parent ? parent->findChild<QQuickItem*>(name) : nullptr;
    }
    QObject* object(const QString& name) const { return scene->window->findChild<QObject*>(name); }
    bool opened(const QString& name) const { return object(name)->property("opened").toBool(); }
    bool shown(const QString& name) const { return object(name)->property("visible").toBool(); }
    bool visible(const QString& name) const {
        QQuickItem* i = item(name);
        return i && i->isVisible();
    }
    QString label(const QString& name) const { return item(name)->property("text").toString(); }
    static bool settle(const std::function<bool()>& pred) { return until(pred); }
    // Scrolls the page until the item is in the window.
    void reveal(QQuickItem* target) {
        const qreal y = target->mapToScene(QPointF(0, 0)).y();
        if (y >= 0 && y + target->height() <= scene->window->height()) return;
        for (QQuickItem* at = target->parentItem(); at; at = at->parentItem()) {
            if (!at->inherits("QQuickFlickable")) continue;
            at->setProperty("contentY", at->property("contentY").toReal() + y - scene->window->height() / 2);
            scene->settle();
            return;
        }
    }
    void click(const QString& name) {
        QQuickItem* target = item(name);
        ASSERT_TRUE(target) << name.toStdString();
        reveal(target);
        scene->click(target);
        QTest::qWait(30);
    }
    // The visible rows, top to bottom.
    QList<QQuickItem*> rows() const {
        QList<QQuickItem*> out;
        for (QQuickItem* r : Scene::all(scene->window->contentItem(), rowName))
            if (r->isVisible()) out << r;
        std::sort(out.begin(), out.end(), [](QQuickItem* a, QQuickItem* b) { return a->y() < b->y(); });
        return out;
    }
    // An item of a row's context menu, once the menu has opened.
    QQuickItem* menuItem(int row, const char* menu, const char* name) {
        scene->click(rows()[row], Qt::RightButton);
        QObject* opened = rows()[row]->findChild<QObject*>(menu);
        if (!opened || !settle([&] { return opened->property("opened").toBool(); })) return nullptr;
        for (QQuickItem* i : Scene::all(scene->window->contentItem(), name))
            if (i->isVisible() && i->height() > 0) return i;
        return nullptr;
    }
    static QString in(QQuickItem* row, const char* name) {
        return child_named<QQuickItem*>(row, name)->property("text").toString();
    }
    void shoot(const QString& state) {
        for (bool dark : {false, true}) {
            app::Appearance::shared().force(dark);
            scene->settle();
            EXPECT_EQ(tb::testing::shoot(*scene->window, shotDir, state + (dark ? "_dark" : "_light"), size), "")
                << state.toStdString();
        }
        app::Appearance::shared().force(std::nullopt);
    }
    void type(const QString& field, const QString& text) {
        click(field);
        for (QChar c : text) QTest::keyClick(scene->window, c.toLatin1());
        QTest::qWait(20);
    }
};

}  // namespace tb::testing

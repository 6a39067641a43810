// A window on the fake core holding one of the device-linking sheets, with
// clicks and keys on its items by object name.
#pragma once

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

#include "kit_scene.hpp"
#include "model_harness.hpp"
#include "screenshot.hpp"

namespace tb::testing {

struct LinkingScreen {
    static inline const QSize size{640, 720};
    Harness h;
    std::unique_ptr<Scene> scene;

    explicit LinkingScreen(const QByteArray& body) {
        h.fake.fallback("secrets_sync", FakeCore::Reply::ok(QJsonObject{{"synced", true}}));
        h.reach(status(true, true, QString("ann@example.com")));
        scene = std::make_unique<Scene>(body, size, QVariantMap{{"appModel", QVariant::fromValue<QObject*>(h.model.get())}});
        EXPECT_TRUE(scene->window) << scene->error.toStdString();
        if (!scene->window) return;
        scene->window->requestActivate();
        EXPECT_TRUE(QTest::qWaitForWindowActive(scene->window));
    }
    ~LinkingScreen() {
        h.fake.release();
        QTest::qWait(20);
        scene.reset();
    }
    // The first item of that name that shows, popups included.
    QQuickItem* shown(const QString& name) const {
        for (QQuickItem* item : Scene::all(scene->window->contentItem(), name))
            if (item->isVisible()) return item;
        return nullptr;
    }
    QString text(const QString& name) const {
        QQuickItem* item = shown(name);
        return item ? item->property("text").toString() : QStringLiteral("(not shown: %1)").arg(name);
    }
    bool settle(const std::function<bool()>& pred) { return Harness::settle(pred); }
    // Clicks the item once it shows and the sheet has stopped moving.
    void click(const QString& name) {
        EXPECT_TRUE(settle([&] { return shown(name) && Scene::settled(scene->window->contentItem()); }))
            << name.toStdString();
        scene->settle();
        QQuickItem* target = shown(name);
        if (!target) return;
        scene->click(target);
        QCoreApplication::processEvents();
    }
    void key(Qt::Key key) {
        QTest::keyClick(scene->window, key);
        QCoreApplication::processEvents();
    }
    void shoot(const QString& suite, const QString& state) {
        EXPECT_EQ(tb::testing::shoot(*scene->window, suite, state, size), "") << state.toStdString();
    }
};

}  // namespace tb::testing

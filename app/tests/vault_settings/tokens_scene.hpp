// The service tokens page in a window of its own, over a model and a
// developer model the test makes, with the steps a person takes on it.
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
#include "service_tokens_page.hpp"
#include "settings_window.hpp"
#include "task_wait.hpp"
#include "vault_developer.hpp"

namespace tb::testing {

struct TokensScene {
    static constexpr QSize size{560, 520};

    app::VaultDeveloper& developer;
    std::unique_ptr<Scene> scene;

    TokensScene(app::AppModel& model, app::VaultDeveloper& dev, bool canCreate) : developer(dev) {
        scene = std::make_unique<Scene>(
            "ServiceTokensView { objectName: \"view\"; anchors.fill: parent; model: appModel; dev: developer; "
            "canCreate: " + QByteArray(canCreate ? "true" : "false") + " }",
            size,
            QVariantMap{{"appModel", QVariant::fromValue<QObject*>(&model)},
                        {"developer", QVariant::fromValue<QObject*>(&dev)}});
        EXPECT_TRUE(scene->window) << scene->error.toStdString();
        scene->window->requestActivate();
        EXPECT_TRUE(QTest::qWaitForWindowActive(scene->window));
    }
    ~TokensScene() {
        // The hand-off pause of a creation still running ends.
        test_clock().advance(std::chrono::seconds(1));
        QTest::qWait(20);
        scene.reset();
    }
    TokensScene(const TokensScene&) = delete;
    TokensScene& operator=(const TokensScene&) = delete;

    QQuickItem* item(const QString& name) const { return find_item(*scene->window, name); }
    // The named item inside the named one.
    QQuickItem* item(const QString& outer, const QString& name) const {
        QQuickItem* parent = item(outer);
        return parent ? parent->findChild<QQuickItem*>(name) : nullptr;
    }
    QObject* object(const QString& name) const { return scene->window->findChild<QObject*>(name); }
    app::ServiceTokensPage* page() const { return scene->window->findChild<app::ServiceTokensPage*>(); }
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
        for (QQuickItem* r : Scene::all(scene->window->contentItem(), "tokenRow"))
            if (r->isVisible()) out << r;
        std::sort(out.begin(), out.end(), [](QQuickItem* a, QQuickItem* b) { return a->y() < b->y(); });
        return out;
    }
    static QString in(QQuickItem* row, const char* name) {
        return row->findChild<QQuickItem*>(name)->property("text").toString();
    }
    void loaded() {
        ASSERT_TRUE(settle([&] { return developer.tokensLoaded(); }));
        scene->settle();
    }
    void shoot(const QString& state) {
        for (bool dark : {false, true}) {
            app::Appearance::shared().force(dark);
            scene->settle();
            EXPECT_EQ(tb::testing::shoot(*scene->window, "service_tokens", state + (dark ? "_dark" : "_light"), size),
                      "")
                << state.toStdString();
        }
        app::Appearance::shared().force(std::nullopt);
    }
    void openSheet() {
        click("newToken");
        ASSERT_TRUE(settle([&] { return opened("newTokenPopup"); }));
    }
    void type(const QString& text) {
        click("nameField");
        for (QChar c : text) QTest::keyClick(scene->window, c.toLatin1());
        QTest::qWait(20);
    }
    void pick(int index) {
        ASSERT_TRUE(QMetaObject::invokeMethod(item("expiresBox"), "activated", Q_ARG(int, index)));
    }
    // Types the name and presses Create.
    void submit(const QString& name) {
        openSheet();
        type(name);
        click("createButton");
    }
    // A creation that works, through the hand-off pause.
    void create(const QString& name) {
        submit(name);
        ASSERT_TRUE(settle([&] { return !shown("newTokenPopup"); }));
        test_clock().advance(app::ServiceTokensPage::hand_off);
        ASSERT_TRUE(settle([&] { return opened("secretSheet"); }));
    }
};

}  // namespace tb::testing

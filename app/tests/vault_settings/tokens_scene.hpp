// The service tokens page in a window of its own, over a model and a
// developer model the test makes, with the steps a person takes on it.
#pragma once

#include <QByteArray>
#include <QString>
#include <gtest/gtest.h>

#include "page_scene.hpp"
#include "service_tokens_page.hpp"

namespace tb::testing {

struct TokensScene : PageScene {
    app::VaultDeveloper& developer;

    TokensScene(app::AppModel& model, app::VaultDeveloper& dev, bool canCreate)
        : PageScene(model, dev,
                    "ServiceTokensView { objectName: \"view\"; anchors.fill: parent; model: appModel; dev: developer; "
                    "canCreate: " + QByteArray(canCreate ? "true" : "false") + " }",
                    "tokenRow", "service_tokens"),
          developer(dev) {}

    app::ServiceTokensPage* page() const { return scene->window->findChild<app::ServiceTokensPage*>(); }
    void loaded() {
        ASSERT_TRUE(settle([&] { return developer.tokensLoaded(); }));
        scene->settle();
    }
    void openSheet() {
        click("newToken");
        ASSERT_TRUE(settle([&] { return opened("newTokenPopup"); }));
    }
    void type(const QString& text) { PageScene::type("nameField", text); }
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

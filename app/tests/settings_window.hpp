// The Settings window as the settings tests make it: on a model and a
// settings model of their own, with its items found by name and clicked
// once the form has scrolled to them.
#pragma once

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

#include "app_model.hpp"
#include "command_line_tool.hpp"
#include "desktop_services.hpp"
#include "fake_panel_layer.hpp"
#include "model_harness.hpp"
#include "quick_search.hpp"
#include "settings_model.hpp"
#include "site_icons.hpp"

namespace tb::testing {

// A settings model on the harness's model and settings file, with parts of
// its own: no command-line client, no link, and pkexec never asked.
struct SettingsParts {
    explicit SettingsParts(Harness& h)
        : search({*h.model, test_clock(), h.clipboard, layer}, nullptr), icons(h.settings, nullptr),
          settings({h.settings, search, cli, icons, services, autofill}, nullptr) {}

    TempDir dir;
    FakePanelLayer layer;
    app::QuickSearch search;
    app::CommandLineTool cli{{path("client"), path("link"), path("")},
                             [](const QString&) { return app::CommandLineTool::Outcome{126, {}}; },
                             nullptr};
    app::SiteIcons icons;
    app::Services services{nullptr};
    app::Autofill autofill{nullptr};
    app::SettingsModel settings;

private:
    QString path(const char* name) const { return QString::fromStdString((dir.path() / name).string()); }
};

// Shown and exposed, or null with the failure reported.
inline std::unique_ptr<QQuickWindow> open_settings(QQmlEngine& engine, app::AppModel& model,
                                                   app::SettingsModel& settings) {
    engine.addImportPath("qrc:/");
    QQmlComponent component(&engine, QUrl("qrc:/Tambrel/SettingsWindow.qml"));
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.createWithInitialProperties(
        {{"model", QVariant::fromValue(&model)}, {"settings", QVariant::fromValue(&settings)}})));
    EXPECT_TRUE(window) << component.errorString().toStdString();
    if (!window) return nullptr;
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    return window;
}

// Repeaters' items have their place in the item tree only.
inline QQuickItem* find_item(QQuickWindow& window, const QString& name) {
    if (auto* found = window.findChild<QQuickItem*>(name)) return found;
    std::function<QQuickItem*(QQuickItem*)> walk = [&](QQuickItem* at) -> QQuickItem* {
        if (at->objectName() == name) return at;
        for (QQuickItem* child : at->childItems())
            if (auto* found = walk(child)) return found;
        return nullptr;
    };
    return walk(window.contentItem());
}

// Scrolls the form that holds the item until the item is near its top.
inline void reveal(QQuickWindow&, QQuickItem* target) {
    QQuickItem* form = target ? target->parentItem() : nullptr;
    while (form && form->objectName() != QLatin1String("form")) form = form->parentItem();
    if (!form) return;
    auto* content = form->property("contentItem").value<QQuickItem*>();
    const qreal top = target->mapToItem(content, QPointF(0, 0)).y();
    const qreal most = std::max(0.0, form->property("contentHeight").toReal() - form->height());
    form->setProperty("contentY", std::clamp(top - 40, 0.0, most));
}

inline void click(QQuickWindow& window, QQuickItem* target) {
    ASSERT_TRUE(target);
    // Layouts settle on the next frame; scroll again once they have.
    reveal(window, target);
    QTest::qWait(20);
    reveal(window, target);
    const QPointF at = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(&window, Qt::LeftButton, {}, at.toPoint());
}

}  // namespace tb::testing

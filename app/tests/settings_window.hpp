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
#include <gtest/gtest.h>
#include <memory>

#include "app_model.hpp"
#include "command_line_tool.hpp"
#include "desktop_services.hpp"
#include "fake_panel_layer.hpp"
#include "model_harness.hpp"
#include "quick_search.hpp"
#include "recorded_services.hpp"
#include "recording_autofill.hpp"
#include "settings_model.hpp"
#include "site_icons.hpp"
#include "testing.hpp"

namespace tb::testing {

// A settings model on the model's settings file, its parts inert: no
// command-line client to link, no desktop services running and AutoFill
// only recording.
struct SettingsParts {
    FakePanelLayer layer;
    app::QuickSearch search;
    TempDir links;
    app::CommandLineTool cli;
    app::SiteIcons icons;
    RecordedServices services;
    RecordingAutofill autofill;
    app::SettingsModel settings;

    explicit SettingsParts(Harness& h) : SettingsParts(*h.model, h.settings, h.clipboard, test_clock()) {}
    SettingsParts(app::AppModel& model, app::Settings& file, app::Clipboard& clipboard, app::Clock& clock)
        : search({model, clock, clipboard, layer}, nullptr),
          cli({bin() + "/helpers/tambrel", bin() + "/tambrel", bin()},
              [](const QString&) { return app::CommandLineTool::Outcome{126, {}}; }, nullptr),
          icons(file, nullptr),
          settings({file, search, cli, icons, services, autofill}, nullptr) {}

private:
    QString bin() const { return QString::fromStdString(links.path().string()); }
};

// Shown and exposed, or null with the failure reported.
inline std::unique_ptr<QQuickWindow> open_settings(QQmlEngine& engine, app::AppModel& model,
                                                   app::SettingsModel& settings) {
    engine.addImportPath("qrc:/");
    QQmlComponent component(&engine, QUrl("qrc:/Tambrel/Shell/SettingsWindow.qml"));
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.createWithInitialProperties(
        {{"model", QVariant::fromValue(&model)}, {"settings", QVariant::fromValue(&settings)}})));
    EXPECT_TRUE(window) << component.errorString().toStdString();
    if (!window) return nullptr;
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    return window;
}

// The item of that name in the item tree under root.
inline QQuickItem* find_in(QQuickItem* root, const QString& name) {
    if (!root) return nullptr;
    if (root->objectName() == name) return root;
    for (QQuickItem* child : root->childItems())
        if (auto* found = find_in(child, name)) return found;
    return nullptr;
}

// Repeaters' items have their place in the item tree only.
inline QQuickItem* find_item(QQuickWindow& window, const QString& name) {
    if (auto* found = window.findChild<QQuickItem*>(name)) return found;
    return find_in(window.contentItem(), name);
}

// The form named "form" that holds the item: the shown tab's.
inline QQuickItem* form_of(QQuickItem* target) {
    for (QQuickItem* at = target ? target->parentItem() : nullptr; at; at = at->parentItem())
        if (at->objectName() == "form") return at;
    return nullptr;
}

// The item named name inside the item named outer.
inline QQuickItem* find_under(QQuickWindow& window, const QString& outer, const QString& name) {
    QQuickItem* parent = find_item(window, outer);
    return parent ? parent->findChild<QQuickItem*>(name) : nullptr;
}

inline bool shows(QQuickWindow& window, const QString& name) {
    QQuickItem* found = find_item(window, name);
    return found && found->isVisible();
}

// Scrolls the shown tab's form until the item is near its top.
inline void reveal(QQuickWindow&, QQuickItem* target) {
    QQuickItem* form = form_of(target);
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

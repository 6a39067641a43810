// The desktop under the quick-search panel as tests script it.
#pragma once

#include <QCoreApplication>
#include <QList>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

#include "hot_key.hpp"
#include "quick_search.hpp"

namespace tb::testing {

// The desktop as the panel sees it: which window is in front, which
// windows are ours, what got the keyboard back, and a hot key to press.
struct FakePanelLayer : app::PanelLayer {
    bool realView = false;
    std::optional<quint64> front;
    QSet<quint64> mine;
    QList<quint64> activated;
    bool refuse = false;
    int grabs = 0;
    int held = 0;
    std::function<void()> action;

    struct Key : app::HotKey {
        FakePanelLayer& layer;
        explicit Key(FakePanelLayer& l) : layer(l) { ++layer.held; }
        ~Key() override {
            --layer.held;
            layer.action = nullptr;
        }
    };

    QWindow* makePanel(app::QuickSearch& search, app::AppModel& model) override {
        if (realView) return app::QuickSearch::makeView(search, model);
        auto* window = new QWindow;
        window->resize(app::QuickSearch::width, app::QuickSearch::height);
        return window;
    }
    std::optional<quint64> activeWindow() override { return front; }
    bool ours(quint64 window) override { return mine.contains(window); }
    void activate(quint64 window) override { activated << window; }
    std::unique_ptr<app::HotKey> grab(std::function<void()> a) override {
        ++grabs;
        if (refuse) return nullptr;
        action = std::move(a);
        return std::make_unique<Key>(*this);
    }
    // The press as the layer delivers it: on a later turn of the loop.
    void press() {
        ASSERT_TRUE(action);
        QTimer::singleShot(0, qApp, action);
        QTest::qWait(1);
    }
};

}  // namespace tb::testing

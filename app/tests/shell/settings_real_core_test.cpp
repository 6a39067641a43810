// Erasing from the General settings on the real libtambrel: the vault file
// and the device key go, and the window's model ends in onboarding. The
// core starts once per process, so the case runs in a process of its own.
#include <QCoroTask>
#include <QFile>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "app_id.hpp"
#include "app_model.hpp"
#include "command_line_tool.hpp"
#include "core.hpp"
#include "desktop_services.hpp"
#include "recording_autofill.hpp"
#include "fake_panel_layer.hpp"
#include "keyed_vault.hpp"
#include "model_harness.hpp"
#include "quick_search.hpp"
#include "settings_model.hpp"
#include "settings_window.hpp"
#include "site_icons.hpp"
#include "task_wait.hpp"
#include "real_core_calls.hpp"

namespace settings_real_core_test {

using tb::app::AppModel;
using tb::app::Core;

TEST(RealCoreSettings, EraseEndsInOnboardingWithoutVaultOrKey) {
    if (tb::testing::ran_in_child_process()) return;
    tb::testing::CoreCalls::count();
    ASSERT_TRUE(Core::start().has_value());
    tb::testing::KeyedDesk keyed;
    ASSERT_EQ(keyed.makeVault(), "");
    tb::testing::Desk& desk = keyed.desk;
    const QString vault = tb::app::data_dir() + "/vault.bin";
    ASSERT_TRUE(QFile::exists(vault));
    ASSERT_TRUE(keyed.key.exists());

    AppModel model(keyed.platform(), nullptr);
    tb::testing::waitFor(model.refresh());
    ASSERT_EQ(model.phase(), AppModel::Phase::Unlocked);
    tb::testing::FakePanelLayer layer;
    tb::app::QuickSearch search({model, tb::testing::test_clock(), desk.clipboard, layer}, nullptr);
    tb::testing::TempDir links;
    const QString bin = QString::fromStdString(links.path().string());
    tb::app::CommandLineTool cli({bin + "/helpers/tambrel", bin + "/tambrel", bin},
                                 [](const QString&) { return tb::app::CommandLineTool::Outcome{126, {}}; }, nullptr);
    tb::app::SiteIcons icons(desk.settings, nullptr);
    tb::testing::RecordedServices services;
    tb::testing::RecordingAutofill autofill;
    tb::app::SettingsModel settings({desk.settings, search, cli, icons, services, autofill}, nullptr);

    QSignalSpy grantsRead(&services, &tb::app::Services::cliGrantsChanged);
    QQmlEngine engine;
    auto window = tb::testing::open_settings(engine, model, settings);
    ASSERT_TRUE(window);
    // Showing General asks the core for the command-line approvals.
    ASSERT_TRUE(tb::testing::Harness::settle([&] { return grantsRead.size() > 0; }));
    auto click = [&](QQuickItem* item) { tb::testing::click(*window, item); };
    QObject* confirm = window->findChild<QObject*>("confirmErase");
    ASSERT_TRUE(confirm);
    auto* erase = window->findChild<QQuickItem*>("eraseButton");
    EXPECT_EQ(erase->property("text"), "Erase Vault on This Computer…");
    click(erase);
    ASSERT_TRUE(tb::testing::Harness::settle([&] { return confirm->property("opened").toBool(); }));
    click(confirm->findChild<QQuickItem*>("eraseConfirmed"));
    ASSERT_TRUE(tb::testing::Harness::settle([&] { return model.phase() == AppModel::Phase::Onboarding; }));
    EXPECT_FALSE(QFile::exists(vault));
    EXPECT_FALSE(keyed.key.exists());
    EXPECT_EQ(model.error(), std::nullopt) << model.error().value_or("").toStdString();
    // Every call the case began, the models' background ones too, is
    // answered while the models are still there.
    tb::testing::CoreCalls::settle();
}

}  // namespace settings_real_core_test

/*
 * Holds the start-up sequence and the yes-or-no rules that decide how the program starts and ends.
 * The sequence is a coroutine: the steps up to the model's start run straight through, and those
 * after it wait until that start has finished.
 */
#include "launch.hpp"

#include "app_model.hpp"
#include "breach_alert.hpp"
#include "cloud_agents.hpp"
#include "main_window.hpp"
#include "menu_bar_item.hpp"
#include "notifier.hpp"
#include "quick_search.hpp"
#include "settings.hpp"
#include "updates.hpp"

namespace tb::app {

bool wants_background(const QStringList& arguments) {
    // The first argument is the program's own name and is skipped; with nothing after it the list
    // is empty and the answer is false.
    return arguments.mid(1).contains(QStringLiteral("--background"));
}

bool hot_key_wanted(const Settings& settings) {
    const auto value = settings.value(QStringLiteral("quickSearchHotKey"));
    return !value || !value->isBool() || value->toBool();
}

bool quit_after_last_window(const Settings& settings, bool trayAvailable) {
    if (!trayAvailable) return true;
    const auto value = settings.value(QStringLiteral("menuBarItem"));
    return value && value->isBool() && !value->toBool();
}

QCoro::Task<> launch(QStringList arguments, LaunchParts parts) {
    if (wants_background(arguments)) parts.scenes.closeTitled();
    parts.tray.install();
    Updates::shared();
    // Before the model starts: its first leak-watch run may alert.
    BreachAlert::shared().bind(&Notifier::system());
    co_await parts.model.start();
    CloudAgents::shared().bind(&parts.model, nullptr);
    CloudAgentNotifications::shared().start();
    QuickSearch::shared().setHotKey(hot_key_wanted(parts.settings));
}

}  // namespace tb::app

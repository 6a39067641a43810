/*
 * Carries out the shutdown as one coroutine, with a flag shared by the whole file that stays set
 * across its waits.
 */
#include "quitting.hpp"

#include <QCoreApplication>

#include "app_model.hpp"
#include "desktop_services.hpp"
#include "tasks.hpp"

namespace tb::app {

namespace {
bool quitting = false;
}  // namespace

QCoro::Task<> quit_program(AppModel& model, Services& services, std::function<void()> end) {
    if (quitting) co_return;
    quitting = true;
    if (model.phase() == AppModel::Phase::Unlocked) co_await model.lock();
    co_await services.stop();
    // Cleared before end(), so a later call runs the whole sequence again.
    quitting = false;
    end();
}

void request_quit() {
    spawn(&AppModel::shared(),
          [] { return quit_program(AppModel::shared(), Services::current(), [] { QCoreApplication::quit(); }); });
}

}  // namespace tb::app

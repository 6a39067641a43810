// How the program ends, the same way from Quit, from the last window closed
// with nothing left to bring it back, and from SIGTERM or SIGINT.
#pragma once

#include <QCoroTask>
#include <functional>

namespace tb::app {

class AppModel;
class Services;

// Locks an unlocked vault, stops the desktop services (their socket files
// go with them), then ends the event loop (end; QCoreApplication::quit
// outside tests). While one runs a second call does nothing.
QCoro::Task<> quit_program(AppModel& model, Services& services, std::function<void()> end);
// quit_program on the shared model and the current services, not waited for.
void request_quit();

}  // namespace tb::app

/*
 * Carries signals from the asynchronous handler into Qt's event loop, where a notifier on the
 * socket pair makes drain() emit them. The pair is global because a handler gets no object, so one
 * instance at a time can hold it.
 */
#include "end_signals.hpp"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tb::app {

namespace {

// The handler may only write: the signal's number goes through a socket
// pair to the main thread.
int wake_fds[2] = {-1, -1};
constexpr int ends[] = {SIGTERM, SIGINT};

void on_end_signal(int signal) {
    // write() may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signal);
    (void)!::write(wake_fds[1], &byte, 1);
    errno = saved;
}

}  // namespace

EndSignals::EndSignals(QObject* parent) : QObject(parent) {
    // A second object stays without a notifier, so its destructor leaves the first one's handlers
    // alone.
    if (wake_fds[0] >= 0) return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, wake_fds) != 0) return;
    notifier_ = new QSocketNotifier(wake_fds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &EndSignals::drain);
    struct sigaction action {};
    action.sa_handler = on_end_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : ends) ::sigaction(signal, &action, nullptr);
}

EndSignals::~EndSignals() {
    if (!notifier_) return;
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    // Before the descriptors close, so no late signal writes to a closed or reused one.
    for (int signal : ends) ::sigaction(signal, &action, nullptr);
    ::close(wake_fds[0]);
    ::close(wake_fds[1]);
    wake_fds[0] = wake_fds[1] = -1;
}

void EndSignals::drain() {
    unsigned char byte = 0;
    while (::read(wake_fds[0], &byte, 1) == 1) emit received(byte);
}

}  // namespace tb::app

// The signals that ask a program to stop. The handler only records the
// first one; the run notices it at its next read, write or commit and ends
// like a failure, which leaves TOMCAT.BBS and the terminal in order.
#include <poll.h>
#include <signal.h>

#include <cerrno>
#include <csignal>

#include "platform/posix_parts.hpp"

namespace kestrin::platform::posix {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : kStopSignals) sigaddset(&set, signal);
    return set;
}

volatile std::sig_atomic_t requested = 0;

extern "C" void recordStop(int signal) {
    if (requested == 0) requested = signal;
}

const char* stopText(int signal) {
    switch (signal) {
        case SIGINT: return "stopped by SIGINT";
        case SIGTERM: return "stopped by SIGTERM";
        case SIGHUP: return "stopped by SIGHUP";
        case SIGQUIT: return "stopped by SIGQUIT";
        default: return "stopped by a signal";
    }
}

}  // namespace

void takeStopSignals() {
    struct sigaction action {};
    action.sa_handler = recordStop;
    action.sa_mask = stopSignals();
    // No SA_RESTART: a wait (for a key, for a full pipe) must end.
    action.sa_flags = 0;
    // Blocked while the handlers go in, so that a signal ignored on entry
    // (nohup, a background job) finds its disposition put back before it
    // could be taken.
    sigset_t during;
    ::sigprocmask(SIG_BLOCK, &action.sa_mask, &during);
    for (const int signal : kStopSignals) {
        struct sigaction before {};
        if (::sigaction(signal, &action, &before) == 0 && before.sa_handler == SIG_IGN)
            ::sigaction(signal, &before, nullptr);
    }
    ::sigprocmask(SIG_SETMASK, &during, nullptr);
}

OsError stopRequest() {
    const int signal = requested;
    if (signal == 0) return {};
    return OsError{EINTR, ErrorClass::stopRequested, stopText(signal)};
}

OsError waitFor(int fd, short events) {
    // The stop signals are blocked from the test of the request until ppoll
    // waits, so one that comes in between still ends the wait.
    const sigset_t blocked = stopSignals();
    sigset_t during;
    ::sigprocmask(SIG_BLOCK, &blocked, &during);
    OsError stop;
    for (;;) {
        if ((stop = stopRequest())) break;
        pollfd ready{fd, events, 0};
        if (::ppoll(&ready, 1, nullptr, &during) >= 0 || errno != EINTR) break;
    }
    ::sigprocmask(SIG_SETMASK, &during, nullptr);
    return stop;
}

}  // namespace kestrin::platform::posix

#include "recorder/stop_signals.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <initializer_list>

namespace {

volatile sig_atomic_t requested_stop;

// A stop signal that arrives just before the kernel-log read begins has
// nothing left to interrupt, and the read could wait for the next kernel
// line for ever. So every stop also starts an alarm, and each alarm the
// next, until the read loop has seen the request: an alarm interrupts the
// read wherever it waits. Interrupted writes are simply continued.
void on_alarm(int)
{
    if (requested_stop != 0)
        alarm(1);
}

void on_stop(int signal)
{
    requested_stop = signal;
    alarm(1);
}

// A handler, or SIG_IGN or SIG_DFL. No SA_RESTART: the blocking kernel-log
// read must return to the loop.
void set_action(int signal, void (*handler)(int), int flags)
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    sigaction(signal, &action, nullptr);
}

void unblock(int signal)
{
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
}

} // namespace

void catch_stop_signals()
{
    set_action(SIGALRM, on_alarm, 0);
    unblock(SIGALRM);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction inherited;
        if (sigaction(signal, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN)
            continue;
        // Caught once: the same signal again (the output stuck behind a
        // reader that stopped reading) ends the process at once.
        set_action(signal, on_stop, static_cast<int>(SA_RESETHAND));
        // A caller that left it blocked would keep it from us for ever, and
        // its supervisor would end us with SIGKILL in the middle of a line.
        unblock(signal);
    }
}

int stop_requested()
{
    return requested_stop;
}

void end_stop_alarms()
{
    set_action(SIGALRM, SIG_IGN, 0);
    alarm(0);
}

void end_with_signal(int signal)
{
    alarm(0);
    set_action(signal, SIG_DFL, 0);
    unblock(signal);
    raise(signal);
    // Not reached while the signal ends the process by default.
    _exit(128 + signal);
}

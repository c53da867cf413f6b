#include "collector/runner.h"

#include "collector/report_writer.h"

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

static_assert(sizeof(pid_t) <= sizeof(sig_atomic_t),
              "the watched child must fit a type the alarm handler may touch");

// Shared between the runner and the alarm handler, and nothing else.
struct Watchdog {
    volatile sig_atomic_t timed_out;
    volatile sig_atomic_t watched_child;
};
Watchdog watchdog;

void on_alarm(int)
{
    pid_t child = watchdog.watched_child;
    if (child == 0)
        return;
    kill(child, SIGKILL);
    watchdog.timed_out = 1;
    watchdog.watched_child = 0;
}

void arm_watchdog(pid_t child, unsigned limit_seconds)
{
    // No SA_RESTART: the alarm must cut the wait short. SA_RESETHAND: one
    // alarm per installation, so every limited run installs it again.
    struct sigaction action = {};
    action.sa_handler = on_alarm;
    sigemptyset(&action.sa_mask);
    action.sa_flags = static_cast<int>(SA_RESETHAND);
    sigaction(SIGALRM, &action, nullptr);
    watchdog.watched_child = child;
    alarm(limit_seconds);
}

void disarm_watchdog()
{
    alarm(0);
    watchdog.watched_child = 0;
}

// Waits until the child has ended but leaves it uncollected, so that its
// process id cannot be reused before the watchdog is disarmed. Only the
// watchdog's own alarm ends the wait early.
int wait_for_end(pid_t child)
{
    siginfo_t info;
    int result;
    do {
        result = waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT);
    } while (result < 0 && errno == EINTR && !watchdog.timed_out);
    return result;
}

// Collects the ended child; its wait status, or -1.
int collect(pid_t child)
{
    int status;
    pid_t collected;
    do {
        collected = waitpid(child, &status, 0);
    } while (collected < 0 && errno == EINTR);
    return collected == child ? status : -1;
}

} // namespace

void prepare_watchdog_signals()
{
    sigset_t alarm_only;
    sigemptyset(&alarm_only);
    sigaddset(&alarm_only, SIGALRM);
    // Blocked while we clean up, so nothing inherited can strike meanwhile:
    // a timer left running across exec is cancelled, and a SIGALRM left
    // pending is discarded by ignoring it for a moment.
    sigprocmask(SIG_BLOCK, &alarm_only, nullptr);
    alarm(0);
    signal(SIGALRM, SIG_IGN);
    signal(SIGALRM, SIG_DFL);
    sigprocmask(SIG_UNBLOCK, &alarm_only, nullptr);
    signal(SIGCHLD, SIG_DFL);
}

int run_command(const char* const* command, unsigned limit_seconds)
{
    // Whatever the caller has buffered must not be written a second time
    // when the child leaves through exit().
    fflush(nullptr);
    pid_t child = fork();
    if (child < 0)
        return child;
    if (child == 0) {
        int result = execv(command[0], const_cast<char* const*>(command + 1));
        fprintf(stderr, "execv %s returned %d\n", command[0], result);
        exit(result);
    }

    watchdog.timed_out = 0;
    if (limit_seconds != 0)
        arm_watchdog(child, limit_seconds);
    bool ended = wait_for_end(child) == 0;
    if (!ended && watchdog.timed_out) {
        write_report_text("ERROR: command ");
        write_report_text(command[0]);
        write_report_text(" timed out\n");
        // A tool stuck in the kernel may never die: report the kill
        // without waiting for it.
        return SIGKILL;
    }
    // Ended on its own. An alarm that fired after the wait returned met a
    // finished, uncollected child: no time-out, and no stranger signalled.
    disarm_watchdog();
    return ended ? collect(child) : -1;
}

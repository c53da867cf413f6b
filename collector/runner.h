#pragma once

// The timed command runner: starts a platform tool as a child that writes
// straight into the report on descriptor 1, and kills it when it overruns
// its limit.

// Seconds a platform tool may run before the watchdog kills it.
constexpr unsigned tool_time_limit_seconds = 60;

// Undoes signal settings a caller may have left us: a blocked SIGALRM would
// let a hung tool hang the collector, an ignored SIGCHLD makes every wait
// fail and loses the tools' statuses, and an alarm left pending or still
// running would kill us once SIGALRM is unblocked. Called once, first thing
// at start-up.
void prepare_watchdog_signals();

// Runs command[0] with the argument vector command + 1 (null-terminated) as
// a child writing straight to our descriptors. With a limit other than 0 the
// child is killed with SIGKILL once it overruns the limit, and the line
// "ERROR: command <path> timed out" goes into the report. Returns the wait
// status, the status of a SIGKILL death for a child killed at its limit (it
// is not waited for), the negative fork result, or -1 when the child could
// not be waited for.
int run_command(const char* const* command, unsigned limit_seconds);

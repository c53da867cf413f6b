#pragma once

// SIGTERM, SIGINT and SIGHUP stop the recorder between lines, never inside
// one: a signal that ended the process mid-write would leave a fragment that
// the next run appends onto.

// Catches the three stop signals, except those the caller left ignored (a
// recorder started under nohup keeps ignoring SIGHUP), and unblocks those
// it catches. A caught signal only asks for the stop; the write under way
// goes on to the end of its line.
void catch_stop_signals();

// The stop signal that arrived, or 0.
int stop_requested();

// Called once the read loop has left for a stop: ends the alarms that
// interrupt its read, which could now only cut the END record's write short.
void end_stop_alarms();

// Ends the process with the usual status of `signal`: its default action
// restored and the signal raised again.
[[noreturn]] void end_with_signal(int signal);

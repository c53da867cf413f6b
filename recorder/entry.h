#pragma once

// The whole of ringscribe: reads the options, opens the output, records the
// start, copies the tail of the previous boot's kernel log at
// previous_boot_path, and records the kernel log (klogctl) until it can no
// longer be read or a stop signal comes. Returns the exit status, or exits
// itself on a refused option or a stop signal.
int run_recorder(int argc, char** argv, const char* previous_boot_path);

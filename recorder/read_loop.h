#pragma once

// Reads kernel-log data the way klogctl does: an action, a buffer and its
// room; returns the bytes placed, or a negative value with errno set.
using KernelLogReader = int (*)(int action, char* buffer, int room);

// Room of the read buffer; every read asks for all that is free of it.
constexpr int read_buffer_size = 131072;

// Drains the kernel log through `read` (klogctl in the program), writing
// each kept line to the output. Returns only when a read fails: its
// negative result, with errno still telling why.
int record_kernel_log(KernelLogReader read);

// Writes one line (newline included) to the output when its priority
// passes the level threshold.
void handle_line(const char* line, int length);

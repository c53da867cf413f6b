#pragma once

// Reads kernel-log data the way klogctl does: an action, a buffer and its
// room; returns the bytes placed, or a negative value with errno set.
using KernelLogReader = int (*)(int action, char* buffer, int room);

// Room of the read buffer; every read asks for all that is free of it.
constexpr int read_buffer_size = 131072;

// Why the recording ended.
enum class RecordingEnd : unsigned char {
    read_failed,   // errno tells why
    output_failed, // the file could not be opened again after a rotation; errno tells why
    stopped,       // a stop signal (stop_requested) arrived
};

// Drains the kernel log through `read` (klogctl in the program), writing
// each kept line to the output, until a read fails (a read that a signal
// interrupted is made again), the output is lost, or a stop signal asks
// for the end; a stop takes effect between reads, once every line read so
// far is out.
RecordingEnd record_kernel_log(KernelLogReader read);

#pragma once

#include <cstddef>

// Everything the recorder does to its output: opening it, writing to it,
// counting what went in, and rotating the file by size.

// Opens the output named in the settings (standard output when none) and
// starts the size count from the file's current size. Exits with status 255
// when the file cannot be opened.
void open_output();

// Writes a kept kernel line (or one piece of a line longer than the read
// buffer), counts it, and rotates the file once the count reaches the
// rotate threshold.
void write_output_line(const char* line, int length);

// Writes bytes whole or not at all: what a failed write (a full disk) left
// of them in a regular file is taken back out, so the file never ends in a
// fragment that the next line would be appended to. Not counted here.
void append_to_output(const char* data, size_t length);

// Adds to the output size, stopping at the largest int: the count runs for
// as long as the recorder does and must never wrap to a negative size.
void count_output_bytes(long long bytes);

// Moves path to path.1, path.1 to path.2 ... up to the rotate count, then
// starts a fresh path. Does nothing without an output path, and to an
// output that is no regular file (a device, a FIFO), which is kept and
// written on. Exits with status 255 when the fresh file cannot be opened.
void rotate_output();

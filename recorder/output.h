#pragma once

#include <sys/types.h>

#include <cstddef>

// Everything the recorder does to its output: opening it, writing to it,
// counting what went in, and rotating the file by size (the renames
// themselves are rotation.h's). The descriptor and the count live here
// alone; the options come from the settings.

// Opens the output named in the settings (standard output when none) and
// starts the count from the file's size. A file whose last line was cut
// (the last run was killed, the power went) gets the newline that ends it
// before anything else goes in (at once, or once a full disk has room), so
// that nothing is appended onto a fragment. Returns 0, or -1 with errno set
// when the file cannot be opened.
int open_output();

// Writes a run of kept kernel lines that lie next to each other, each with
// its newline (the last may instead be one piece of a line longer than the
// read buffer), counts them, and rotates the file once the count reaches
// the rotate threshold. The run goes out in one call, split only where a
// rotation falls and, for an output that is no regular file, into calls of
// whole lines of at most PIPE_BUF bytes each (a longer line alone). On a
// failed write only the line that was cut is taken back. Returns 0, or -1
// with errno set when the file could not be opened again after a rotation.
int write_output_lines(const char* lines, size_t length);

// Writes bytes whole or not at all: what a failed write (a full disk) left
// of them in a regular file is taken back out, so the file never ends in a
// fragment that the next line would be appended to. Not counted here.
// Returns whether every byte went out.
bool append_to_output(const char* data, size_t length);

// Like append_to_output for text made of lines, but on a failed write only
// the line that was cut is taken back: the whole lines that fitted stay.
// Returns the bytes that stayed.
size_t append_lines_that_fit(const char* data, size_t length);

// Takes the last `length` bytes written back out of a regular file;
// returns whether it could (never for a pipe or a device).
bool take_back_output(size_t length);

// The start of the line that holds offset `at` of lines: just past the
// newline before it, or 0.
size_t start_of_line(const char* lines, size_t at);

// Adds to the byte count that decides rotation.
void count_output_bytes(off_t bytes);

// Puts the output's bytes on the disk when it is a regular file, at the end
// of a run; a failure is named on standard error. Nothing else syncs
// between rotations: the live file's last seconds are left to the kernel's
// own writeback.
void sync_output();

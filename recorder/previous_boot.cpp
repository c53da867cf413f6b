#include "recorder/previous_boot.h"

#include "recorder/output.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr size_t tail_size = 10240;
// Written with their terminating zero byte: that is part of the section's
// format (and makes tools such as grep treat the recording as binary).
constexpr char start_marker[] = "*** Dump lastkmsg ****\n";
constexpr char end_marker[] = "*** Dump lastkmsg End ****\n";
constexpr off_t markers_size = sizeof start_marker + sizeof end_marker;

// The tail usually starts inside a line; skip up to the first newline, but
// leave the data whole when a zero byte comes first (no text to trim).
size_t partial_line_length(const char* data, size_t length)
{
    for (size_t i = 0; i < length && data[i] != '\0'; ++i) {
        if (data[i] == '\n')
            return i + 1;
    }
    return 0;
}

// Reads the stream to its end, keeping in buffer the last tail_size bytes;
// returns how many it kept.
size_t read_through(FILE* log, char* buffer)
{
    size_t count = fread(buffer, 1, tail_size, log);
    char block[tail_size];
    size_t more;
    while (count == tail_size && (more = fread(block, 1, tail_size, log)) > 0) {
        memmove(buffer, buffer + more, tail_size - more);
        memcpy(buffer + tail_size - more, block, more);
    }
    return count;
}

// Reads the last tail_size bytes of the log; returns the count read. A
// file that reports its size is read from that far before its end; one
// that reports none (procfs and sysfs files say 0 whatever they hold) is
// read through.
size_t read_tail(const char* path, char* buffer)
{
    struct stat status;
    if (stat(path, &status) < 0)
        return 0;
    FILE* log = fopen(path, "r");
    if (log == nullptr)
        return 0;
    if (status.st_size > static_cast<off_t>(tail_size))
        fseeko(log, status.st_size - static_cast<off_t>(tail_size), SEEK_SET);
    size_t count = status.st_size == 0 ? read_through(log, buffer) : fread(buffer, 1, tail_size, log);
    fclose(log);
    return count;
}

// The start marker, as many whole lines of the tail as the output takes,
// and the end marker: on a full disk the lines that do not fit are taken
// back, one at a time, until the end marker fits after them, so that a
// section is never left open. When not even the markers fit, nothing of it
// stays.
void write_section(const char* tail, size_t length)
{
    if (!append_to_output(start_marker, sizeof start_marker))
        return;
    size_t kept = append_lines_that_fit(tail, length);
    while (!append_to_output(end_marker, sizeof end_marker)) {
        if (kept == 0) {
            take_back_output(sizeof start_marker);
            return;
        }
        size_t shorter = start_of_line(tail, kept - 1);
        if (!take_back_output(kept - shorter))
            return;
        kept = shorter;
    }
}

} // namespace

void dump_previous_boot(const char* path)
{
    char buffer[tail_size];
    size_t count = read_tail(path, buffer);
    if (count == 0)
        return;
    size_t skipped = partial_line_length(buffer, count);
    write_section(buffer + skipped, count - skipped);
    // Counts the skipped partial line as well, and what a full disk did not
    // take; at worst that brings the next rotation a little forward.
    count_output_bytes(static_cast<off_t>(count) + markers_size);
}

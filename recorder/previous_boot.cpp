#include "recorder/previous_boot.h"

#include "recorder/output.h"

#include <sys/stat.h>

#include <cstdio>

namespace {

constexpr size_t tail_size = 10240;
// Written with their terminating zero byte: a kernel line always begins
// with "<", so the zero byte tells our markers from the same text inside
// the kernel log.
constexpr char start_marker[] = "*** Dump lastkmsg ****\n";
constexpr char end_marker[] = "*** Dump lastkmsg End ****\n";
constexpr long long markers_size = sizeof start_marker + sizeof end_marker;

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

// Reads the last tail_size bytes of the log; returns the count read.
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
    size_t count = fread(buffer, 1, tail_size, log);
    fclose(log);
    return count;
}

} // namespace

void dump_previous_boot(const char* path)
{
    char buffer[tail_size];
    size_t count = read_tail(path, buffer);
    if (count == 0)
        return;
    size_t skipped = partial_line_length(buffer, count);
    append_to_output(start_marker, sizeof start_marker);
    append_to_output(buffer + skipped, count - skipped);
    append_to_output(end_marker, sizeof end_marker);
    // Counts the skipped partial line as well; at worst that brings the next
    // rotation a little forward.
    count_output_bytes(static_cast<long long>(count) + markers_size);
}

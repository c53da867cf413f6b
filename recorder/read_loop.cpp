#include "recorder/read_loop.h"

#include "recorder/output.h"
#include "recorder/settings.h"
#include "recorder/stop_signals.h"

#include <cerrno>
#include <cstring>

namespace {

// Read and consume: each byte is delivered once, then gone from the kernel.
constexpr int read_and_consume = 2;

// Kernel lines start with their priority in angle brackets, "<4>...", so the
// second byte is the digit. Bytes below '0' give a negative level and pass.
bool line_is_kept(const char* line, int length)
{
    return length > 2 && static_cast<unsigned char>(line[1]) - '0' < settings.level_threshold;
}

// What happens to the rest of a line longer than the buffer, once its first
// piece has gone out (or been dropped): the rest follows that decision up to
// its newline, whatever its own second byte says.
enum class LongLineRest : unsigned char { none, keep, drop };

// Handles every complete line in buffer[0, total) and returns the carried
// length: the unfinished last line, moved to the buffer start. The kept
// lines are moved together at the buffer start, over the dropped ones
// (already read), and go out in one call: under a flood every system call
// is time in which the kernel's ring fills and overwrites lines not yet
// read. Returns -1 when the output was lost.
int handle_complete_lines(char* buffer, int total, LongLineRest& rest)
{
    char* scan = buffer;
    char* end = buffer + total;
    char* kept_end = buffer;
    while (scan < end) {
        char* newline = static_cast<char*>(memchr(scan, '\n', static_cast<size_t>(end - scan)));
        if (newline == nullptr)
            break;
        int length = static_cast<int>(newline + 1 - scan);
        bool keep = rest == LongLineRest::keep || (rest == LongLineRest::none && line_is_kept(scan, length));
        rest = LongLineRest::none;
        if (keep) {
            if (kept_end != scan)
                memmove(kept_end, scan, static_cast<size_t>(length));
            kept_end += length;
        }
        scan = newline + 1;
    }
    if (kept_end != buffer && write_output_lines(buffer, static_cast<size_t>(kept_end - buffer)) < 0)
        return -1;
    int carried = static_cast<int>(end - scan);
    if (carried == read_buffer_size) {
        // A full buffer without a newline cannot wait for one: the next read
        // would have no room. It goes out as one line, so no byte is lost.
        if (rest == LongLineRest::none)
            rest = line_is_kept(buffer, carried) ? LongLineRest::keep : LongLineRest::drop;
        if (rest == LongLineRest::keep && write_output_lines(buffer, static_cast<size_t>(carried)) < 0)
            return -1;
        return 0;
    }
    memmove(buffer, scan, static_cast<size_t>(carried));
    return carried;
}

} // namespace

RecordingEnd record_kernel_log(KernelLogReader read)
{
    char buffer[read_buffer_size];
    int carried = 0;
    LongLineRest rest = LongLineRest::none;
    while (stop_requested() == 0) {
        int result = read(read_and_consume, buffer + carried, read_buffer_size - carried);
        if (result < 0 && errno == EINTR)
            continue;
        if (result < 0)
            return RecordingEnd::read_failed;
        carried = handle_complete_lines(buffer, carried + result, rest);
        if (carried < 0)
            return RecordingEnd::output_failed;
    }
    end_stop_alarms();
    return RecordingEnd::stopped;
}

#include "recorder/output.h"

#include "recorder/rotation.h"
#include "recorder/settings.h"
#include "recorder/stop_signals.h"

#include "platform/full_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace {

// What the recorder keeps of its output between calls.
struct Output {
    int fd = -1;
    // Bytes counted into the current file: what was written, and what a
    // write error lost, so that rotation goes on while the disk is full.
    off_t counted = 0;
    // No regular file (a pipe, a terminal, a socket, a device): each call
    // holds whole lines and at most PIPE_BUF bytes, which a pipe takes in
    // one piece, so that a line is never split by what another process
    // writes into the same pipe.
    bool bounded_calls = false;
    // The file ended inside a line (the last run was killed, the power
    // went) and the newline that ends it is not in yet: it goes in before
    // anything else does, so that nothing is appended onto a fragment.
    bool newline_owed = false;
};
Output output;

// Never truncates: a restarted recorder appends to what the last one wrote.
// At the start the name is the user's own choice, so it is followed
// wherever it leads.
int open_output_file()
{
    // A FIFO waits in the open for its reader, and a signal we catch may cut
    // the wait short: that is no failure to open, unless it asks us to stop.
    do {
        output.fd = open(settings.output_path, O_WRONLY | O_CREAT | O_APPEND, 0600);
    } while (output.fd < 0 && errno == EINTR && stop_requested() == 0);
    return output.fd < 0 ? -1 : 0;
}

// Whether the file we opened for appending ends inside a line: after
// neither a newline nor the zero byte that follows each marker line of the
// previous-boot section. Our descriptor is write-only, so the end is read
// through one of its own; a file we may not read is taken as it stands.
bool ends_inside_a_line(const struct stat& opened)
{
    int fd = open(settings.output_path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status;
    char last[2] = {};
    off_t want = opened.st_size >= 2 ? 2 : 1;
    bool unfinished = fstat(fd, &status) == 0 && status.st_dev == opened.st_dev &&
                      status.st_ino == opened.st_ino &&
                      pread(fd, last, static_cast<size_t>(want), opened.st_size - want) == want &&
                      last[want - 1] != '\n' && !(want == 2 && last[1] == '\0' && last[0] == '\n');
    close(fd);
    return unfinished;
}

// Writes bytes after the newline owed to a cut last line, which is counted
// when it goes in. Returns whether every byte went out; written receives
// those of data that did.
bool send(const char* data, size_t length, size_t& written)
{
    written = 0;
    if (output.newline_owed) {
        if (write_fully(output.fd, "\n", 1) != 1)
            return false;
        output.newline_owed = false;
        output.counted += 1;
    }
    return write_fully(output.fd, data, length, &written) == static_cast<ssize_t>(length);
}

// The end of the line that holds offset `at` of lines: just past its
// newline, or the end of lines for a last line without one.
size_t end_of_line(const char* lines, size_t length, size_t at)
{
    const void* newline = memchr(lines + at, '\n', length - at);
    return newline == nullptr ? length : static_cast<size_t>(static_cast<const char*>(newline) - lines) + 1;
}

bool rotation_due()
{
    return settings.rotate_threshold > 0 && output.counted / 1024 >= settings.rotate_threshold;
}

// How much of lines the next call takes: up to the end of the line whose
// count reaches the rotate threshold, since a copy ends with that line and
// the next one starts the fresh file; for an output that is no regular
// file, the whole lines within PIPE_BUF bytes, or one line alone that is
// longer.
size_t call_length(const char* lines, size_t length)
{
    size_t end = length;
    if (settings.rotate_threshold > 0 && settings.output_path != nullptr && !output.bounded_calls) {
        off_t threshold = static_cast<off_t>(settings.rotate_threshold) * 1024;
        off_t before = threshold - output.counted - 1; // the threshold is reached with the byte after this many
        if (before < static_cast<off_t>(length))
            end = end_of_line(lines, length, before > 0 ? static_cast<size_t>(before) : 0);
    }
    if (output.bounded_calls && end > PIPE_BUF) {
        size_t whole = start_of_line(lines, PIPE_BUF);
        end = whole > 0 ? whole : end_of_line(lines, end, 0);
    }
    return end;
}

// Writes whole lines in one call. On a failed write (a full disk) only the
// line that was cut is taken back; the lines after it are tried in turn,
// each with a call of its own that starts at its first byte, so the file
// holds what it would hold had every line been written on its own.
void send_lines(const char* lines, size_t length)
{
    size_t written;
    while (length > 0 && !send(lines, length, written)) {
        take_back_output(written - start_of_line(lines, written));
        size_t next = end_of_line(lines, length, written);
        lines += next;
        length -= next;
    }
}

// Moves path to path.1, path.1 to path.2 ... up to the rotate count, then
// goes on with a fresh path (rotate_files). Does nothing without an output
// path, and to an output that is no regular file (a device, a FIFO), which
// is kept and written on. Returns 0, or -1 with errno set when the fresh
// file cannot be had.
int rotate_output()
{
    if (settings.output_path == nullptr)
        return 0;
    // A device or FIFO named with -f has no size to bound, and renaming it
    // would replace the node with a plain file. Count afresh and go on.
    struct stat live;
    if (output.bounded_calls || fstat(output.fd, &live) != 0) {
        output.counted = 0;
        return 0;
    }
    int fd = rotate_files(output.fd, live);
    if (fd < 0)
        return -1;
    if (fd != output.fd) {
        output.fd = fd;
        // What the old file was owed is not the fresh one's to receive.
        output.newline_owed = false;
    }
    output.counted = 0;
    return 0;
}

} // namespace

size_t start_of_line(const char* lines, size_t at)
{
    const void* newline = at == 0 ? nullptr : memrchr(lines, '\n', at);
    return newline == nullptr ? 0 : static_cast<size_t>(static_cast<const char*>(newline) - lines) + 1;
}

int open_output()
{
    output = Output{};
    if (settings.output_path == nullptr) {
        output.fd = 1;
    } else if (open_output_file() < 0) {
        return -1;
    }
    struct stat status;
    bool regular = fstat(output.fd, &status) == 0 && S_ISREG(status.st_mode);
    output.bounded_calls = !regular;
    if (regular && settings.output_path != nullptr) {
        output.counted = status.st_size;
        output.newline_owed = status.st_size > 0 && ends_inside_a_line(status);
        // Paid now where the disk has room; otherwise before the next bytes.
        size_t none;
        send("", 0, none);
    }
    return 0;
}

void count_output_bytes(off_t bytes)
{
    output.counted += bytes;
}

bool take_back_output(size_t length)
{
    if (length == 0)
        return true;
    // Only out of a regular file. The written part ends where the file
    // offset now stands (at the end, for our append-only file). The offset
    // goes back too: standard output may be a file opened without O_APPEND,
    // and would leave a hole. Only at the file's end: where more follows (a
    // file opened for reading and writing, another writer), cutting there
    // would take that away too.
    struct stat status;
    off_t end = lseek(output.fd, 0, SEEK_CUR);
    if (fstat(output.fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size != end ||
        end < static_cast<off_t>(length))
        return false;
    off_t start = end - static_cast<off_t>(length);
    if (ftruncate(output.fd, start) != 0)
        return false;
    lseek(output.fd, start, SEEK_SET);
    return true;
}

bool append_to_output(const char* data, size_t length)
{
    size_t written;
    if (send(data, length, written))
        return true;
    take_back_output(written);
    return false;
}

size_t append_lines_that_fit(const char* data, size_t length)
{
    size_t written;
    if (send(data, length, written))
        return length;
    size_t whole = start_of_line(data, written);
    return take_back_output(written - whole) ? whole : written;
}

int write_output_lines(const char* lines, size_t length)
{
    while (length > 0) {
        size_t call = call_length(lines, length);
        send_lines(lines, call);
        // Lines lost to a write error still count toward rotation.
        output.counted += static_cast<off_t>(call);
        lines += call;
        length -= call;
        if (rotation_due() && rotate_output() < 0)
            return -1;
    }
    return 0;
}

void sync_output()
{
    sync_recording(output.fd, settings.output_path != nullptr ? settings.output_path : "standard output");
}

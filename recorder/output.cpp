#include "recorder/output.h"

#include "recorder/settings.h"

#include "platform/full_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr const char* open_failed = "couldn't open output file";
constexpr const char* rotate_failed = "while rotating log files";

// Never truncates: a restarted recorder appends to what the last one wrote.
void open_output_file()
{
    settings.output_fd = open(settings.output_path, O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (settings.output_fd < 0) {
        perror(open_failed);
        exit(-1);
    }
}

// Moves the copy numbered `number - 1` (the live file for 1) to `number`.
void shift_copy(int number)
{
    char* target = nullptr;
    char* source = nullptr;
    bool named = asprintf(&target, "%s.%d", settings.output_path, number) >= 0;
    if (named) {
        named = number == 1 ? asprintf(&source, "%s", settings.output_path) >= 0
                            : asprintf(&source, "%s.%d", settings.output_path, number - 1) >= 0;
        if (!named)
            free(target);
    }
    if (!named) {
        perror(rotate_failed);
        return;
    }
    // Gaps in the numbering are normal after a change of rotate count.
    if (rename(source, target) < 0 && errno != ENOENT)
        perror(rotate_failed);
    free(source);
    free(target);
}

} // namespace

void open_output()
{
    if (settings.output_path == nullptr) {
        settings.output_fd = 1;
        return;
    }
    open_output_file();
    // A file already past the int range rotates after its next line.
    struct stat status;
    if (fstat(settings.output_fd, &status) == 0) {
        settings.output_size = status.st_size > INT_MAX ? INT_MAX : static_cast<int>(status.st_size);
    } else {
        settings.output_size = 0;
    }
}

void count_output_bytes(long long bytes)
{
    long long size = settings.output_size + bytes;
    settings.output_size = size > INT_MAX ? INT_MAX : static_cast<int>(size);
}

void append_to_output(const char* data, size_t length)
{
    size_t written = 0;
    if (write_fully(settings.output_fd, data, length, &written) == static_cast<ssize_t>(length) || written == 0)
        return;
    struct stat status;
    if (fstat(settings.output_fd, &status) < 0 || !S_ISREG(status.st_mode))
        return;
    // The written part ends where the file offset now stands (at the end,
    // for our append-only file). The offset goes back too: standard output
    // may be a file opened without O_APPEND, and would leave a hole.
    off_t end = lseek(settings.output_fd, 0, SEEK_CUR);
    if (end < static_cast<off_t>(written))
        return;
    off_t start = end - static_cast<off_t>(written);
    if (ftruncate(settings.output_fd, start) == 0)
        lseek(settings.output_fd, start, SEEK_SET);
}

void write_output_line(const char* line, int length)
{
    // A line lost to a write error still counts toward rotation: rotation
    // must go on while the disk is full.
    append_to_output(line, static_cast<size_t>(length));
    count_output_bytes(length);
    // A saturated count has reached every threshold, even one past 2 GiB.
    if (settings.rotate_threshold > 0 &&
        (settings.output_size == INT_MAX || settings.output_size / 1024 >= settings.rotate_threshold))
        rotate_output();
}

void rotate_output()
{
    if (settings.output_path == nullptr)
        return;
    // A device or FIFO named with -f has no size to bound, and renaming it
    // would replace the node with a plain file. Count afresh and go on.
    struct stat status;
    if (fstat(settings.output_fd, &status) == 0 && !S_ISREG(status.st_mode)) {
        settings.output_size = 0;
        return;
    }
    close(settings.output_fd);
    for (int number = settings.rotate_count; number >= 1; --number)
        shift_copy(number);
    open_output_file();
    settings.output_size = 0;
}

#include "recorder/output.h"

#include "recorder/settings.h"
#include "recorder/stop_signals.h"

#include "platform/full_write.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr const char* rotate_failed = "while rotating log files";

int output_fd = -1;
// Counts up to which rotation tries every number instead of listing the folder.
constexpr int few_copies = 64;
// Bytes counted into the current file: what was written, and what a write
// error lost, so that rotation goes on while the disk is full.
off_t counted = 0;

// Never truncates: a restarted recorder appends to what the last one wrote.
int open_output_file()
{
    // A FIFO waits in the open for its reader, and a signal we catch may cut
    // the wait short: that is no failure to open, unless it asks us to stop.
    do {
        output_fd = open(settings.output_path, O_WRONLY | O_CREAT | O_APPEND, 0600);
    } while (output_fd < 0 && errno == EINTR && stop_requested() == 0);
    return output_fd < 0 ? -1 : 0;
}

bool output_is_regular_file()
{
    struct stat status;
    return fstat(output_fd, &status) == 0 && S_ISREG(status.st_mode);
}

// Whether the file we opened for appending ends inside a line: after
// neither a newline nor the zero byte that follows each marker line of the
// previous-boot section. Our descriptor is write-only, so the end is read
// through one of its own; a file we may not read is taken as it stands.
bool ends_inside_a_line(const struct stat& output)
{
    int fd = open(settings.output_path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status;
    char last[2] = {};
    off_t want = output.st_size >= 2 ? 2 : 1;
    bool unfinished = fstat(fd, &status) == 0 && status.st_dev == output.st_dev &&
                      status.st_ino == output.st_ino &&
                      pread(fd, last, static_cast<size_t>(want), output.st_size - want) == want &&
                      last[want - 1] != '\n' && !(want == 2 && last[1] == '\0' && last[0] == '\n');
    close(fd);
    return unfinished;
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

// The number of a copy's name, "<base>.<number>" exactly as "%d" writes it,
// or 0 when name is no such copy or its number is past `largest`.
long long copy_number(const char* name, const std::string& base, long long largest)
{
    if (strncmp(name, base.c_str(), base.size()) != 0 || name[base.size()] != '.')
        return 0;
    const char* digits = name + base.size() + 1;
    if (*digits < '1' || *digits > '9')
        return 0;
    long long number = 0;
    for (const char* digit = digits; *digit != '\0'; ++digit) {
        if (*digit < '0' || *digit > '9' || digit - digits >= 10)
            return 0;
        number = number * 10 + (*digit - '0');
    }
    return number <= largest ? number : 0;
}

// The numbers from 1 to largest that name an existing copy, highest first,
// from one scan of the output's folder. False when the folder cannot be
// listed.
bool existing_copies(long long largest, std::vector<int>& numbers)
{
    const char* path = settings.output_path;
    const char* slash = strrchr(path, '/');
    std::string folder = slash == nullptr ? "." : slash == path ? "/" : std::string(path, slash);
    std::string base = slash == nullptr ? path : slash + 1;
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr)
        return false;
    errno = 0;
    while (struct dirent* entry = readdir(listing)) {
        long long number = copy_number(entry->d_name, base, largest);
        if (number > 0)
            numbers.push_back(static_cast<int>(number));
    }
    bool complete = errno == 0;
    closedir(listing);
    std::sort(numbers.begin(), numbers.end(), std::greater<int>());
    return complete;
}

// Renames every copy one number up, the oldest first, and the live file to
// copy 1. Only the copies that exist are renamed: the same renames, in the
// same order, as trying every number from the rotate count down, which
// with a count of two thousand million would take an hour.
void shift_copies()
{
    int count = settings.rotate_count;
    if (count < 1)
        return;
    // Up to a few dozen numbers, trying each costs less than listing a
    // folder that may be full of other files; so does a folder we may write
    // but not list.
    std::vector<int> numbers;
    if (count <= few_copies || !existing_copies(static_cast<long long>(count) - 1, numbers)) {
        for (int number = count; number >= 1; --number)
            shift_copy(number);
        return;
    }
    for (int number : numbers)
        shift_copy(number + 1);
    shift_copy(1);
}

} // namespace

int open_output()
{
    counted = 0;
    if (settings.output_path == nullptr) {
        output_fd = 1;
        return 0;
    }
    if (open_output_file() < 0)
        return -1;
    struct stat status;
    if (fstat(output_fd, &status) == 0 && S_ISREG(status.st_mode)) {
        counted = status.st_size;
        if (status.st_size > 0 && ends_inside_a_line(status) && append_to_output("\n", 1))
            count_output_bytes(1);
    }
    return 0;
}

void count_output_bytes(off_t bytes)
{
    counted += bytes;
}

off_t output_size()
{
    return counted;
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
    off_t end = lseek(output_fd, 0, SEEK_CUR);
    if (fstat(output_fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size != end ||
        end < static_cast<off_t>(length))
        return false;
    off_t start = end - static_cast<off_t>(length);
    if (ftruncate(output_fd, start) != 0)
        return false;
    lseek(output_fd, start, SEEK_SET);
    return true;
}

bool append_to_output(const char* data, size_t length)
{
    size_t written = 0;
    if (write_fully(output_fd, data, length, &written) == static_cast<ssize_t>(length))
        return true;
    take_back_output(written);
    return false;
}

size_t append_lines_that_fit(const char* data, size_t length)
{
    size_t written = 0;
    if (write_fully(output_fd, data, length, &written) == static_cast<ssize_t>(length))
        return length;
    size_t whole = written;
    while (whole > 0 && data[whole - 1] != '\n')
        --whole;
    return take_back_output(written - whole) ? whole : written;
}

int write_output_line(const char* line, size_t length)
{
    append_to_output(line, length);
    // A line lost to a write error still counts toward rotation.
    count_output_bytes(static_cast<off_t>(length));
    if (settings.rotate_threshold > 0 && counted / 1024 >= settings.rotate_threshold)
        return rotate_output();
    return 0;
}

int rotate_output()
{
    if (settings.output_path == nullptr)
        return 0;
    // A device or FIFO named with -f has no size to bound, and renaming it
    // would replace the node with a plain file. Count afresh and go on.
    if (!output_is_regular_file()) {
        counted = 0;
        return 0;
    }
    close(output_fd);
    shift_copies();
    if (open_output_file() < 0)
        return -1;
    counted = 0;
    return 0;
}

#include "recorder/rotation.h"

#include "recorder/settings.h"

#include "platform/durable.h"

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
// Counts up to which rotation tries every number instead of listing the folder.
constexpr int few_copies = 64;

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
    std::string base = slash == nullptr ? path : slash + 1;
    DIR* listing = opendir(folder_of(path).c_str());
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

// Where the live file stood, the file a rotation goes on writing (see
// rotate_files).
int open_after_rotation(int live_fd, const struct stat& live)
{
    // A few rounds, for a name that comes and goes between the two looks.
    for (int round = 0; round < 3; ++round) {
        int fd = open(settings.output_path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_APPEND, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
        struct stat standing;
        if (stat(settings.output_path, &standing) == 0) {
            if (standing.st_dev == live.st_dev && standing.st_ino == live.st_ino)
                return live_fd;
            break;
        }
        if (errno != ENOENT)
            return -1;
    }
    struct stat name;
    errno = lstat(settings.output_path, &name) == 0 && S_ISLNK(name.st_mode) ? ELOOP : EEXIST;
    return -1;
}

void say_sync_failed(const char* name)
{
    fprintf(stderr, "syncing %s: %s\n", name, strerror(errno));
}

} // namespace

int rotate_files(int live_fd, const struct stat& live)
{
    // A copy must hold every byte the live file held: renamed with its
    // last pages only in memory, it could come back from a power cut
    // shorter, empty, or with zero bytes where lines were.
    sync_recording(live_fd, settings.output_path);
    shift_copies();
    int fd = open_after_rotation(live_fd, live);
    if (fd < 0)
        return -1;
    // Before the folder is opened: a recorder at its descriptor limit
    // must still have one for it.
    if (fd != live_fd)
        close(live_fd);
    // The renames and the fresh file's name live in the folder, which is
    // the one the user named, link or not, as for the output's own open; a
    // read-only look creates nothing there.
    if (sync_folder_of(settings.output_path) < 0) {
        int reason = errno; // before the folder's name is composed
        std::string folder = folder_of(settings.output_path);
        errno = reason;
        say_sync_failed(folder.c_str());
    }
    return fd;
}

void sync_recording(int fd, const char* name)
{
    if (sync_regular_file(fd) < 0)
        say_sync_failed(name);
}

#include "recorder/output.h"

#include "recorder/settings.h"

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

void rotate_output()
{
    if (settings.output_path == nullptr)
        return;
    close(settings.output_fd);
    for (int number = settings.rotate_count; number >= 1; --number)
        shift_copy(number);
    open_output_file();
    settings.output_size = 0;
}

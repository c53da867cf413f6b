#include "collector/copier.h"

#include "collector/report_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

// Only a regular file has an end to copy up to: a FIFO would block us (or
// never end), a device could feed us for ever.
bool copyable(int fd, const char* path)
{
    struct stat file;
    if (fstat(fd, &file) < 0 || !S_ISREG(file.st_mode))
        return false;
    // Copying the report into itself would read its own growing output
    // until the file system is full.
    struct stat report;
    if (fstat(1, &report) == 0 && report.st_dev == file.st_dev && report.st_ino == file.st_ino) {
        fprintf(stderr, "not copying %s: it is the report itself\n", path);
        return false;
    }
    return true;
}

} // namespace

int copy_file(const char* path)
{
    // Without blocking: opening a FIFO that nobody writes would wait for ever.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fd;

    ssize_t result = -1;
    if (copyable(fd, path)) {
        char buffer[32768];
        for (;;) {
            result = read(fd, buffer, sizeof buffer);
            if (result < 0 && errno == EINTR)
                continue;
            if (result <= 0)
                break;
            result = write_to_report(buffer, static_cast<size_t>(result));
            if (result <= 0)
                break;
        }
    }
    // Even a copy cut short by an error ends its section with a newline.
    write_to_report("\n", 1);
    close(fd);
    return static_cast<int>(result);
}

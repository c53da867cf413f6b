#include "collector/capture.h"

#include "platform/full_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

int copy_file(const char* path)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fd;

    char buffer[32768];
    ssize_t result;
    for (;;) {
        result = read(fd, buffer, sizeof buffer);
        if (result < 0 && errno == EINTR)
            continue;
        if (result <= 0)
            break;
        result = write_fully(1, buffer, static_cast<size_t>(result));
        if (result <= 0)
            break;
    }
    // Even a copy cut short by an error ends its section with a newline.
    write_fully(1, "\n", 1);
    close(fd);
    return static_cast<int>(result);
}

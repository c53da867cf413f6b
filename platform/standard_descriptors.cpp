/*
 * Fills each closed descriptor among 0 to 2 with a placeholder, /dev/null or else the root folder,
 * checking them in order so that each open lands on the missing number.
 */
#include "platform/standard_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {

int open_placeholder()
{
    int fd = open("/dev/null", O_RDWR);
    if (fd < 0)
        fd = open("/", O_RDONLY | O_DIRECTORY);
    return fd;
}

} // namespace

int open_missing_standard_descriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        // An fcntl error other than EBADF counts as open, and the descriptor is left alone.
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        // The lower descriptors are open, so this one is the lowest free.
        int placeholder = open_placeholder();
        if (placeholder < 0)
            return -1;
        if (placeholder != fd) {
            dup2(placeholder, fd);
            close(placeholder);
        }
    }
    return 0;
}

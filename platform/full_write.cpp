#include "platform/full_write.h"

#include <unistd.h>

#include <cerrno>

ssize_t write_fully(int fd, const void* data, size_t length)
{
    const char* next = static_cast<const char*>(data);
    size_t remaining = length;
    while (remaining > 0) {
        ssize_t written = write(fd, next, remaining);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return written;
        next += written;
        remaining -= static_cast<size_t>(written);
    }
    return static_cast<ssize_t>(length);
}
